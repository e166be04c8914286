#include "core/win/overlay.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace overlay_tests {
namespace {

// The messages of `message` waiting in this thread's queue for `hwnd`,
// taken out of it.
int take_waiting(HWND hwnd, UINT message) {
  int n = 0;
  MSG m;
  while (PeekMessageW(&m, hwnd, message, message, PM_REMOVE)) {
    ++n;
    DispatchMessageW(&m);
  }
  return n;
}

// A fast run changes the panel's state far more often than it can be
// painted: one repaint waits in the queue at a time, and it shows the
// latest state when it runs. Closing is never folded into it.
TEST(Overlay, ChangesWhileARepaintWaitsShareIt) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = overlay_wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KolvaneOverlayTest";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);
  OverlayHandle overlay;
  overlay.shared = std::make_shared<OverlayShared>();
  overlay.shared->hwnd.store(hwnd);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(overlay.shared.get()));

  for (int i = 0; i < 1000; ++i) post_to_overlay(overlay, kOverlayRepaint);
  EXPECT_EQ(take_waiting(hwnd, kOverlayRepaint), 1);
  // once the repaint has run, the next change posts again
  for (int i = 0; i < 10; ++i) post_to_overlay(overlay, kOverlayRepaint);
  EXPECT_EQ(take_waiting(hwnd, kOverlayRepaint), 1);

  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // closing goes by the queue alone, not the panel's handling
  post_to_overlay(overlay, kOverlayClose);
  post_to_overlay(overlay, kOverlayClose);
  MSG m;
  int closes = 0;
  while (PeekMessageW(&m, hwnd, kOverlayClose, kOverlayClose, PM_REMOVE)) ++closes;
  EXPECT_EQ(closes, 2);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace overlay_tests
}  // namespace kolvane
