// A desktop of nodes for tests of element resolution and the timed
// lookups: one tree answers both the element questions and the window
// system's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/element.h"

namespace kolvane::fake {

constexpr int kButton = 50000, kComboBox = 50003, kEdit = 50004, kText = 50020, kDocument = 50030,
              kWindow = 50032, kPane = 50033;

struct Node {
  explicit Node(int t = kPane, std::string n = "", std::string a = "", std::string c = "")
      : type(t), name(std::move(n)), aid(std::move(a)), cls(std::move(c)) {}
  int type;
  std::string name, aid, cls;
  Rect rect{0, 0, 10, 10};
  std::uint32_t pid = 7;
  WindowHandle hwnd = 0;
  std::optional<std::string> value, text;
  std::optional<bool> offscreen = false;
  InputState input = InputState::open;
  // The rectangle that a scroll into view gives, when the element can scroll.
  std::optional<Rect> scrolled;
  int parent = -1;
  // The element a pop-up window belongs to (a combo box, for its list).
  int owner = -1;
  // For a top-level window that is an open menu or list: the node of the
  // program window it is open for, as the window system names it.
  int popup_of = -1;
  // Whether the field's text can be selected through the control, and
  // whether its value can be set.
  bool selectable = false, settable = false;
  // The place among the parent's children, so that a next sibling is found
  // at once, as a real element tree answers it.
  size_t slot = 0;
  std::vector<int> children;
};

struct Ref : ElementNode {
  explicit Ref(int i) : id(i) {}
  int id;
};

// A desktop of nodes; node 0 is the root, its children are top-level windows.
class FakeTree : public ElementTree, public WindowSystem {
 public:
  std::vector<Node> nodes{Node{}};
  int reads = 0;
  int scrolls = 0;
  std::vector<int> focused;
  bool window_fails = false;

  int add(int parent, Node n) {
    n.parent = parent;
    n.slot = nodes[static_cast<size_t>(parent)].children.size();
    nodes.push_back(std::move(n));
    int id = static_cast<int>(nodes.size()) - 1;
    nodes[static_cast<size_t>(parent)].children.push_back(id);
    if (parent == 0 && nodes[id].hwnd == 0) nodes[id].hwnd = static_cast<WindowHandle>(id);
    return id;
  }
  // A chain of `depth` panes below `parent`; the last one gets the name.
  int add_chain(int parent, int depth, const std::string& name) {
    for (int d = 0; d < depth; ++d) parent = add(parent, Node{kPane, d + 1 == depth ? name : ""});
    return parent;
  }
  static Element ref(int id) { return id < 0 ? nullptr : std::make_shared<Ref>(id); }
  static int id(const Element& e) { return e ? static_cast<const Ref&>(*e).id : -1; }
  const Node& at(const Element& e) { return nodes[static_cast<size_t>(id(e))]; }

  // ElementTree
  Element root() override { return ref(0); }
  Result<Element> from_window(WindowHandle h) override {
    if (window_fails) return fail("Access is denied. (0x80070005)");
    for (size_t i = 1; i < nodes.size(); ++i)
      if (nodes[i].parent == 0 && nodes[i].hwnd == h) return ref(static_cast<int>(i));
    return fail("Invalid window handle. (0x80070578)");
  }
  // The deepest element at the point: the top-level window there (see
  // window_at_point), then down through the children that hold the point,
  // a later child lying over an earlier one.
  bool point_off = false;  // no element can be read at any point
  Element from_point(std::int32_t x, std::int32_t y) override {
    WindowHandle top_h = window_at_point(x, y);
    if (point_off || !top_h) return nullptr;
    int at = 0;
    for (int c : nodes[0].children)
      if (nodes[static_cast<size_t>(c)].hwnd == top_h) at = c;
    for (bool deeper = true; deeper;) {
      deeper = false;
      const auto& kids = nodes[static_cast<size_t>(at)].children;
      for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (holds(*it, x, y)) {
          at = *it;
          deeper = true;
          break;
        }
    }
    return ref(at);
  }
  Element owner(const Element& e) override { return ref(at(e).owner); }
  bool select_all(const Element& e) override { return at(e).selectable; }
  std::vector<std::string> set_values;
  Element first_child(const Element& e) override {
    ++reads;
    const auto& c = at(e).children;
    return c.empty() ? nullptr : ref(c[0]);
  }
  Element next_sibling(const Element& e) override {
    ++reads;
    const Node& n = at(e);
    if (n.parent < 0) return nullptr;
    const auto& sib = nodes[static_cast<size_t>(n.parent)].children;
    return n.slot + 1 < sib.size() ? ref(sib[n.slot + 1]) : nullptr;
  }
  Element parent(const Element& e) override { return ref(at(e).parent); }
  bool same(const Element& a, const Element& b) override { return id(a) == id(b); }
  int control_type(const Element& e) override { return at(e).type; }
  std::string name(const Element& e) override { return at(e).name; }
  std::string automation_id(const Element& e) override { return at(e).aid; }
  std::string class_name(const Element& e) override { return at(e).cls; }
  Rect rect(const Element& e) override { return at(e).rect; }
  std::optional<bool> offscreen(const Element& e) override { return at(e).offscreen; }
  std::optional<std::uint32_t> process_id(const Element& e) override { return at(e).pid; }
  WindowHandle native_window(const Element& e) override { return at(e).hwnd; }
  Status set_focus(const Element& e) override {
    focused.push_back(id(e));
    return {};
  }
  Result<bool> invoke(const Element&) override { return false; }
  std::optional<std::string> value(const Element& e) override { return at(e).value; }
  Result<bool> set_value(const Element& e, const std::string& text) override {
    Node& n = nodes[static_cast<size_t>(id(e))];
    if (!n.settable) return false;
    set_values.push_back(text);
    n.value = text;
    return true;
  }
  std::optional<std::string> document_text(const Element& e) override { return at(e).text; }
  InputState input_state(const Element& e) override { return at(e).input; }
  void scroll_into_view(const Element& e) override {
    ++scrolls;
    Node& n = nodes[static_cast<size_t>(id(e))];
    if (n.scrolled) {
      n.rect = *n.scrolled;
      n.offscreen = false;
    }
  }

  // WindowSystem over the top-level nodes
  std::vector<WindowHandle> enum_windows() override {
    std::vector<WindowHandle> v;
    for (int c : nodes[0].children) v.push_back(nodes[static_cast<size_t>(c)].hwnd);
    return v;
  }
  const Node* top(WindowHandle h) {
    for (int c : nodes[0].children)
      if (nodes[static_cast<size_t>(c)].hwnd == h) return &nodes[static_cast<size_t>(c)];
    return nullptr;
  }
  bool is_visible(WindowHandle h) override { return top(h) != nullptr; }
  bool is_cloaked(WindowHandle) override { return false; }
  WindowHandle overlay_window() override { return 0; }
  WindowHandle foreground_window() override { return enum_windows().empty() ? 0 : enum_windows()[0]; }
  std::string window_title(WindowHandle h) override { return top(h) ? top(h)->name : ""; }
  std::string class_name(WindowHandle h) override { return top(h) ? top(h)->cls : ""; }
  std::uint32_t process_id(WindowHandle h) override { return top(h) ? top(h)->pid : 0; }
  std::string process_name(std::uint32_t) override { return "app.exe"; }
  Rect window_rect(WindowHandle h) override { return top(h) ? top(h)->rect : Rect{}; }
  WindowHandle popup_owner(WindowHandle h) override {
    const Node* n = top(h);
    return n && n->popup_of >= 0 ? nodes[static_cast<size_t>(n->popup_of)].hwnd : 0;
  }
  // The top-level window whose rectangle holds the point: `cover` (a node
  // id, 0 for none) when it does, as a window above all others, else the
  // first in z-order.
  int cover = 0;
  bool holds(int id, std::int32_t x, std::int32_t y) const {
    const Rect& r = nodes[static_cast<size_t>(id)].rect;
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  }
  WindowHandle window_at_point(std::int32_t x, std::int32_t y) override {
    if (cover && holds(cover, x, y)) return nodes[static_cast<size_t>(cover)].hwnd;
    for (int c : nodes[0].children)
      if (holds(c, x, y)) return nodes[static_cast<size_t>(c)].hwnd;
    return 0;
  }
};

}  // namespace kolvane::fake
