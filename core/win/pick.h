// Pointing at things on the screen: the highlight frame (a click-through
// orange frame with a label band), the picker's low-level hooks that take
// the user's Ctrl+click (any click when picking a window) and Esc, and the
// top-level window under a point.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "core/os/handles_win.h"
#include "core/desktop/picker.h"
#include "core/engine/platform.h"

namespace kolvane {

inline constexpr wchar_t kHighlightClass[] = L"KolvaneHighlight";

struct HighlightWindow {
  std::string label;
  HWND hwnd = nullptr;
};

// Created hidden; the error is GetLastError's code.
std::optional<HighlightWindow> create_highlight(DWORD* error = nullptr);
// Places the frame around a screen rectangle and shows it without
// activating it.
void show_highlight(HighlightWindow& highlight, const Rect& rect, const std::string& label);
void hide_highlight(HighlightWindow& highlight);
DWORD destroy_window(HWND hwnd);
LRESULT CALLBACK highlight_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// This thread's picker state, filled by the hooks below while the thread
// dispatches messages.
PickerState& picker_state();
LRESULT CALLBACK pick_mouse_hook(int code, WPARAM message, LPARAM data);
LRESULT CALLBACK pick_keyboard_hook(int code, WPARAM message, LPARAM data);

// Resets the picker state and installs both hooks (mouse first); removes
// them when dropped. A failed installation keeps the system's error code.
class PickerHooks {
 public:
  explicit PickerHooks(bool window_mode);
  PickerHooks(const PickerHooks&) = delete;
  PickerHooks& operator=(const PickerHooks&) = delete;
  bool ok() const { return error_ == 0; }
  DWORD error() const { return error_; }

 private:
  // Removed in the opposite order: the keyboard hook first.
  UniqueHook mouse_;
  UniqueHook keyboard_;
  DWORD error_ = 0;
};

// The topmost listed window under the point that is not click-through, the
// runner's own or minimised.
std::optional<HWND> window_under_point(std::int32_t x, std::int32_t y);

}  // namespace kolvane
