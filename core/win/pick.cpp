/*
 * Draws a click-through frame over the desktop, feeds low-level mouse and keyboard events to the
 * picker's state, and finds the window at a point. The label and the picker state are thread-local
 * because window procedures and hooks get no context argument, so creating, showing, hooking and
 * reading belong on one thread that pumps messages. PickerHooks resets the state, the hooks then
 * update it, and picker_state hands it to the code that waits for a pick.
 */
#include "core/win/pick.h"

#include "core/win/gfx.h"
#include "core/win/window.h"

namespace kolvane {
namespace {

// The window procedure has no other way to reach the label.
thread_local std::string highlight_label;
thread_local PickerState picker;

}  // namespace

PickerState& picker_state() { return picker; }

std::optional<HighlightWindow> create_highlight(DWORD* error) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  if (!module) {
    if (error) *error = GetLastError();
    return std::nullopt;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = highlight_wnd_proc;
  wc.hInstance = module;
  wc.lpszClassName = kHighlightClass;
  // The result is not checked: a second call fails because the class exists, and the window is
  // then created from the earlier registration.
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST,
                              kHighlightClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, module, nullptr);
  if (!hwnd) {
    if (error) *error = GetLastError();
    return std::nullopt;
  }
  // Pixels of the key colour are not drawn, which leaves the middle of the frame see-through. A
  // layered window also stays invisible until its attributes are set.
  SetLayeredWindowAttributes(hwnd, kHighlightKey, 0, LWA_COLORKEY);
  return HighlightWindow{{}, hwnd};
}

void show_highlight(HighlightWindow& h, const Rect& rect, const std::string& label) {
  const UINT dpi = window_dpi(h.hwnd);
  if (label != h.label) {
    h.label = label;
    highlight_label = label;
  }
  std::optional<PixRect> work;
  RECT r{rect.left, rect.top, rect.right, rect.bottom};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info))
    work = PixRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  PixRect w = highlight_window_rect(dpi, {rect.left, rect.top, rect.right, rect.bottom}, !label.empty(), work);
  SetWindowPos(h.hwnd, HWND_TOPMOST, w.left, w.top, w.right - w.left, w.bottom - w.top,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // A new label may leave size and position unchanged, and Windows would then ask for no repaint
  // by itself.
  InvalidateRect(h.hwnd, nullptr, FALSE);
}

void hide_highlight(HighlightWindow& h) { ShowWindow(h.hwnd, SW_HIDE); }

DWORD destroy_window(HWND hwnd) { return DestroyWindow(hwnd) ? 0 : GetLastError(); }

LRESULT CALLBACK highlight_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_PAINT:
      paint_double_buffered(hwnd, [](GfxContext& ctx, PixSize client) {
        draw_ops(ctx, paint_highlight(client, ctx.scale, highlight_label, gdi_measure(ctx)));
      });
      return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Returning 1 swallows the event, so the program under the pointer never gets it. Negative codes
// must go on to the next hook unread.
LRESULT CALLBACK pick_mouse_hook(int code, WPARAM message, LPARAM data) {
  if (code >= 0) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    if (picker_mouse_event(picker, static_cast<std::uint32_t>(message), ctrl, m->pt.x, m->pt.y)) return 1;
  }
  return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK pick_keyboard_hook(int code, WPARAM message, LPARAM data) {
  if (code >= 0) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    if (picker_key_event(picker, static_cast<std::uint32_t>(message), k->vkCode)) return 1;
  }
  return CallNextHookEx(nullptr, code, message, data);
}

PickerHooks::PickerHooks(bool window_mode) {
  // Reset before the hooks exist, so that no event of this pick is lost and none of the last one
  // remains.
  picker = PickerState{};
  picker.window_mode = window_mode;
  HINSTANCE module = GetModuleHandleW(nullptr);
  mouse_.reset(SetWindowsHookExW(WH_MOUSE_LL, pick_mouse_hook, module, 0));
  if (!mouse_) {
    error_ = GetLastError();
    return;
  }
  keyboard_.reset(SetWindowsHookExW(WH_KEYBOARD_LL, pick_keyboard_hook, module, 0));
  // The mouse hook is already in place here and stays until this object is destroyed.
  if (!keyboard_) error_ = GetLastError();
}

std::optional<HWND> window_under_point(std::int32_t x, std::int32_t y) {
  const DWORD own = GetCurrentProcessId();
  for (HWND h : list_windows()) {
    if (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TRANSPARENT) continue;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == own || IsIconic(h)) continue;
    RECT r{};
    if (!GetWindowRect(h, &r)) continue;
    // The first match wins, which relies on list_windows going from front to back. Right and
    // bottom edges are outside: a window from 0 to 100 holds x = 99 but not x = 100.
    if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return h;
  }
  return std::nullopt;
}

}  // namespace kolvane
