// Finding top-level windows by a WinSel and describing a window as one.
//
// The matching rules are portable; what the desktop reports about its windows
// comes through WindowSystem, which the Windows listing implements and tests
// replace with a desktop of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/platform.h"
#include "core/script/target.h"

namespace kolvane {

// An opaque top-level window handle; 0 is no window.
using WindowHandle = std::uintptr_t;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Every top-level window in z-order, topmost first.
  virtual std::vector<WindowHandle> enum_windows() = 0;
  virtual bool is_visible(WindowHandle h) = 0;
  // False when the attribute cannot be read.
  virtual bool is_cloaked(WindowHandle h) = 0;
  // The runner's progress overlay, 0 while there is none.
  virtual WindowHandle overlay_window() = 0;
  virtual WindowHandle foreground_window() = 0;
  virtual std::string window_title(WindowHandle h) = 0;
  virtual std::string class_name(WindowHandle h) = 0;
  virtual std::uint32_t process_id(WindowHandle h) = 0;
  // The file name of the process's executable, "" when it cannot be read.
  virtual std::string process_name(std::uint32_t pid) = 0;
  virtual Rect window_rect(WindowHandle h) = 0;
  // The top-level window that a press at a screen point would reach, 0
  // for none.
  virtual WindowHandle window_at_point(std::int32_t x, std::int32_t y) = 0;
  // The top-level window whose open menu or drop-down list `h` is: those
  // pop-ups are windows of the desktop, but what a press on them does is
  // their program window's. 0 for every other window.
  virtual WindowHandle popup_owner(WindowHandle) { return 0; }
  // Hands `each`, in z-order, the top-level windows that the window system
  // itself finds by a title without wildcards: among them every window whose
  // title the wildcard rule finds equal to it, and perhaps a few others, so
  // that the finder need not read every window's title; it stops once `each`
  // answers false. False where the system cannot vouch for that, whatever
  // `each` was given meanwhile: the finder then reads the whole list.
  virtual bool each_titled(std::string_view, const std::function<bool(WindowHandle)>&) { return false; }
};

// The windows a script can see: visible, not cloaked, titled, never the
// overlay; in z-order.
std::vector<WindowHandle> list_windows(WindowSystem& ws);

// The first listed window the selector matches, or 0. An all-empty selector
// is the foreground window, whatever it is. A title without wildcards is
// looked for among the windows the system finds by it, where it can.
WindowHandle find_window(WindowSystem& ws, const WinSel& sel);

// The process pattern as matched: trimmed, and "{}.exe" when it has no dot.
std::string process_pattern(std::string_view pattern);

// The title pattern that lets the document part of "D - A" vary: "* - A".
std::string title_pattern_for(std::string_view title);

WinSel winsel_for_window(WindowSystem& ws, WindowHandle h);

}  // namespace kolvane
