// The Windows desktop's top-level windows for the window finder.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/window_find.h"

namespace kolvane {

// The progress overlay's window while it exists; set and cleared by the
// overlay thread, read by the window listing without a lock.
extern std::atomic<HWND> overlay_window_handle;

inline WindowHandle to_handle(HWND h) { return reinterpret_cast<WindowHandle>(h); }
inline HWND to_hwnd(WindowHandle h) { return reinterpret_cast<HWND>(h); }

// Stateless; safe on any thread.
class DesktopWindows : public WindowSystem {
 public:
  std::vector<WindowHandle> enum_windows() override;
  bool is_visible(WindowHandle h) override;
  bool is_cloaked(WindowHandle h) override;
  WindowHandle overlay_window() override;
  WindowHandle foreground_window() override;
  std::string window_title(WindowHandle h) override;
  std::string class_name(WindowHandle h) override;
  std::uint32_t process_id(WindowHandle h) override;
  std::string process_name(std::uint32_t pid) override;
  Rect window_rect(WindowHandle h) override;
  WindowHandle window_at_point(std::int32_t x, std::int32_t y) override;
  WindowHandle popup_owner(WindowHandle h) override;
  // FindWindowEx by the title, for a title of ASCII characters.
  bool each_titled(std::string_view title, const std::function<bool(WindowHandle)>& each) override;
};

DesktopWindows& desktop_windows();

// A test hook: whether the search by title takes FindWindowEx to find the
// Kelvin sign for k (none: ask the system, as in use).
void find_takes_kelvin_for_k_in_tests(std::optional<bool> takes);

// The window finder's operations with Windows handles.
std::vector<HWND> list_windows();
HWND find_window(const WinSel& sel);
std::string window_title(HWND h);
std::string process_name(DWORD pid);
Rect window_rect(HWND h);
HWND window_at_point(std::int32_t x, std::int32_t y);

// The window that a press at a screen point would go to, as Windows
// decides it: the topmost shown window there whose own hit test does not
// pass the press on (HTTRANSPARENT: group boxes, labels, a tab control
// away from its tabs), the press going on to the windows of the same
// thread below it. Across programs WindowFromPoint does not ask that hit
// test, so each window at the point is asked, a second at most; where one
// does not answer, WindowFromPoint's window is the answer. Null for none.
HWND window_taking_press(std::int32_t x, std::int32_t y);

// The top-level window whose open menu (a "#32768" pop-up) or drop-down
// list (a combo box's "ComboLBox" on the desktop) `h` is; null for every
// other window.
HWND popup_owner(HWND h);
bool is_menu_window(HWND h);
bool is_drop_down_list(HWND h);

// The combo box whose drop-down list `list` is, null when none answers.
HWND combo_of_list(HWND list);
WinSel winsel_for_window(HWND h);

}  // namespace kolvane
