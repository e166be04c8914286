// Input on the Windows desktop: the device that sends the portable event
// records with SendInput, bringing a window to the front, and moving the
// progress overlay out of the way of a click.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/desktop/input.h"
#include "core/desktop/lookup.h"

namespace kolvane {

// SendInput, SetCursorPos and the current keyboard layout; stateless, for
// the engine's thread (and any other that sends input).
InputDevice& desktop_input();

// The INPUT records of the events, as SendInput takes them.
std::vector<INPUT> to_input_records(const std::vector<InputEvent>& events);

// Restores a minimised window, then up to four ways of making it the
// foreground window; true when it ended up there (about 800 ms when not).
bool bring_to_front(HWND h);

// Moves the progress overlay (overlay_window_handle in core/win/window.h)
// when the point lies on it, so that a click meant for the window below
// reaches it: to the top of the work area, or back to the bottom when it
// already is in the upper half. Never fails.
void dodge_overlay(std::int32_t x, std::int32_t y);

// The front actions of focus_target on the real desktop.
class DesktopFront : public FrontActions {
 public:
  bool bring_to_front(WindowHandle h) override;
  bool is_minimised(WindowHandle h) override;
  void restore(WindowHandle h) override;
  bool is_enabled(WindowHandle h) override;
  bool on_a_screen(std::int32_t x, std::int32_t y) override;
  void dodge_overlay(std::int32_t x, std::int32_t y) override;
  void take_pending_input(WindowHandle h) override;
  Status left_click(std::int32_t x, std::int32_t y, const PressCheck& before_press) override;
};

}  // namespace kolvane
