/*
 * Runs WinPlatform against real windows and the real clipboard, and checks both the returned
 * results and what the window system then reports. The suite creates one frame with a button and a
 * list box on the test thread, and the tests share it along with one platform and one stop flag.
 * Since that thread owns the windows, posted messages reach them only when it pumps. A test may
 * move the frame, so later ones ask for its current position, and the test that closes it has to
 * run last.
 */
#include "core/win/win_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/win/clipboard.h"
#include "core/win/text.h"

namespace kolvane {
namespace win_platform_tests {
namespace {

// Dispatches this thread's messages for about ms milliseconds. Posted messages such as WM_CLOSE
// are handled only while a loop like this runs.
void pump(int ms = 50) {
  DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  MSG m;
  while (GetTickCount() < end) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    // Gives up the processor between rounds instead of spinning on an empty queue.
    Sleep(5);
  }
}

class WinPlatformTest : public ::testing::Test {
 protected:
  // Static because the suite setup fills these once for all tests; a window can be destroyed only
  // by the thread that created it, so setup and teardown share a thread.
  static inline HWND frame = nullptr, list = nullptr;
  static inline std::unique_ptr<WinPlatform> platform;
  static inline StopFlag stop;

  static void SetUpTestSuite() {
    // The platform gets a copy of this shared pointer, so a test that writes *stop changes the
    // very flag the platform's waits watch.
    stop = std::make_shared<std::atomic<bool>>(false);
    auto p = WinPlatform::create(stop);
    ASSERT_TRUE(p.ok()) << p.error();
    platform = std::move(*p);
    // WS_POPUP without a border or caption leaves the position and size as given: the frame starts
    // at (40, 40) and ends at (340, 240).
    frame = CreateWindowExW(0, L"STATIC", L"Platform test - Kolvane", WS_POPUP | WS_VISIBLE, 40,
                            40, 300, 200, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, L"BUTTON", L"Go", WS_CHILD | WS_VISIBLE, 5, 5, 80, 24, frame,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr);
    // At 60 pixels high the list cannot show its twelve items at once, which the scrolling checks
    // in ListItemsAreElements depend on.
    list = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 100, 5, 120, 60,
                           frame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(8)), nullptr, nullptr);
    for (const wchar_t* item : {L"Alpha", L"Beta", L"Gamma", L"Delta", L"Epsilon", L"Zeta", L"Eta",
                                L"Theta", L"Iota", L"Kappa", L"Lambda", L"Mu"})
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    pump();
  }
  static void TearDownTestSuite() {
    // The close test has normally destroyed the frame by now, hence the IsWindow check.
    if (frame && IsWindow(frame)) DestroyWindow(frame);
    platform.reset();
  }
  // WindowWaits leaves the flag set; without this reset the waits of later tests would end as
  // stopped.
  void TearDown() override { *stop = false; }

  static WinSel ours() { return WinSel{"Platform test - *", "", ""}; }
  static Timeout secs(double s) { return Timeout::from_seconds(s); }
};

TEST_F(WinPlatformTest, StartsOverTheWindowTreeUnderWine) {
  EXPECT_TRUE(platform->uia().window_tree);
}

TEST_F(WinPlatformTest, ClipboardSetThenGet) {
  ASSERT_TRUE(platform->clipboard_set("from the platform \xe2\x82\xac").ok());
  auto got = platform->clipboard_get();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "from the platform \xe2\x82\xac");
}

TEST_F(WinPlatformTest, MessageReturnsOnceTheBoxIsClosed) {
  // Atomic because the main thread reads it while the box is still open; result needs no such
  // care, as it is read only after join.
  std::atomic<bool> done{false};
  Status result;
  std::thread t([&] {
    result = platform->message("Kolvane message test", "Step done");
    done = true;
  });
  HWND box = nullptr;
  // Up to 500 tries 10 ms apart, so the box has about five seconds to appear.
  for (int i = 0; i < 500 && !box; ++i) {
    box = FindWindowW(L"#32770", L"Kolvane message test");
    if (!box) Sleep(10);
  }
  ASSERT_NE(box, nullptr);
  // The box is up but message() has not returned, which shows that it blocks until the user
  // answers.
  EXPECT_FALSE(done.load());
  SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(result.ok());
}

TEST_F(WinPlatformTest, WindowWaits) {
  WinSel nowhere{"Nowhere at all", "", ""};
  struct Case {
    WinSel sel;
    bool appear;
    bool reached;
  } cases[] = {
      {ours(), true, true},
      {ours(), false, false},
      {nowhere, false, true},
      {nowhere, true, false},
  };
  // With a timeout of 0 s the condition is still checked once, so a state that already holds gives
  // true, and one that does not gives false without an error.
  for (const Case& c : cases) {
    auto r = platform->window_wait(c.sel, c.appear, secs(0));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.reached) << c.sel.title << " " << c.appear;
  }
  // Unlike window_wait, an action on a window that is not found returns an error.
  auto missing = platform->window_close(nowhere, secs(0));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "window \"Nowhere at all\" not found within 0 s");

  *stop = true;
  // The flag is already set, so the wait ends with "stopped" instead of using its five seconds.
  auto stopped = platform->window_wait(nowhere, true, secs(5));
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "stopped");
}

TEST_F(WinPlatformTest, WindowMoveKeepsOrTakesTheSize) {
  auto rect_of = [] {
    RECT r{};
    GetWindowRect(frame, &r);
    return Rect{r.left, r.top, r.right, r.bottom};
  };
  ASSERT_TRUE(platform->window_move(ours(), Rect{50, 60, 350, 260}, secs(1)).ok());
  EXPECT_EQ(rect_of(), (Rect{50, 60, 350, 260}));
  // No width: moved only.
  ASSERT_TRUE(platform->window_move(ours(), Rect{70, 80, 0, 0}, secs(1)).ok());
  // The size stays 300 by 200, so the right edge is 70 + 300 and the bottom 80 + 200.
  EXPECT_EQ(rect_of(), (Rect{70, 80, 370, 280}));
  // A width without a height keeps the current frame size.
  ASSERT_TRUE(platform->window_move(ours(), Rect{10, 20, 500, 20}, secs(1)).ok());
  // The rectangle asks for a width of 490 and a height of 0; the 490 is dropped too, and the frame
  // stays 300 by 200.
  EXPECT_EQ(rect_of(), (Rect{10, 20, 310, 220}));
  // Restoring a window that is neither maximized nor minimized must leave its rectangle alone.
  ASSERT_TRUE(platform->window_state(ours(), WindowState::restore, secs(1)).ok());
  EXPECT_EQ(rect_of(), (Rect{10, 20, 310, 220}));
}

TEST_F(WinPlatformTest, UiWaitResolvesTheTarget) {
  Target t;
  t.window = ours();
  t.path = {PathSeg{"Button", "Go", "", "", 0}};
  auto r = platform->ui_wait(t, true, secs(0));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(*r);
  t.path[0].name = "Stop";
  r = platform->ui_wait(t, false, secs(0));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  // A missing window counts as a missing target, so waiting for it to disappear succeeds.
  t.window.title = "Nowhere at all";
  r = platform->ui_wait(t, false, secs(0));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
}

TEST_F(WinPlatformTest, LaunchOfWhatCannotStartFallsBackToTheShell) {
  // The direct start fails first, and the error returned is the one from shell_open. Only its
  // beginning is compared, since the rest is the reason that follows.
  Status s = platform->launch("C:\\nowhere\\missing.exe", "a b", "", std::nullopt, false, secs(0));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("cannot open \"C:\\nowhere\\missing.exe\": ", 0), 0u) << s.error();
}

TEST_F(WinPlatformTest, ReadsOfWindowsAndMissingElements) {
  Target t;
  t.window = ours();
  // With no path the target is the window itself, so the read returns its title.
  auto title = platform->ui_read(t, "text", secs(0));
  ASSERT_TRUE(title.ok()) << title.error();
  EXPECT_EQ(*title, "Platform test - Kolvane");

  // a path that finds nothing is an error even with a point, never the title
  t.path = {PathSeg{"Button", "Nowhere", "", "", 0}};
  t.point = Pt{3, 3};
  auto missing = platform->ui_read(t, "text", secs(0));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Button \"Nowhere\" not found within 0 s");

  // the mouse actions still act at the recorded point
  auto f = platform->find_element(t, secs(0));
  // The default purpose, FindFor::action, allows the point fallback that ui_read rules out. The
  // point counts from the window's corner: with the frame at (10, 20), {3, 3} becomes (13, 23).
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->element, nullptr);
  RECT r{};
  GetWindowRect(frame, &r);
  EXPECT_EQ(f->point, (Pt{r.left + 3, r.top + 3}));
}

TEST_F(WinPlatformTest, ListItemsAreElements) {
  Target t;
  t.window = ours();
  t.path = {PathSeg{"List", "", "", "", 0}, PathSeg{"ListItem", "Gamma", "", "", 0}};
  auto f = platform->find_element(t, secs(0));
  ASSERT_TRUE(f.ok()) << f.error();
  ASSERT_NE(f->element, nullptr);
  ElementTree& tree = *platform->uia().tree;
  EXPECT_EQ(tree.name(f->element), "Gamma");
  EXPECT_EQ(control_type_name(tree.control_type(f->element)), "ListItem");
  RECT item{};
  // Gamma is the third item, index 2. The list box answers in its own client coordinates, so the
  // corner is converted before it is compared with the element's screen rectangle.
  SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
  POINT tl{item.left, item.top};
  ClientToScreen(list, &tl);
  Rect er = tree.rect(f->element);
  EXPECT_EQ(er.top, tl.y);
  EXPECT_EQ(er.bottom - er.top, item.bottom - item.top);
  auto invoked = tree.invoke(f->element);
  ASSERT_TRUE(invoked.ok());
  EXPECT_TRUE(*invoked);
  // Invoking a list item selects it in the real control.
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);

  // an item below the visible rows is off-screen until scrolled to
  t.path[1].name = "Mu";
  auto low = platform->find_element(t, secs(0));
  ASSERT_TRUE(low.ok()) << low.error();
  // Finding the item scrolled the list, so its first visible row is no longer row 0.
  EXPECT_GT(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(tree.offscreen(low->element), std::optional<bool>(false));
  SendMessageW(list, LB_SETTOPINDEX, 0, 0);
  // The same element now reports off-screen, so the state is read from the list at each call and
  // not kept from the lookup.
  EXPECT_EQ(tree.offscreen(low->element), std::optional<bool>(true));

  // a list's items are its children, and their parent is the list
  Target whole;
  whole.window = ours();
  whole.path = {PathSeg{"List", "", "", "", 0}};
  auto l = platform->find_element(whole, secs(0));
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(child_elements(tree, l->element).size(), 12u);
  // The two elements come from separate lookups, so they are compared through the tree and not by
  // handle.
  EXPECT_TRUE(tree.same(tree.parent(f->element), l->element));
}

TEST_F(WinPlatformTest, ClipboardPutBackAfterAPaste) {
  UINT private_format = RegisterClipboardFormatW(L"Kolvane Test Picture");
  // The explicit length keeps the zero byte in the middle, where a plain C string would end. It is
  // 2 + 7 + 1 + 4 bytes plus the literal's closing zero.
  const std::string bytes("\x01\x02picture\x00" "data", 15);  // "\x00d" would be one escape
  auto put_private = [&] {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);
    // Once this succeeds the system owns the memory, so it is not freed here.
    SetClipboardData(private_format, mem);
    CloseClipboard();
  };
  auto private_back = [&] {
    std::string got;
    if (!OpenClipboard(nullptr)) return got;
    if (HANDLE h = GetClipboardData(private_format)) {
      // The length comes from bytes because a global block may be larger than what was asked for.
      // The copy is made before CloseClipboard, as the handle belongs to the clipboard.
      got.assign(static_cast<const char*>(GlobalLock(h)), bytes.size());
      GlobalUnlock(h);
    }
    CloseClipboard();
    return got;
  };

  // something that is not text comes back, and no empty text takes its place
  put_private();
  auto saved = clipboard_save();
  ASSERT_TRUE(saved.ok()) << saved.error();
  ASSERT_TRUE(clipboard_set_text("pasted").ok());
  ASSERT_TRUE(saved->restore().ok());
  EXPECT_EQ(private_back(), bytes);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));

  // text comes back as text
  ASSERT_TRUE(clipboard_set_text("earlier").ok());
  saved = clipboard_save();
  ASSERT_TRUE(saved.ok());
  ASSERT_TRUE(clipboard_set_text("pasted").ok());
  ASSERT_TRUE(saved->restore().ok());
  EXPECT_EQ(*clipboard_get_text(), "earlier");

  // an empty clipboard is empty again
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  saved = clipboard_save();
  ASSERT_TRUE(saved.ok());
  ASSERT_TRUE(clipboard_set_text("pasted").ok());
  ASSERT_TRUE(saved->restore().ok());
  // Counting formats tells an empty clipboard from one that holds an empty text.
  EXPECT_EQ(CountClipboardFormats(), 0);
}

TEST_F(WinPlatformTest, ScreenshotIntoAMissingFolder) {
  Status s = platform->screenshot("C:\\nowhere-at-all\\shot.png", std::nullopt, secs(0));
  ASSERT_FALSE(s.ok());
  // The capture and the PNG encoding come first; only the write fails, and its error is passed on
  // behind the path.
  EXPECT_EQ(s.error(), "cannot write C:\\nowhere-at-all\\shot.png: " + os_error_text(ERROR_PATH_NOT_FOUND));
}

// Last: it closes the suite's window.
TEST_F(WinPlatformTest, WindowCloseAsksTheWindowToClose) {
  ASSERT_TRUE(platform->window_close(ours(), secs(1)).ok());
  // window_close only posts WM_CLOSE, and its short sleep does not pump; the frame is destroyed
  // when this thread dispatches the message.
  pump();
  EXPECT_FALSE(IsWindow(frame));
}

}  // namespace
}  // namespace win_platform_tests
}  // namespace kolvane
