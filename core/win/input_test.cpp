#include "core/win/input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/win/window.h"

namespace kolvane {
namespace input_tests {
namespace {

RECT rect_of(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// Waits, dispatching messages, until the window's rectangle satisfies the
// condition; its last rectangle either way.
template <class Condition>
RECT wait_for_rect(HWND h, Condition ok) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  RECT r = rect_of(h);
  while (!ok(r) && std::chrono::steady_clock::now() < until) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r = rect_of(h);
  }
  return r;
}

// A stand-in for the progress overlay: a topmost tool window at the bottom
// right of the work area, 20 px from its edges.
class DodgeOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    panel = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"panel",
                            WS_POPUP | WS_VISIBLE, work.right - 20 - 340, work.bottom - 20 - 136, 340, 136,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(panel, nullptr);
    overlay_window_handle = panel;
  }
  void TearDown() override {
    overlay_window_handle = nullptr;
    if (panel) DestroyWindow(panel);
  }
  RECT work{};
  HWND panel = nullptr;
};

TEST_F(DodgeOverlay, AClickOnThePanelSendsItUpThenBackDown) {
  const RECT at_bottom = rect_of(panel);
  ASSERT_EQ(at_bottom.top, work.bottom - 156);

  dodge_overlay(at_bottom.left + 10, at_bottom.top + 10);
  RECT r = wait_for_rect(panel, [&](const RECT& now) { return now.top != at_bottom.top; });
  EXPECT_EQ(r.top, work.top + 20);
  EXPECT_EQ(r.left, at_bottom.left);
  EXPECT_EQ(r.right - r.left, 340);
  EXPECT_EQ(r.bottom - r.top, 136);
  EXPECT_NE(GetWindowLongW(panel, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  // In the upper half, a click on it sends it back to the bottom.
  dodge_overlay(r.right - 1, r.bottom - 1);
  r = wait_for_rect(panel, [&](const RECT& now) { return now.top != work.top + 20; });
  EXPECT_EQ(r.top, work.bottom - 156);
  EXPECT_EQ(r.left, at_bottom.left);
}

TEST_F(DodgeOverlay, APointBesideThePanelOrNoPanelChangesNothing) {
  const RECT before = rect_of(panel);
  // Right and bottom edges are outside the panel.
  dodge_overlay(before.right, before.top + 10);
  dodge_overlay(before.left + 10, before.bottom);
  dodge_overlay(before.left - 1, before.top);
  overlay_window_handle = nullptr;
  dodge_overlay(before.left + 10, before.top + 10);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  const RECT after = rect_of(panel);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}

}  // namespace
}  // namespace input_tests
}  // namespace kolvane
