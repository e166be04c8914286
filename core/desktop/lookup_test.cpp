#include "core/desktop/lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/testing/fake_tree.h"

namespace kolvane {
namespace lookup_tests {
namespace {

using namespace std::chrono_literals;
using fake::FakeTree;
using fake::Node;
using fake::kButton;
using fake::kComboBox;
using fake::kEdit;
using fake::kPane;
using fake::kWindow;

// Time moves only when the code under test sleeps; a hook runs before each
// sleep, so a test can change the desktop or set the stop flag mid-wait.
class FakeClock : public WaitClock {
 public:
  std::chrono::steady_clock::time_point t{};
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> on_sleep;
  std::chrono::steady_clock::time_point now() override { return t; }
  void sleep(std::chrono::milliseconds d) override {
    if (on_sleep) on_sleep();
    sleeps.push_back(d);
    t += d;
  }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  }
};

// Records the front actions and answers bring_to_front as told; a
// minimised window is restored by it, which runs `on_restore`.
class FakeFront : public FrontActions {
 public:
  bool comes_to_front = true;
  std::vector<std::string> log;
  std::set<WindowHandle> minimised, disabled;
  std::function<void(WindowHandle)> on_restore;
  // What the program does once it has taken the pointer's arrival.
  std::function<void()> on_pointer;
  // The one screen.
  Rect screen{0, 0, 1920, 1080};
  bool bring_to_front(WindowHandle h) override {
    log.push_back("front " + std::to_string(h));
    if (minimised.erase(h) && on_restore) on_restore(h);
    return comes_to_front;
  }
  bool is_minimised(WindowHandle h) override { return minimised.count(h) != 0; }
  void restore(WindowHandle h) override {
    log.push_back("restore " + std::to_string(h));
    if (minimised.erase(h) && on_restore) on_restore(h);
  }
  bool is_enabled(WindowHandle h) override { return disabled.count(h) == 0; }
  bool on_a_screen(std::int32_t x, std::int32_t y) override {
    return x >= screen.left && x < screen.right && y >= screen.top && y < screen.bottom;
  }
  void dodge_overlay(std::int32_t x, std::int32_t y) override {
    log.push_back("dodge " + std::to_string(x) + "," + std::to_string(y));
  }
  void take_pending_input(WindowHandle) override {
    if (on_pointer) on_pointer();
  }
  Status left_click(std::int32_t x, std::int32_t y, const PressCheck& before_press) override {
    // the pointer arrives first
    log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    if (before_press) {
      if (auto s = before_press(); !s) return s;
    }
    log.push_back("click " + std::to_string(x) + "," + std::to_string(y));
    return {};
  }
};

class LookupTest : public ::testing::Test {
 protected:
  FakeTree tree;
  FakeClock clock;
  std::atomic<bool> stop{false};
  Lookup lk{tree, tree, stop, clock};
  int win = 0, button = 0;

  void SetUp() override {
    Node w{kWindow, "Editor - App"};
    w.rect = Rect{100, 200, 500, 601};
    win = tree.add(0, w);
    Node b{kButton, "Save"};
    b.rect = Rect{110, 210, 131, 231};
    button = tree.add(win, b);
  }
  static Timeout secs(double s) { return Timeout::from_seconds(s); }
  static Target target(std::string title, std::vector<PathSeg> path = {},
                       std::optional<Pt> point = std::nullopt) {
    Target t;
    t.window.title = std::move(title);
    t.path = std::move(path);
    t.point = point;
    return t;
  }
  static PathSeg seg(std::string type, std::string name) { return PathSeg{type, name, "", "", 0}; }
};

TEST_F(LookupTest, ZeroTimeoutMakesOneAttempt) {
  auto r = find_window_wait(lk, WinSel{"Nope", "", ""}, secs(0));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "window \"Nope\" not found within 0 s");
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(LookupTest, TimeOutAfterTheDeadlineWithHalfEvenSeconds) {
  auto r = find_window_wait(lk, WinSel{"Nope", "", ""}, secs(2.5));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "window \"Nope\" not found within 2 s");
  EXPECT_GE(clock.elapsed(), 2500ms);
  EXPECT_LT(clock.elapsed(), 2500ms + 150ms);
  for (auto d : clock.sleeps) EXPECT_EQ(d, 150ms);
  EXPECT_EQ(find_window_wait(lk, WinSel{"Nope", "", ""}, secs(3.5)).error(),
            "window \"Nope\" not found within 4 s");
}

TEST_F(LookupTest, AWindowThatOpensDuringTheWaitIsFoundAtTheNextAttempt) {
  int sleeps = 0;
  clock.on_sleep = [&] {
    if (++sleeps == 3) tree.add(0, Node{kWindow, "Late"});
  };
  auto r = find_window_wait(lk, WinSel{"Late", "", ""}, secs(10));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(clock.elapsed(), 450ms);
}

TEST_F(LookupTest, StopDuringTheSleepEndsAfterTheNextAttempt) {
  clock.on_sleep = [&] { stop = true; };
  auto r = find_window_wait(lk, WinSel{"Nope", "", ""}, secs(10));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "stopped");
  EXPECT_EQ(clock.sleeps.size(), 1u);

  // unless that attempt succeeds
  stop = false;
  clock.on_sleep = [&] {
    stop = true;
    tree.add(0, Node{kWindow, "Late"});
  };
  EXPECT_TRUE(find_window_wait(lk, WinSel{"Late", "", ""}, secs(10)).ok());
}

TEST_F(LookupTest, WindowOnlyTargetsGiveTheCentreOrThePoint) {
  auto f = find_element(lk, target("Editor*"), secs(0));
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->hwnd, static_cast<WindowHandle>(win));
  EXPECT_EQ(f->element, nullptr);
  EXPECT_EQ(f->point, (Pt{300, 400}));  // (200+601)/2 rounds toward zero
  f = find_element(lk, target("Editor*", {}, Pt{5, -7}), secs(0));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->point, (Pt{105, 193}));
}

TEST_F(LookupTest, FoundElementGivesTheCentreOfItsRectangle) {
  auto f = find_element(lk, target("Editor*", {seg("Button", "Save")}), secs(0));
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(FakeTree::id(f->element), button);
  EXPECT_EQ(f->point, (Pt{120, 220}));
  EXPECT_EQ(tree.scrolls, 0);
}

// A recorded point goes where it was made while it lies on the element the
// path finds (a tab, a toolbar button); one off the element, or none, gives
// the element's middle. The path still decides the element.
TEST_F(LookupTest, ARecordedPointOnTheElementIsWhereTheMouseGoes) {
  Node tabs_node{fake::kPane, "Tabs"};
  tabs_node.rect = Rect{150, 300, 400, 330};
  tree.add(win, tabs_node);
  struct Case {
    const char* what;
    std::string name;
    std::optional<Pt> point;  // relative to the window at 100, 200
    Pt want;
  } cases[] = {
      {"on the second tab", "Tabs", Pt{180, 115}, Pt{280, 315}},
      {"on the element's first pixel", "Tabs", Pt{50, 100}, Pt{150, 300}},
      {"on its last pixel", "Tabs", Pt{299, 129}, Pt{399, 329}},
      {"just past its right edge", "Tabs", Pt{300, 115}, Pt{275, 315}},
      {"just past its bottom", "Tabs", Pt{180, 130}, Pt{275, 315}},
      {"on another element", "Save", Pt{180, 115}, Pt{120, 220}},
      {"no point", "Tabs", std::nullopt, Pt{275, 315}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = find_element(lk, target("Editor*", {seg("", c.name)}, c.point), secs(0));
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(tree.name(f->element), c.name);
    EXPECT_EQ(f->point, c.want);
  }
  // A path that finds nothing fails as before, whatever the point.
  auto missing = find_element(lk, target("Editor*", {seg("", "Gone")}, std::nullopt), secs(0));
  EXPECT_FALSE(missing.ok());
}

TEST_F(LookupTest, OffScreenOrEmptyElementsAreScrolledIntoView) {
  tree.nodes[static_cast<size_t>(button)].offscreen = true;
  tree.nodes[static_cast<size_t>(button)].scrolled = Rect{110, 300, 130, 320};
  auto f = find_element(lk, target("Editor*", {seg("Button", "Save")}), secs(0));
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(tree.scrolls, 1);
  EXPECT_EQ(f->point, (Pt{120, 310}));

  // an unreadable off-screen state counts as on-screen
  tree.nodes[static_cast<size_t>(button)].offscreen = std::nullopt;
  tree.scrolls = 0;
  EXPECT_TRUE(find_element(lk, target("Editor*", {seg("Button", "Save")}), secs(0)).ok());
  EXPECT_EQ(tree.scrolls, 0);
}

TEST_F(LookupTest, AnElementThatStaysEmptyIsRetriedThenReportedByItsTarget) {
  tree.nodes[static_cast<size_t>(button)].rect = Rect{};
  Target t = target("Editor*", {seg("Button", "Save")});
  auto f = find_element(lk, t, secs(1));
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), describe_target(t) + " not found within 1 s");
  EXPECT_GE(tree.scrolls, 7);  // every attempt asked again

  // Reading needs no place on the screen: found at the first attempt.
  tree.scrolls = 0;
  clock.sleeps.clear();
  auto read = find_element(lk, t, secs(1), FindFor::reading);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(FakeTree::id(read->element), button);
  EXPECT_EQ(tree.scrolls, 0);
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(LookupTest, PointFallbackAtTheDeadline) {
  Target t = target("Editor*", {seg("Button", "Gone")}, Pt{10, 20});
  auto f = find_element(lk, t, secs(1));
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->element, nullptr);
  EXPECT_EQ(f->hwnd, static_cast<WindowHandle>(win));
  EXPECT_EQ(f->point, (Pt{110, 220}));
  EXPECT_GE(clock.elapsed(), 1000ms);

  // reading an element never acts on its point
  auto read = find_element(lk, t, secs(1), FindFor::reading);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), describe_target(t) + " not found within 1 s");

  // a window that was never there is reported as the window
  auto missing = find_element(lk, target("Nope", {seg("Button", "Gone")}, Pt{1, 1}), secs(0));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "window \"Nope\" not found within 0 s");
}

TEST_F(LookupTest, NoPointFallbackIntoAWindowThatClosedDuringTheWait) {
  Target t = target("Editor*", {seg("Button", "Gone")}, Pt{10, 20});
  clock.on_sleep = [&] {
    // closed: its handle is no longer a window, and nothing is titled so
    tree.nodes[static_cast<size_t>(win)].hwnd = 0xdead;
    tree.nodes[static_cast<size_t>(win)].name = "";
  };
  auto f = find_element(lk, t, secs(1));
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), "Button \"Gone\" not found within 1 s");
}

TEST_F(LookupTest, AMinimisedWindowIsRestoredBeforeThePointIsTaken) {
  // Minimised, the window and its button lie far off the screen.
  Node& w = tree.nodes[static_cast<size_t>(win)];
  Node& b = tree.nodes[static_cast<size_t>(button)];
  const Rect shown_w = w.rect, shown_b = b.rect;
  auto minimise = [&] {
    w.rect = Rect{-32000, -32000, -31840, -31972};
    b.rect = Rect{-31990, -31990, -31969, -31969};
  };
  FakeFront front;
  front.on_restore = [&](WindowHandle) {
    w.rect = shown_w;
    b.rect = shown_b;
  };
  struct Case {
    Target t;
    Pt point;
  } cases[] = {
      {target("Editor*", {seg("Button", "Save")}), Pt{120, 220}},
      {target("Editor*", {}, Pt{5, 7}), Pt{105, 207}},
      {target("Editor*"), Pt{300, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe_target(c.t));
    minimise();
    front.minimised = {static_cast<WindowHandle>(win)};
    front.log.clear();
    auto f = find_actionable(lk, front, c.t, secs(0), {});
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f->point, c.point);
    EXPECT_EQ(front.log, (std::vector<std::string>{"restore " + std::to_string(win)}));
  }

  // one that turns up minimised during the wait is restored once found
  int sleeps = 0;
  std::string title = "Late";
  clock.on_sleep = [&] {
    if (++sleeps != 2) return;
    Node late{kWindow, title};
    late.rect = Rect{-32000, -32000, -31840, -31972};
    int id = tree.add(0, late);
    front.minimised = {static_cast<WindowHandle>(id)};
    front.on_restore = [&, id](WindowHandle) {
      tree.nodes[static_cast<size_t>(id)].rect = Rect{0, 0, 200, 100};
    };
  };
  front.log.clear();
  auto late = find_actionable(lk, front, target(title, {}, Pt{3, 4}), secs(5), {});
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(late->point, (Pt{3, 4}));
  EXPECT_EQ(front.log.size(), 1u);

  // a window that is not minimised is left alone
  front.log.clear();
  EXPECT_TRUE(find_actionable(lk, front, target("Editor*"), secs(0), {}).ok());
  EXPECT_TRUE(front.log.empty());
}

TEST_F(LookupTest, AnUnreadableWindowFailsAtOnce) {
  tree.window_fails = true;
  auto f = find_element(lk, target("Editor*", {seg("Button", "Save")}), secs(5));
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), "cannot read window: Access is denied. (0x80070005)");
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(LookupTest, FocusTarget) {
  FakeFront front;
  auto none = focus_target(lk, front, std::nullopt, secs(5));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(front.log.empty());
  EXPECT_TRUE(clock.sleeps.empty());

  // an element takes the focus
  auto f = focus_target(lk, front, target("Editor*", {seg("Button", "Save")}), secs(0));
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(front.log, (std::vector<std::string>{"front " + std::to_string(win)}));
  EXPECT_EQ(tree.focused, (std::vector<int>{button}));
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{60ms}));

  // a window with a point is clicked there, out from under the overlay
  front.log.clear();
  f = focus_target(lk, front, target("Editor*", {}, Pt{1, 2}), secs(0));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(front.log, (std::vector<std::string>{"front " + std::to_string(win), "dodge 101,202",
                                                 "move 101,202", "click 101,202"}));

  // a window that disables itself when the pointer arrives is not clicked
  front.log.clear();
  front.on_pointer = [&] { front.disabled = {static_cast<WindowHandle>(win)}; };
  f = focus_target(lk, front, target("Editor*", {}, Pt{1, 2}), secs(0));
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), "\"Editor*\" is disabled");
  EXPECT_EQ(front.log.back(), "move 101,202");
  front.on_pointer = nullptr;
  front.disabled.clear();

  // nor is a point that no screen shows, and nothing comes to the front
  front.log.clear();
  f = focus_target(lk, front, target("Editor*", {}, Pt{-300, 2}), secs(0));
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), "-300, 2 \u00b7 \"Editor*\" is outside every screen (at -200, 202)");
  EXPECT_TRUE(front.log.empty());

  // a window alone is only brought to the front
  front.log.clear();
  f = focus_target(lk, front, target("Editor*"), secs(0));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(front.log.size(), 1u);

  front.comes_to_front = false;
  auto stuck = focus_target(lk, front, target("Editor*"), secs(0));
  ASSERT_FALSE(stuck.ok());
  EXPECT_EQ(stuck.error(), "could not bring \"Editor*\" to the front");
  EXPECT_EQ(typing_stopped(WinSel{"Editor*", "app", ""}),
            "typing stopped: app \u00b7 \"Editor*\" lost the keyboard focus");
}

// A window of thousands of children, each read a millisecond: whatever
// the timeout, every attempt walks the whole window, so the last child
// listed is found with a timeout of 0 and an absent element is absent (not
// cut short at a deadline that passed mid-walk).
TEST_F(LookupTest, EveryAttemptWalksTheWholeCrowdedWindow) {
  class ReadClock : public FakeClock {
   public:
    explicit ReadClock(const FakeTree& t) : tree(t) {}
    const FakeTree& tree;
    std::chrono::steady_clock::time_point now() override {
      return t + std::chrono::milliseconds(tree.reads);
    }
  } slow(tree);
  // The window already holds one child; with these it holds kMaxChildren.
  for (std::size_t i = 1; i < kMaxChildren; ++i) {
    int p = tree.add(win, Node{kButton, "b" + std::to_string(i)});
    tree.add(p, Node{kButton, "inner"});
  }
  const std::string last = "b" + std::to_string(kMaxChildren - 1);
  Lookup crowded{tree, tree, stop, slow};
  auto hit = find_element(crowded, target("Editor - App", {seg("Button", last)}), secs(0));
  ASSERT_TRUE(hit.ok()) << hit.error();
  EXPECT_NE(hit->element, nullptr);

  tree.reads = 0;
  slow.t = {};
  auto miss = find_element(crowded, target("Editor - App", {seg("Button", "Nowhere")}), secs(0));
  ASSERT_FALSE(miss.ok());
  EXPECT_EQ(miss.error(), "Button \"Nowhere\" not found within 0 s");
  // The breadth-first search went below the direct children too.
  EXPECT_GT(tree.reads, static_cast<int>(2 * kMaxChildren));

  struct Case {
    std::string name;
    bool appear;
  };
  for (const Case& c : {Case{last, true}, Case{"Nowhere", false}}) {
    SCOPED_TRACE(c.name);
    auto reached = wait_for_target(crowded, target("Editor - App", {seg("Button", c.name)}), c.appear,
                                   secs(0));
    ASSERT_TRUE(reached.ok());
    EXPECT_TRUE(*reached);
  }
  // At the deadline, a wait for what never comes is reached false.
  auto never = wait_for_target(crowded, target("Editor - App", {seg("Button", "Nowhere")}), true, secs(1));
  ASSERT_TRUE(never.ok());
  EXPECT_FALSE(*never);
}

// Every action asks one check before it acts: each kind of action against
// each state of its target, every cell either found ready or the exact
// error. The mouse's cell is the check and then its second look with the
// pointer at the point, right before the press. A cell that fails before
// the front is reached leaves the window where it was.
TEST_F(LookupTest, OneCheckDecidesWhetherAnActionCanReachItsTarget) {
  Node pane_node{kPane};
  pane_node.rect = Rect{290, 290, 330, 330};
  int pane = tree.add(win, pane_node);
  Node inner{kButton, "Inner"};
  inner.rect = Rect{300, 300, 320, 320};
  int in_pane = tree.add(pane, inner);
  // A sibling of the button, added after it and so lying over it where it
  // has a place.
  Node lid_node{kButton, "Lid"};
  lid_node.rect = Rect{};
  int lid = tree.add(win, lid_node);
  Node combo_node{kComboBox, "Colour"};
  combo_node.rect = Rect{150, 250, 250, 270};
  int combo = tree.add(win, combo_node);
  Node cover{kWindow, "Cover"};
  cover.rect = Rect{0, 0, 2000, 2000};
  cover.pid = 8;
  int other = tree.add(0, cover);
  // Top-level windows of the same program: a Find box over the button, and
  // the combo box's dropped list.
  Node find{kWindow, "Find"};
  find.rect = Rect{100, 200, 300, 300};
  int popup = tree.add(0, find);
  Node list_node{fake::kPane};
  list_node.rect = Rect{150, 270, 250, 370};
  list_node.owner = combo;
  int list = tree.add(0, list_node);
  // Open menus, windows of the desktop that the window system names the
  // program window of: the editor's own, and the other program's.
  Node menu_node{fake::kPane, "", "", "#32768"};
  menu_node.rect = Rect{100, 200, 400, 400};
  menu_node.popup_of = win;
  int menu = tree.add(0, menu_node);
  Node other_menu_node = menu_node;
  other_menu_node.pid = 8;
  other_menu_node.popup_of = other;
  int other_menu = tree.add(0, other_menu_node);
  FakeFront front;
  const ActionNeeds pattern{}, mouse{false, true, nullptr}, keys{true, false, nullptr},
      typing{true, false, "cannot type"}, value{false, false, "cannot set the value"};
  const std::string disabled = "this element is disabled",
                    window_off = "\"Editor - App\" is disabled",
                    read_only_typed = "cannot type: this element is read-only",
                    read_only_set = "cannot set the value: this element is read-only",
                    covered = "Button \"Save\" is covered by another window",
                    behind = "could not bring \"Editor - App\" to the front",
                    off_screen = "Button \"Save\" is outside every screen (at 120, 220)";
  const std::string hover = "disabled when the pointer arrives";
  struct State {
    std::string name;
    std::function<void()> set;
    // expected error for pattern, mouse, keys, typing, value ("" is ready)
    std::string errors[5];
    // the target, when not the Save button
    std::optional<Target> t = std::nullopt;
    int element = -2;
  };
  auto& save = tree.nodes[static_cast<size_t>(button)];
  const Target in_list = target("Editor - App", {}, Pt{100, 120});  // at 200, 320
  const std::vector<State> states = {
      {"open", [] {}, {"", "", "", "", ""}},
      {"disabled", [&] { save.input = InputState::disabled; },
       {disabled, disabled, disabled, disabled, disabled}},
      {"in a disabled pane", [&] { tree.nodes[static_cast<size_t>(pane)].input = InputState::disabled; },
       {disabled, disabled, disabled, disabled, disabled},
       target("Editor - App", {seg("Button", "Inner")}), in_pane},
      {"window disabled by its program",
       [&] { front.disabled = {static_cast<WindowHandle>(win)}; },
       {window_off, window_off, window_off, window_off, window_off}},
      {"read-only", [&] { save.input = InputState::read_only; },
       {"", "", "", read_only_typed, read_only_set}},
      {"covered", [&] { tree.cover = other; }, {"", covered, "", "", ""}},
      {"covered by a sibling", [&] { tree.nodes[static_cast<size_t>(lid)].rect = Rect{105, 205, 140, 240}; },
       {"", covered, "", "", ""}},
      {"covered by a pop-up of its own program", [&] { tree.cover = popup; }, {"", covered, "", "", ""}},
      {"a point on its own combo box's list", [&] { tree.cover = list; }, {"", "", "", "", ""}, in_list, -1},
      {"a point on its program's open menu", [&] { tree.cover = menu; }, {"", "", "", "", ""}, in_list, -1},
      {"covered by its program's open menu", [&] { tree.cover = menu; }, {"", covered, "", "", ""}},
      {"a point on another program's open menu", [&] { tree.cover = other_menu; },
       {"", "100, 120 \u00b7 \"Editor - App\" is covered by another window", "", "", ""}, in_list, -1},
      {"a point on another program's window", [&] { tree.cover = other; },
       {"", "100, 120 \u00b7 \"Editor - App\" is covered by another window", "", "", ""}, in_list, -1},
      {hover, [&] { front.on_pointer = [&] { save.input = InputState::disabled; }; },
       {"", disabled, "", "", ""}},
      {"off every screen", [&] { front.screen = Rect{0, 0, 100, 100}; }, {"", off_screen, "", "", ""}},
      {"kept behind", [&] { front.comes_to_front = false; }, {"", "", behind, behind, ""}},
  };
  const ActionNeeds needs[] = {pattern, mouse, keys, typing, value};
  for (const State& st : states) {
    for (int n = 0; n < 5; ++n) {
      SCOPED_TRACE(st.name + ", action " + std::to_string(n));
      save.input = InputState::open;
      tree.nodes[static_cast<size_t>(pane)].input = InputState::open;
      tree.nodes[static_cast<size_t>(lid)].rect = Rect{};
      front = FakeFront{};
      tree.cover = 0;
      st.set();
      Target t = st.t ? *st.t : target("Editor - App", {seg("Button", "Save")});
      auto f = find_actionable(lk, front, t, secs(0), needs[n]);
      Status done = f.ok() ? Status{} : Status(fail(f.error()));
      if (f.ok() && n == 1) done = still_reachable(lk, front, t, *f);
      const std::string& want = st.errors[n];
      EXPECT_EQ(done.ok() ? "" : done.error(), want);
      if (f.ok()) {
        EXPECT_EQ(FakeTree::id(f->element), st.element == -2 ? button : st.element);
      }
      // Only what passed every check before it comes to the front.
      const bool fronted = !front.log.empty();
      const bool passed_first = want.empty() || want == covered || want == behind ||
                                want.find("covered") != std::string::npos || st.name == hover;
      EXPECT_EQ(fronted, (n == 1 || n == 2 || n == 3) && passed_first);
    }
  }

  // Where nothing can be read at the point, the top-level window there
  // decides: the target's own passes, any other window covers it.
  tree.point_off = true;
  front = FakeFront{};
  tree.cover = 0;
  EXPECT_TRUE(find_actionable(lk, front, target("Editor - App", {seg("Button", "Save")}), secs(0), mouse).ok());
  tree.cover = popup;
  EXPECT_EQ(find_actionable(lk, front, target("Editor - App", {seg("Button", "Save")}), secs(0), mouse).error(),
            covered);
}

// A field that kept its text through "Ctrl+A Delete" is selected through
// the control and deleted, or else set empty; one that keeps its text
// still fails, and a field whose value cannot be read is left alone.
TEST_F(LookupTest, AClearedFieldIsEmptyOrTheClearingFails) {
  Node e{kEdit, "", "103"};
  int field = tree.add(win, e);
  Node& n = tree.nodes[static_cast<size_t>(field)];
  const Target t = target("Editor - App", {PathSeg{"Edit", "", "103", "", 0}});
  const Element el = FakeTree::ref(field);
  struct Case {
    std::string name;
    std::optional<std::string> value;
    bool selectable, settable, delete_works;
    std::string error;
    int deletes;
    std::vector<std::string> set;
  } cases[] = {
      {"emptied by the keys", "", true, true, true, "", 0, {}},
      {"no value to read", std::nullopt, true, true, true, "", 0, {}},
      {"selected and deleted", "old", true, true, true, "", 1, {}},
      {"no selection through the control", "old", false, true, true, "", 0, {""}},
      {"the delete left text", "old", true, true, false, "", 1, {""}},
      {"nothing empties it", "old", false, false, true, "could not clear Edit #103: it still holds text", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n.value = c.value;
    n.selectable = c.selectable;
    n.settable = c.settable;
    tree.set_values.clear();
    int deletes = 0;
    Status s = finish_clearing(tree, el, t, [&]() -> Status {
      ++deletes;
      if (c.delete_works) n.value = "";
      return {};
    });
    EXPECT_EQ(s.ok() ? "" : s.error(), c.error);
    EXPECT_EQ(deletes, c.deletes);
    EXPECT_EQ(tree.set_values, c.set);
  }
  // a failed delete is the outcome
  n.value = "old";
  n.selectable = true;
  EXPECT_EQ(finish_clearing(tree, el, t, [] { return Status(fail("typing stopped")); }).error(),
            "typing stopped");
  EXPECT_TRUE(finish_clearing(tree, nullptr, t, [] { return Status(fail("never")); }).ok());
}

}  // namespace
}  // namespace lookup_tests
}  // namespace kolvane
