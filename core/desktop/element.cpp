/*
 * Finds the element a Target describes, and builds such a Target from a picked element.
 * resolve_target finds the window, then takes the path one segment at a time, each searched below
 * the element found before. target_from_element climbs from the element to its top ancestor and
 * writes the segments from there down. Both rely on find_matching, whose order gives a segment's
 * index its meaning, so changing that order or the search limits can make a stored target resolve
 * to another element.
 */
#include "core/desktop/element.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "core/wildcard.h"

namespace kolvane {
namespace {

// Folds only A to Z, whatever the locale; other bytes must be equal as they are.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string list_has_no_item(std::string_view text) {
  return "the list has no item \"" + std::string(text) + "\"";
}

std::string control_type_name(int id) {
  // The position is the identifier minus 50000, so the order must not change: 50004 gives "Edit"
  // and 50040 "AppBar". An unreadable type, 0, falls below the table and becomes "Element".
  static const char* const kNames[] = {
      "Button",    "Calendar",   "CheckBox",    "ComboBox",     "Edit",      "Hyperlink",
      "Image",     "ListItem",   "List",        "Menu",         "MenuBar",   "MenuItem",
      "ProgressBar", "RadioButton", "ScrollBar", "Slider",      "Spinner",   "StatusBar",
      "Tab",       "TabItem",    "Text",        "ToolBar",      "ToolTip",   "Tree",
      "TreeItem",  "Custom",     "Group",       "Thumb",        "DataGrid",  "DataItem",
      "Document",  "SplitButton", "Window",     "Pane",         "Header",    "HeaderItem",
      "Table",     "TitleBar",   "Separator",   "SemanticZoom", "AppBar"};
  int n = id - kControlTypeBase;
  if (n < 0 || n >= static_cast<int>(std::size(kNames))) return "Element";
  return kNames[n];
}

ElementInfo element_info(ElementTree& tree, const Element& e) {
  return {control_type_name(tree.control_type(e)), tree.name(e), tree.automation_id(e),
          tree.class_name(e)};
}

namespace {

// Every property read may be a call into the element's process: read only
// what the segment names, and stop at the first mismatch.
bool matches(ElementTree& tree, const Element& e, const PathSeg& s, const WildcardPattern& name) {
  // An empty field of the segment fits anything. The type ignores ASCII case, the id and class
  // must be equal, and the name is a wildcard pattern.
  if (!s.type.empty() && !ascii_iequal(control_type_name(tree.control_type(e)), s.type)) return false;
  if (!s.aid.empty() && tree.automation_id(e) != s.aid) return false;
  if (!s.cls.empty() && tree.class_name(e) != s.cls) return false;
  if (!s.name.empty() && !name.matches(tree.name(e))) return false;
  return true;
}

}  // namespace

bool segment_matches(ElementTree& tree, const Element& e, const PathSeg& s) {
  return matches(tree, e, s, WildcardPattern(s.name));
}

namespace {

// The children in walker order, each handed to `each` as it is listed;
// the listing ends early when `each` says so.
template <class Each>
std::vector<Element> list_children(ElementTree& tree, const Element& parent, Each&& each) {
  std::vector<Element> out;
  for (Element c = tree.first_child(parent); c; c = tree.next_sibling(c)) {
    bool go_on = each(c);
    out.push_back(c);
    if (!go_on) break;
    if (out.size() >= kMaxChildren) break;
  }
  return out;
}

}  // namespace

std::vector<Element> child_elements(ElementTree& tree, const Element& parent) {
  return list_children(tree, parent, [](const Element&) { return true; });
}

std::vector<Element> find_matching(ElementTree& tree, const Element& parent, const PathSeg& s,
                                   std::size_t enough) {
  const WildcardPattern name(s.name);
  std::vector<Element> found;
  // Testing while listing lets an early hit end the walk. The list may then be incomplete, but
  // with `enough` at least 1 a walk ended this way has a hit, so the function returns before the
  // deeper search could use the list.
  std::vector<Element> children = list_children(tree, parent, [&](const Element& c) {
    if (matches(tree, c, s, name)) found.push_back(c);
    return found.size() < enough;
  });
  // Deeper elements come after every direct child that fits.
  if (!found.empty()) return found;

  std::deque<std::pair<Element, int>> queue;
  for (Element& c : children) queue.emplace_back(std::move(c), 1);
  size_t examined = 0;
  while (!queue.empty()) {
    auto [e, d] = std::move(queue.front());
    queue.pop_front();
    // The limit counts elements taken from the queue, fitting or not; hits gathered so far are
    // still returned.
    if (examined == kMaxExamined) break;
    // Depth 1 holds the direct children, which were already tested above without a hit.
    if (d >= 2 && matches(tree, e, s, name)) {
      found.push_back(e);
      if (found.size() >= enough) break;
    }
    // Elements at the depth limit are still tested, but their children are not listed.
    if (d < kMaxDepth)
      for (Element& c : child_elements(tree, e)) queue.emplace_back(std::move(c), d + 1);
    ++examined;
  }
  return found;
}

Result<Resolution> resolve_target(ElementTree& tree, WindowSystem& ws, const Target& target) {
  Resolution r;
  r.hwnd = find_window(ws, target.window);
  // A missing window or element is a normal result with its own kind; failure is kept for a window
  // that cannot be read.
  if (r.hwnd == 0) return r;
  if (target.path.empty()) {
    r.kind = Resolution::Kind::WindowOnly;
    return r;
  }
  auto win = tree.from_window(r.hwnd);
  if (!win) return fail("cannot read window: " + win.error());
  Element e = std::move(*win);
  for (size_t i = 0; i < target.path.size(); ++i) {
    const PathSeg& s = target.path[i];
    // A leading Window segment that fits the window itself needs no search. If it is the only
    // segment, or does not fit, it is searched below the window like the others.
    if (i == 0 && s.type == "Window" && target.path.size() > 1 && segment_matches(tree, e, s))
      continue;
    // The elements past the one the index picks change nothing: in a window
    // of thousands of children, a hit among the first ends the walk there.
    std::vector<Element> m = find_matching(tree, e, s, static_cast<std::size_t>(s.idx) + 1);
    if (s.idx >= m.size()) {
      r.kind = Resolution::Kind::ElementMissing;
      return r;
    }
    e = std::move(m[s.idx]);
  }
  r.kind = Resolution::Kind::ElementFound;
  r.element = std::move(e);
  return r;
}

std::optional<std::string> element_value(ElementTree& tree, const Element& e) {
  return tree.value(e);
}

std::string read_element_text(ElementTree& tree, const Element& e, std::string_view prop) {
  if (prop == "value") return element_value(tree, e).value_or("");
  if (prop == "name") return tree.name(e);
  if (auto text = tree.document_text(e); text && !text->empty()) return *text;
  if (auto v = element_value(tree, e); v && !v->empty()) return *v;
  return tree.name(e);
}

std::string describe_element(ElementTree& tree, const Element& e) {
  ElementInfo i = element_info(tree, e);
  if (!i.name.empty()) return i.type + " \"" + i.name + "\"";
  if (!i.aid.empty()) return i.type + " #" + i.aid;
  return i.type;
}

std::string strip_mnemonics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the marker and copies the next character unexamined, so "R&&D" becomes "R&D"; the
    // bound keeps an "&" at the end.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

bool element_is_own_process(ElementTree& tree, const Element& e, std::uint32_t own_pid) {
  auto pid = tree.process_id(e);
  return pid && *pid == own_pid;
}

Rect element_rect(ElementTree& tree, const Element& e) { return tree.rect(e); }

Target target_at_window_point(WindowSystem& ws, WindowHandle h, Pt click) {
  Target t;
  t.window = winsel_for_window(ws, h);
  Rect r = ws.window_rect(h);
  t.point = Pt{click.x - r.left, click.y - r.top};
  return t;
}

Target target_from_element(ElementTree& tree, WindowSystem& ws, const Element& element,
                           std::optional<Pt> click) {
  std::vector<Element> chain{element};
  const Element root = tree.root();
  // Climbs until there is no parent or the parent is the desktop root, which stays out of the
  // chain; the limit ends the climb after 60 parents.
  while (chain.size() <= kMaxChainParents) {
    Element p = tree.parent(chain.back());
    if (!p || (root && tree.same(p, root))) break;
    chain.push_back(std::move(p));
  }
  std::reverse(chain.begin(), chain.end());

  Target t;
  WindowHandle hwnd = tree.native_window(chain[0]);
  // An open menu or list has nothing a later run could find it by; the
  // click is its program window's, at the point, which the click that
  // opens the pop-up again finds there.
  if (hwnd != 0 && click) {
    if (WindowHandle owner = ws.popup_owner(hwnd)) return target_at_window_point(ws, owner, *click);
  }
  if (hwnd != 0) {
    t.window = winsel_for_window(ws, hwnd);
  } else if (click) {
    hwnd = ws.window_at_point(click->x, click->y);
    if (hwnd != 0) t.window = winsel_for_window(ws, hwnd);
  }

  std::vector<std::pair<Element, PathSeg>> kept;
  // chain[0] is left to the window selector, so a picked top element gets an empty path, which
  // resolve_target answers with WindowOnly once it finds the window.
  for (size_t k = 1; k < chain.size(); ++k) {
    ElementInfo i = element_info(tree, chain[k]);
    bool last = k + 1 == chain.size();
    if (!i.aid.empty() || !i.name.empty()) {
      // The class name is kept only for an element with neither id nor name.
      i.cls.clear();
    } else if (!last) {
      continue;  // an anonymous container in the middle is left out
    }
    // With an id, an Edit or Document is matched without its name, so a changed name does not lose
    // it.
    if ((i.type == "Edit" || i.type == "Document") && !i.aid.empty()) i.name.clear();
    kept.emplace_back(chain[k], PathSeg{i.type, i.name, i.aid, i.cls, 0});
  }

  Element parent = chain[0];
  for (auto& [e, seg] : kept) {
    // Runs the search that resolve_target will run, below the same parent, so position j is the
    // index that picks this element again. It also reaches deeper elements, which bridges the
    // anonymous containers left out above. Here all matches are needed, as the element's position
    // is not yet known.
    std::vector<Element> m = find_matching(tree, parent, seg);
    for (size_t j = 0; j < m.size(); ++j) {
      if (tree.same(m[j], e)) {
        seg.idx = static_cast<std::uint32_t>(j);
        break;
      }
    }
    parent = e;
    t.path.push_back(seg);
  }

  if (click) {
    // With no window known the rectangle is zero, and the point stays in screen coordinates.
    Rect r = hwnd != 0 ? ws.window_rect(hwnd) : Rect{};
    t.point = Pt{click->x - r.left, click->y - r.top};
  }
  return t;
}

}  // namespace kolvane
