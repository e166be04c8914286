#include "core/win/win_platform.h"

#include <gtest/gtest.h>

#include <thread>

namespace kolvane {
namespace {

void pump(int ms = 50) {
  DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  MSG m;
  while (GetTickCount() < end) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(5);
  }
}

class WinPlatformTest : public ::testing::Test {
 protected:
  static inline HWND frame = nullptr;
  static inline std::unique_ptr<WinPlatform> platform;
  static inline StopFlag stop;

  static void SetUpTestSuite() {
    stop = std::make_shared<std::atomic<bool>>(false);
    auto p = WinPlatform::create(stop);
    ASSERT_TRUE(p.ok()) << p.error();
    platform = std::move(*p);
    frame = CreateWindowExW(0, L"STATIC", L"Platform test - Kolvane", WS_POPUP | WS_VISIBLE, 40,
                            40, 300, 200, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, L"BUTTON", L"Go", WS_CHILD | WS_VISIBLE, 5, 5, 80, 24, frame,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr);
    pump();
  }
  static void TearDownTestSuite() {
    if (frame && IsWindow(frame)) DestroyWindow(frame);
    platform.reset();
  }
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
  std::atomic<bool> done{false};
  Status result;
  std::thread t([&] {
    result = platform->message("Kolvane message test", "Step done");
    done = true;
  });
  HWND box = nullptr;
  for (int i = 0; i < 500 && !box; ++i) {
    box = FindWindowW(L"#32770", L"Kolvane message test");
    if (!box) Sleep(10);
  }
  ASSERT_NE(box, nullptr);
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
  for (const Case& c : cases) {
    auto r = platform->window_wait(c.sel, c.appear, secs(0));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.reached) << c.sel.title << " " << c.appear;
  }
  auto missing = platform->window_close(nowhere, secs(0));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "window \"Nowhere at all\" not found within 0 s");

  *stop = true;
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
  EXPECT_EQ(rect_of(), (Rect{70, 80, 370, 280}));
  // A width without a height keeps the current frame size.
  ASSERT_TRUE(platform->window_move(ours(), Rect{10, 20, 500, 20}, secs(1)).ok());
  EXPECT_EQ(rect_of(), (Rect{10, 20, 310, 220}));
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
  t.window.title = "Nowhere at all";
  r = platform->ui_wait(t, false, secs(0));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
}

TEST_F(WinPlatformTest, OperationsNotBuiltYetSaySo) {
  Status s = platform->launch("notepad.exe", "", "", std::nullopt, false, secs(0));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "the desktop operation launch is not available in this build");
}

// Last: it closes the suite's window.
TEST_F(WinPlatformTest, WindowCloseAsksTheWindowToClose) {
  ASSERT_TRUE(platform->window_close(ours(), secs(1)).ok());
  pump();
  EXPECT_FALSE(IsWindow(frame));
}

}  // namespace
}  // namespace kolvane
