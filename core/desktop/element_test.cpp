#include "core/desktop/element.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/testing/fake_tree.h"

namespace kolvane {
namespace element_tests {
namespace {

using fake::FakeTree;
using fake::kButton;
using fake::kDocument;
using fake::kEdit;
using fake::kPane;
using fake::kText;
using fake::kWindow;
using fake::Node;

PathSeg seg(std::string type, std::string name = "", std::string aid = "", std::string cls = "",
            std::uint32_t idx = 0) {
  return PathSeg{std::move(type), std::move(name), std::move(aid), std::move(cls), idx};
}

TEST(ControlTypeName, FromIdentifiers) {
  const std::pair<int, const char*> cases[] = {{50000, "Button"}, {50004, "Edit"},
                                               {50032, "Window"}, {50033, "Pane"},
                                               {50040, "AppBar"}, {50041, "Element"},
                                               {49999, "Element"}, {0, "Element"}};
  for (auto [id, name] : cases) EXPECT_EQ(control_type_name(id), name) << id;
}

TEST(SegmentMatches, Table) {
  FakeTree t;
  int w = t.add(0, Node{kWindow, "App"});
  int b = t.add(w, Node{kButton, "Save File", "btnSave", "WinButton"});
  Element e = FakeTree::ref(b);
  const std::pair<PathSeg, bool> cases[] = {
      {seg(""), true},
      {seg("Button"), true},
      {seg("button"), true},
      {seg("BUTTON"), true},
      {seg("Edit"), false},
      {seg("", "", "btnSave"), true},
      {seg("", "", "BTNSAVE"), false},
      {seg("", "", "", "WinButton"), true},
      {seg("", "", "", "winbutton"), false},
      {seg("", "save file"), true},
      {seg("", "Save*"), true},
      {seg("", "Sav? File"), true},
      {seg("", "Save"), false},
      {seg("Button", "Save*", "btnSave", "WinButton", 9), true},  // idx plays no part
      {seg("Button", "Open*", "btnSave"), false},
  };
  for (const auto& [s, match] : cases)
    EXPECT_EQ(segment_matches(t, e, s), match)
        << s.type << "|" << s.name << "|" << s.aid << "|" << s.cls;
}

TEST(FindMatching, DirectChildrenFirstThenBreadthFirst) {
  FakeTree t;
  int w = t.add(0, Node{kWindow, "App"});
  int pane = t.add(w, Node{kPane});
  int deep_ok = t.add(pane, Node{kButton, "OK"});
  int ok1 = t.add(w, Node{kButton, "OK"});
  int ok2 = t.add(w, Node{kButton, "ok"});
  int cancel_deep = t.add_chain(pane, 2, "Cancel");
  int cancel_near = t.add(t.add(w, Node{kPane}), Node{kButton, "Cancel"});
  Element win = FakeTree::ref(w);

  auto ids = [&](const std::vector<Element>& v) {
    std::vector<int> out;
    for (const auto& e : v) out.push_back(FakeTree::id(e));
    return out;
  };
  // Direct children fit: the deeper OK is never counted.
  EXPECT_EQ(ids(find_matching(t, win, seg("Button", "OK"))), (std::vector<int>{ok1, ok2}));
  (void)deep_ok;
  // Nothing direct: nearer levels first.
  EXPECT_EQ(ids(find_matching(t, win, seg("", "Cancel"))),
            (std::vector<int>{cancel_near, cancel_deep}));
  EXPECT_TRUE(find_matching(t, win, seg("", "Missing")).empty());
}

TEST(FindMatching, DepthLimit) {
  FakeTree t;
  int w = t.add(0, Node{kWindow, "App"});
  t.add_chain(w, 25, "At25");
  t.add_chain(w, 26, "At26");
  Element win = FakeTree::ref(w);
  EXPECT_EQ(find_matching(t, win, seg("", "At25")).size(), 1u);
  EXPECT_TRUE(find_matching(t, win, seg("", "At26")).empty());
}

TEST(FindMatching, ExaminedAndChildrenLimits) {
  FakeTree t;
  int w = t.add(0, Node{kWindow, "App"});
  // 3000 panes with two children each: the grandchildren past the 6000th
  // examined element are not looked at.
  std::vector<int> grand;
  for (int i = 0; i < 3000; ++i) {
    int p = t.add(w, Node{kPane});
    grand.push_back(t.add(p, Node{kText, std::string("g").append(std::to_string(i))}));
  }
  Element win = FakeTree::ref(w);
  // Only 2001 children are listed per parent, so only their grandchildren
  // can be found; the queue holds 2001 at depth 1, then their children.
  EXPECT_EQ(find_matching(t, win, seg("Text", "g2000")).size(), 1u);
  EXPECT_TRUE(find_matching(t, win, seg("Text", "g2001")).empty());

  FakeTree t2;
  int w2 = t2.add(0, Node{kWindow, "App"});
  // One wide level of 2001 panes each with 3 text children: 2001 + 6003
  // elements, so the search stops after 3999 of the grandchildren.
  for (int i = 0; i < 2001; ++i) {
    int p = t2.add(w2, Node{kPane});
    for (int k = 0; k < 3; ++k) t2.add(p, Node{kText, "t"});
  }
  EXPECT_EQ(find_matching(t2, FakeTree::ref(w2), seg("Text", "t")).size(), 6000u - 2001u);
}

TEST(ChildElements, StopsAfter2001) {
  FakeTree t;
  int w = t.add(0, Node{kWindow, "App"});
  for (int i = 0; i < 2100; ++i) t.add(w, Node{kText});
  EXPECT_EQ(child_elements(t, FakeTree::ref(w)).size(), 2001u);
}

// Each read of the tree costs a millisecond, as a call into another
// program does on a busy machine.
// The walk ends at the element the index picks: in a window of thousands
// of children a hit among the first reads only those.
TEST(ResolveTarget, TheWalkEndsAtTheElementTheIndexPicks) {
  FakeTree t;
  int w = t.add(0, Node{kWindow, "App"});
  for (int i = 0; i < 2100; ++i) t.add(w, Node{kButton, "b" + std::to_string(i)});
  Target tg;
  tg.window.title = "App";
  tg.path = {seg("Button", "b2")};
  auto nearby = resolve_target(t, t, tg);
  ASSERT_TRUE(nearby.ok());
  EXPECT_EQ(nearby->kind, Resolution::Kind::ElementFound);
  EXPECT_EQ(FakeTree::id(nearby->element), w + 3);
  EXPECT_LE(t.reads, 4);
}

struct Fixture {
  FakeTree t;
  int win, other, ok1, ok2, edit, name_field;
  Fixture() {
    other = t.add(0, Node{kWindow, "Other - Tool"});
    win = t.add(0, Node{kWindow, "doc.txt - Editor", "", "EditorFrame"});
    t.nodes[static_cast<size_t>(win)].rect = {100, 50, 500, 450};
    int bar = t.add(win, Node{kPane});
    ok1 = t.add(bar, Node{kButton, "OK"});
    ok2 = t.add(bar, Node{kButton, "OK"});
    int form = t.add(win, Node{kPane, "Form"});
    edit = t.add(form, Node{kEdit, "Label", "42", "Edit"});
    t.nodes[static_cast<size_t>(edit)].value = "typed";
    name_field = t.add(form, Node{kText, "", "", "Static"});
  }
  Target target(std::vector<PathSeg> path) {
    Target tg;
    tg.window.title = "* - Editor";
    tg.path = std::move(path);
    return tg;
  }
};

TEST(ResolveTarget, Outcomes) {
  Fixture f;
  using K = Resolution::Kind;
  struct Case {
    const char* what;
    Target target;
    K kind;
    int element;
  };
  Target missing_window;
  missing_window.window.title = "Nowhere";
  Case cases[] = {
      {"no such window", missing_window, K::WindowMissing, -1},
      {"empty path", f.target({}), K::WindowOnly, -1},
      {"second of two", f.target({seg("Button", "OK", "", "", 1)}), K::ElementFound, f.ok2},
      {"index past the matches", f.target({seg("Button", "OK", "", "", 2)}), K::ElementMissing, -1},
      {"leading Window segment that fits the window",
       f.target({seg("Window", "doc.txt*"), seg("Edit", "", "42")}), K::ElementFound, f.edit},
      {"leading Window segment alone is searched below",
       f.target({seg("Window", "doc.txt*")}), K::ElementMissing, -1},
      {"leading window segment in another case is searched below",
       f.target({seg("window", "doc.txt*"), seg("Edit", "", "42")}), K::ElementMissing, -1},
  };
  for (const Case& c : cases) {
    auto r = resolve_target(f.t, f.t, c.target);
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r->kind, c.kind) << c.what;
    if (c.kind != K::WindowMissing) {
      EXPECT_EQ(r->hwnd, static_cast<WindowHandle>(f.win)) << c.what;
    }
    EXPECT_EQ(FakeTree::id(r->element), c.element) << c.what;
  }
  f.t.window_fails = true;
  auto r = resolve_target(f.t, f.t, f.target({seg("Button")}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cannot read window: Access is denied. (0x80070005)");
}

TEST(ReadElementText, ByProp) {
  FakeTree t;
  int w = t.add(0, Node{kWindow, "App"});
  Node both{kEdit, "Name"};
  both.value = "val";
  both.text = "doc";
  Node value_only{kEdit, "Name"};
  value_only.value = "val";
  Node empty_text{kDocument, "Name"};
  empty_text.text = "";
  empty_text.value = "";
  Node plain{kText, "Label"};
  int a = t.add(w, both), b = t.add(w, value_only), c = t.add(w, empty_text), d = t.add(w, plain);
  struct Case {
    int node;
    const char* prop;
    const char* text;
  } cases[] = {
      {a, "text", "doc"},  {a, "value", "val"}, {a, "name", "Name"},  {b, "text", "val"},
      {c, "text", "Name"}, {c, "value", ""},    {d, "value", ""},     {d, "Value", "Label"},
      {d, "", "Label"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(read_element_text(t, FakeTree::ref(k.node), k.prop), k.text)
        << k.node << " " << k.prop;
}

TEST(DescribeElement, NameThenAidThenType) {
  FakeTree t;
  int w = t.add(0, Node{kWindow, "App"});
  EXPECT_EQ(describe_element(t, FakeTree::ref(t.add(w, Node{kButton, "Save", "7"}))),
            "Button \"Save\"");
  EXPECT_EQ(describe_element(t, FakeTree::ref(t.add(w, Node{kButton, "", "42"}))), "Button #42");
  EXPECT_EQ(describe_element(t, FakeTree::ref(t.add(w, Node{99}))), "Element");
}

TEST(StripMnemonics, AsTheSystemDrawsTheText) {
  struct Case {
    const char* drawn;
    const char* shown;
  } cases[] = {
      {"&Save", "Save"},       {"&No", "No"},         {"Save &As...", "Save As..."},
      {"Fish && Chips", "Fish & Chips"}, {"&&&Go", "&Go"}, {"&&", "&"},
      {"Tail&", "Tail&"},      {"&", "&"},            {"", ""},
      {"Plain", "Plain"},      {"&\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"a&&&&b", "a&&b"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_mnemonics(c.drawn), c.shown) << c.drawn;
}

TEST(OwnProcess, ComparesTheProcessId) {
  FakeTree t;
  int w = t.add(0, Node{kWindow, "App"});
  EXPECT_TRUE(element_is_own_process(t, FakeTree::ref(w), 7));
  EXPECT_FALSE(element_is_own_process(t, FakeTree::ref(w), 8));
}

TEST(TargetFromElement, BuildsSegmentsThatResolveBack) {
  Fixture f;
  // The second OK below an anonymous pane: the pane gets no segment.
  Target t = target_from_element(f.t, f.t, FakeTree::ref(f.ok2), Pt{150, 70});
  EXPECT_EQ(t.window.title, "* - Editor");
  EXPECT_EQ(t.window.process, "app.exe");
  ASSERT_EQ(t.path.size(), 1u);
  EXPECT_EQ(t.path[0].type, "Button");
  EXPECT_EQ(t.path[0].name, "OK");
  EXPECT_EQ(t.path[0].idx, 1u);
  ASSERT_TRUE(t.point);
  EXPECT_EQ(t.point->x, 50);
  EXPECT_EQ(t.point->y, 20);

  // An edit field with an automation id records no name and no class.
  Target e = target_from_element(f.t, f.t, FakeTree::ref(f.edit), std::nullopt);
  ASSERT_EQ(e.path.size(), 2u);
  EXPECT_EQ(e.path[0].name, "Form");
  EXPECT_EQ(e.path[1].type, "Edit");
  EXPECT_EQ(e.path[1].name, "");
  EXPECT_EQ(e.path[1].aid, "42");
  EXPECT_EQ(e.path[1].cls, "");
  EXPECT_FALSE(e.point);

  // The element itself without name or aid keeps its class.
  Target s = target_from_element(f.t, f.t, FakeTree::ref(f.name_field), std::nullopt);
  ASSERT_EQ(s.path.size(), 2u);
  EXPECT_EQ(s.path[1].cls, "Static");

  // A top-level window is a window-only target.
  Target w = target_from_element(f.t, f.t, FakeTree::ref(f.win), std::nullopt);
  EXPECT_TRUE(w.path.empty());

  for (int id : {f.ok1, f.ok2, f.edit, f.name_field}) {
    Target built = target_from_element(f.t, f.t, FakeTree::ref(id), std::nullopt);
    auto r = resolve_target(f.t, f.t, built);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->kind, Resolution::Kind::ElementFound) << id;
    EXPECT_EQ(FakeTree::id(r->element), id);
  }
}

// A click in an open menu or drop-down list (a window of the desktop with
// nothing to find it by) is its program window's, at the point relative to
// that window; without a click point the pop-up is described as it is.
TEST(TargetFromElement, AClickInAnOpenMenuIsItsProgramWindowsAtThePoint) {
  Fixture f;
  Node menu{kPane, "", "", "#32768"};
  menu.rect = {120, 90, 260, 300};
  menu.popup_of = f.win;
  int m = f.t.add(0, menu);
  int item = f.t.add(m, Node{kPane});
  for (int clicked : {m, item}) {
    SCOPED_TRACE(clicked);
    Target t = target_from_element(f.t, f.t, FakeTree::ref(clicked), Pt{150, 140});
    EXPECT_EQ(t.window.title, "* - Editor");
    EXPECT_EQ(t.window.process, "app.exe");
    EXPECT_TRUE(t.path.empty());
    ASSERT_TRUE(t.point);
    EXPECT_EQ(*t.point, (Pt{50, 90}));
    // It resolves to the program window, the point on it where the menu was.
    auto r = resolve_target(f.t, f.t, t);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind, Resolution::Kind::WindowOnly);
    EXPECT_EQ(r->hwnd, f.t.nodes[static_cast<size_t>(f.win)].hwnd);
  }
  Target unclicked = target_from_element(f.t, f.t, FakeTree::ref(m), std::nullopt);
  EXPECT_EQ(unclicked.window.title, "");
  EXPECT_FALSE(unclicked.point);
}

TEST(TargetFromElement, ChainStopsAfterSixtyParents) {
  FakeTree t;
  int w = t.add(0, Node{kWindow, "Deep"});
  int leaf = t.add_chain(w, 70, "Leaf");
  // Name every pane so each would get a segment.
  for (auto& n : t.nodes)
    if (n.type == kPane && n.name.empty()) n.name = "p";
  Target tg = target_from_element(t, t, FakeTree::ref(leaf), std::nullopt);
  // 61 elements: the leaf and 60 parents, the top one standing for the window.
  EXPECT_EQ(tg.path.size(), 60u);
  EXPECT_EQ(tg.path.back().name, "Leaf");
}

}  // namespace
}  // namespace element_tests
}  // namespace kolvane
