/*
 * Checks the desktop window functions and the window-based element tree against real windows that
 * the test process makes itself. One suite-wide set of top-level windows and child controls is
 * shared by the tests, so a test that changes a control's state leaves it changed for those after
 * it. The windows belong to the test's own thread: posted messages take effect only when pump()
 * runs. Searches are compared with a plain walk of the listing, and element actions with what the
 * controls themselves report.
 */
#include "core/win/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/wildcard.h"
#include "core/win/uia.h"
#include "core/win/text.h"

namespace kolvane {
namespace window_tests {
namespace {

// Presses of the button with id 10, counted by frame_proc. A test sets it to zero before it
// clicks.
int g_clicks = 0;

// Only id 10 counts: the check box (id 11) sends BN_CLICKED to the same frame and must not disturb
// the number.
LRESULT CALLBACK frame_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED && LOWORD(wp) == 10) ++g_clicks;
  return DefWindowProcW(h, msg, wp, lp);
}

// Dispatches this thread's messages for about `ms` milliseconds. It keeps polling after the queue
// is empty, so that messages posted a little later are handled too.
void pump(int ms = 50) {
  DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  MSG m;
  while (GetTickCount() < end) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    Sleep(5);
  }
}

// A window of this test's own, with a few standard controls.
class TestWindows : public ::testing::Test {
 protected:
  // Made once for the suite: each window costs Wine seconds without a
  // window manager.
  static inline HWND frame = nullptr, hidden = nullptr, untitled = nullptr;
  // Children of `frame`, destroyed along with it, so the teardown does not name them.
  static inline HWND button = nullptr, check = nullptr, edit = nullptr, label = nullptr,
                     combo = nullptr;

  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = frame_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KolvaneTestFrame";
    RegisterClassW(&wc);
    frame = make(L"notes \x65E5.txt - Kolvane Test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80);
    hidden = make(L"hidden - Kolvane Test", WS_OVERLAPPEDWINDOW, 100, 80);
    // The frame spans x from 100 to 500, so a window at 600 does not cover the controls that are
    // looked up by screen point.
    untitled = make(L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 80);
    // For a child window the menu argument carries the control id, which the element tree gives
    // back as the automation id.
    auto child = [](const wchar_t* cls, const wchar_t* text, DWORD style, int y, int id) {
      return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, y, 150, 24, frame,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    };
    button = child(L"BUTTON", L"Press", BS_PUSHBUTTON, 10, 10);
    check = child(L"BUTTON", L"Remember", BS_AUTOCHECKBOX, 40, 11);
    edit = child(L"EDIT", L"hello", ES_AUTOHSCROLL, 70, 12);
    // Id 0 reads as no automation id, so the label can be found by type or name only.
    label = child(L"STATIC", L"Name:", 0, 100, 0);
    // The height of 120 includes the room for the opened list, not just the closed box.
    combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 200, 10, 150,
                            120, frame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(13)), nullptr, nullptr);
    for (const wchar_t* item : {L"Red", L"Green", L"Blue"})
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    pump();
  }
  static void TearDownTestSuite() {
    for (HWND h : {frame, hidden, untitled})
      if (h) DestroyWindow(h);
    pump(10);
  }
  // Runs even after a failed assertion: a handle left set to `frame` would keep the frame out of
  // the listing in later tests.
  void TearDown() override { overlay_window_handle = nullptr; }
  static HWND make(const wchar_t* title, DWORD style, int x, int y) {
    return CreateWindowExW(0, L"KolvaneTestFrame", title, style, x, y, 400, 300, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }
  static bool listed(HWND h) {
    for (HWND w : list_windows())
      if (w == h) return true;
    return false;
  }
};

TEST_F(TestWindows, ListingKeepsOnlyVisibleTitledWindowsButTheOverlay) {
  EXPECT_TRUE(listed(frame));
  EXPECT_FALSE(listed(hidden));
  EXPECT_FALSE(listed(untitled));
  overlay_window_handle = frame;
  EXPECT_FALSE(listed(frame));
}

TEST_F(TestWindows, FindsByTitleClassAndProcess) {
  // The rows cover wildcards, differences in letter case, a process name without its ".exe" and
  // one with spaces around it.
  const WinSel found[] = {
      {"notes*.txt - Kolvane Test", "", ""},
      {"* - kolvane test", "", ""},
      {"", "", "KolvaneTestFrame"},
      {"* - Kolvane Test", "WIN_TESTS", ""},
      {"* - Kolvane Test", " win_tests.exe ", "kolvane*"},
  };
  for (const WinSel& s : found) EXPECT_EQ(find_window(s), frame) << s.title << "|" << s.process;
  // This exact title belongs to a real window that FindWindowEx can find, so the candidate must
  // still be turned down for being hidden.
  EXPECT_EQ(find_window(WinSel{"hidden - Kolvane Test", "", ""}), nullptr);
  EXPECT_EQ(find_window(WinSel{"* - Kolvane Test", "other", ""}), nullptr);
}

// The first window of the whole list that the selector's patterns match:
// the rule that a search narrowed by the title must agree with.
HWND first_listed_match(const WinSel& sel) {
  // The listing order decides between several matches. An empty class or process places no
  // condition, while the title pattern is always applied.
  for (HWND h : list_windows()) {
    if (!wildcard_match(sel.title, window_title(h))) continue;
    wchar_t cls[256];
    const int n = GetClassNameW(h, cls, 256);
    if (!sel.class_.empty() && !wildcard_match(sel.class_, narrow(std::wstring_view(cls, n > 0 ? n : 0)))) continue;
    if (!sel.process.empty()) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (!wildcard_match(process_pattern(sel.process), process_name(pid))) continue;
    }
    return h;
  }
  return nullptr;
}

TEST_F(TestWindows, AnExactTitleFindsWhatTheWholeListFinds) {
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  const std::string nid = narrow(id);
  // Each shown window comes above those before it.
  HWND plain = make((L"Case probe " + id).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 100);
  // Made without WS_VISIBLE and equal to `plain` but for letter case: a candidate of the title
  // search that find_window must pass over.
  HWND hidden_twin = make((L"CASE PROBE " + id).c_str(), WS_OVERLAPPEDWINDOW, 160, 100);
  // Contains the probe title as its beginning, which shows that whole titles are compared and not
  // prefixes.
  HWND longer = make((L"case probe " + id + L" longer").c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 180, 100);
  // The Kelvin sign lower-cases to "k": the wildcard rule finds this one by
  // a title with a k.
  HWND kelvin = make((L"\x212A" L" case probe " + id).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 140, 100);
  pump();
  auto titled = [](const std::string& title, std::vector<HWND>& got) {
    // Answering true asks for the next window, so `got` collects the whole chain instead of
    // stopping at the first.
    return desktop_windows().each_titled(title, [&](WindowHandle h) {
      got.push_back(to_hwnd(h));
      return true;
    });
  };

  // The system's own search gives every window of that title, hidden ones
  // too, in z-order, and no other.
  std::vector<HWND> bearing;
  // EnumWindows supplies the expected z-order, and the vector comparison below checks order as
  // well as membership.
  for (WindowHandle h : desktop_windows().enum_windows())
    if (to_hwnd(h) == plain || to_hwnd(h) == hidden_twin) bearing.push_back(to_hwnd(h));
  std::vector<HWND> got;
  ASSERT_TRUE(titled("case Probe " + nid, got));
  EXPECT_EQ(got, bearing);
  EXPECT_EQ(bearing.size(), 2u);
  // Not ASCII: the list is read.
  got.clear();
  // The bytes E2 84 AA are U+212A in UTF-8. The first is above 0x7F, so each_titled declines
  // before any search.
  EXPECT_FALSE(titled("\xe2\x84\xaa" " case probe " + nid, got));
  // A title with a k is narrowed only where the system takes the sign for
  // k, and then the sign's window is among those it gives.
  got.clear();
  // Either answer is allowed, as it depends on the system's case table; only a completed search
  // has its result checked.
  if (titled("k case probe " + nid, got)) {
    EXPECT_EQ(got, std::vector<HWND>{kelvin});
  }
  find_takes_kelvin_for_k_in_tests(false);
  EXPECT_FALSE(titled("k case probe " + nid, got));

  // First with the sign refused, then with the system asked. Only the row with a plain "K" changes
  // its route, since "case probe" and the digits hold no k; the windows found must be the same.
  for (std::optional<bool> takes : {std::optional<bool>(false), std::optional<bool>()}) {
    find_takes_kelvin_for_k_in_tests(takes);
    const std::pair<WinSel, HWND> cases[] = {
        {{"case probe " + nid, "", ""}, plain},
        {{"CASE PROBE " + nid, "win_tests", "KolvaneTestFrame"}, plain},
        {{"case probe " + nid + " longer", "", ""}, longer},
        {{"K case probe " + nid, "", ""}, kelvin},
        {{"\xe2\x84\xaa" " case probe " + nid, "", ""}, kelvin},
        {{"case probe " + nid, "other", ""}, nullptr},
        {{"case probe", "", ""}, nullptr},
    };
    for (const auto& [sel, expect] : cases) {
      EXPECT_EQ(find_window(sel), expect) << sel.title << "|" << sel.process;
      EXPECT_EQ(find_window(sel), first_listed_match(sel)) << sel.title << "|" << sel.process;
    }
  }
  // Two shown windows that bear the title: the one above; once it goes, the
  // other.
  find_takes_kelvin_for_k_in_tests(std::nullopt);
  const WinSel sel{"case probe " + nid, "", ""};
  // SW_SHOWNA shows the window without activating it. Which twin then lies on top is not assumed,
  // so either is accepted as long as the listing agrees.
  ShowWindow(hidden_twin, SW_SHOWNA);
  pump(10);
  HWND first = find_window(sel);
  EXPECT_TRUE(first == plain || first == hidden_twin);
  EXPECT_EQ(first, first_listed_match(sel));
  DestroyWindow(first);
  pump(10);
  EXPECT_EQ(find_window(sel), first == plain ? hidden_twin : plain);
  // One of the twins was destroyed above, hence the IsWindow check.
  for (HWND h : {plain, hidden_twin, longer, kelvin})
    if (IsWindow(h)) DestroyWindow(h);
  pump(10);
}

TEST_F(TestWindows, Descriptions) {
  EXPECT_EQ(window_title(frame), "notes \xe6\x97\xa5.txt - Kolvane Test");
  EXPECT_EQ(window_title(untitled), "");
  EXPECT_EQ(process_name(GetCurrentProcessId()), "win_tests.exe");
  // A process id that cannot be opened gives an empty name, not an error.
  EXPECT_EQ(process_name(0xFFFFFFF0u), "");
  RECT r{};
  GetWindowRect(frame, &r);
  EXPECT_EQ(window_rect(frame), (Rect{r.left, r.top, r.right, r.bottom}));
  EXPECT_EQ(window_rect(nullptr), Rect{});
  RECT b{};
  GetWindowRect(button, &b);
  // The button is what lies at its centre, but window_at_point climbs to the root window and so
  // answers the frame.
  EXPECT_EQ(window_at_point((b.left + b.right) / 2, (b.top + b.bottom) / 2), frame);
  WinSel s = winsel_for_window(frame);
  EXPECT_EQ(s.title, "* - Kolvane Test");
  EXPECT_EQ(s.process, "win_tests.exe");
  EXPECT_EQ(s.class_, "");
}

TEST_F(TestWindows, WindowTreeStandsInForUiAutomation) {
  auto ctx = uia_init();
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  // The expectations below hold for the window tree only, so the test stops here if UI Automation
  // itself was created.
  ASSERT_TRUE(ctx->window_tree);
  ElementTree& tree = *ctx->tree;

  Target t;
  t.window.title = "* - Kolvane Test";
  // Types and names match in any letter case, and "Name?" matches "Name:" by its wildcard. The
  // edit field has no name, because its text is its value, so it is described by its id as "Edit
  // #12".
  struct Case {
    PathSeg seg;
    HWND expect;
    const char* describe;
  } cases[] = {
      {{"button", "press", "", "", 0}, button, "Button \"Press\""},
      {{"CheckBox", "", "11", "", 0}, check, "CheckBox \"Remember\""},
      {{"Edit", "", "", "", 0}, edit, "Edit #12"},
      {{"Text", "Name?", "", "", 0}, label, "Text \"Name:\""},
  };
  for (const Case& c : cases) {
    t.path = {c.seg};
    auto r = resolve_target(*ctx, t);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->kind, Resolution::Kind::ElementFound) << c.describe;
    EXPECT_EQ(to_hwnd(tree.native_window(r->element)), c.expect);
    EXPECT_EQ(describe_element(*ctx, r->element), c.describe);
    EXPECT_TRUE(element_is_own_process(*ctx, r->element));
  }

  t.path = {{"Edit", "", "12", "", 0}};
  Element e = resolve_target(*ctx, t)->element;
  EXPECT_EQ(tree.name(e), "");
  EXPECT_EQ(element_value(tree, e), "hello");
  EXPECT_EQ(read_element_text(tree, e, "text"), "hello");
  ASSERT_TRUE(tree.set_value(e, "new \xe2\x82\xac").value());
  EXPECT_EQ(element_value(tree, e), "new \xe2\x82\xac");

  // The window itself is a Window element; buttons invoke, labels do not.
  EXPECT_EQ(control_type_name(tree.control_type(tree.from_window(to_handle(frame)).value())),
            "Window");
  t.path = {{"Button", "Press", "", "", 0}};
  Element b = resolve_target(*ctx, t)->element;
  g_clicks = 0;
  ASSERT_TRUE(tree.invoke(b).value());
  // invoke() posts BM_CLICK and returns at once; the click is counted only after this thread has
  // dispatched it.
  pump();
  EXPECT_EQ(g_clicks, 1);
  t.path = {{"CheckBox", "", "", "", 0}};
  ASSERT_TRUE(tree.invoke(resolve_target(*ctx, t)->element).value());
  pump();
  // An auto check box flips its own state when clicked, from unchecked to checked here.
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  t.path = {{"Text", "", "", "", 0}};
  // The call succeeds and holds false: the label does not support the action, which is different
  // from an action that failed.
  EXPECT_FALSE(tree.invoke(resolve_target(*ctx, t)->element).value());

  // A combo box is found by its type, and so recorded; its open list is a
  // window of the desktop that belongs to it.
  t.path = {{"ComboBox", "", "", "", 0}};
  auto found = resolve_target(*ctx, t);
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->kind, Resolution::Kind::ElementFound);
  EXPECT_EQ(to_hwnd(tree.native_window(found->element)), combo);
  Target recorded = target_from_element(*ctx, found->element, std::nullopt);
  ASSERT_EQ(recorded.path.size(), 1u);
  EXPECT_EQ(recorded.path[0].type, "ComboBox");
  EXPECT_EQ(recorded.path[0].aid, "13");
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  pump();
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  RECT lr{};
  GetWindowRect(info.hwndList, &lr);
  // The open list has the class "ComboLBox", not "ListBox", so the tree answers with the list
  // window itself. An item would have 0 as its native window.
  Element on_list = tree.from_point((lr.left + lr.right) / 2, (lr.top + lr.bottom) / 2);
  ASSERT_NE(on_list, nullptr);
  EXPECT_EQ(to_hwnd(tree.native_window(on_list)), info.hwndList);
  EXPECT_TRUE(tree.same(tree.owner(on_list), found->element));
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  pump();
  // The combo box is not a drop-down list window itself, so it has no owner.
  EXPECT_EQ(tree.owner(found->element), nullptr);

  // A target built from an element resolves back to it.
  RECT r{};
  GetWindowRect(frame, &r);
  // The point goes in as screen pixels and is kept relative to the window's corner: left + 30 and
  // top + 40 become 30 and 40.
  Target built = target_from_element(*ctx, b, Pt{r.left + 30, r.top + 40});
  EXPECT_EQ(built.window.title, "* - Kolvane Test");
  ASSERT_EQ(built.path.size(), 1u);
  EXPECT_EQ(built.path[0].type, "Button");
  EXPECT_EQ(built.path[0].name, "Press");
  ASSERT_TRUE(built.point);
  EXPECT_EQ(built.point->x, 30);
  EXPECT_EQ(built.point->y, 40);
  auto again = resolve_target(*ctx, built);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(tree.same(again->element, b));
}

}  // namespace
}  // namespace window_tests
}  // namespace kolvane
