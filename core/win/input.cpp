#include "core/win/input.h"

#include "core/desktop/overlay_layout.h"
#include "core/win/gfx.h"
#include "core/win/window.h"

namespace kolvane {
namespace {

class LayoutNow : public KeyboardLayout {
 public:
  std::uint16_t scan_code(std::uint16_t vk) override {
    return static_cast<std::uint16_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  }
  std::optional<std::uint16_t> key_for_char(char32_t c) override {
    if (c > 0xFFFF) return std::nullopt;
    SHORT k = VkKeyScanW(static_cast<WCHAR>(c));
    if ((k & 0xFF) == 0xFF && ((k >> 8) & 0xFF) == 0xFF) return std::nullopt;
    return static_cast<std::uint16_t>(k);
  }
};

class SendInputDevice : public InputDevice {
 public:
  KeyboardLayout& layout() override { return layout_; }
  Status send(const std::vector<InputEvent>& events) override {
    if (events.empty()) return {};
    std::vector<INPUT> records = to_input_records(events);
    UINT n = SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT));
    if (n != records.size()) return fail(kBlockedInput);
    return {};
  }
  void set_cursor(std::int32_t x, std::int32_t y) override { SetCursorPos(x, y); }
  VirtualScreen virtual_screen() override {
    return VirtualScreen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                         GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }
  void sleep(std::chrono::milliseconds d) override { Sleep(static_cast<DWORD>(d.count())); }

 private:
  LayoutNow layout_;
};

// Up to ten looks, 20 ms apart, for the window in front.
bool came_to_front(HWND h) {
  for (int i = 0; i < 10; ++i) {
    if (GetForegroundWindow() == h) return true;
    Sleep(20);
  }
  return false;
}

// Windows lets a process take the foreground right after a key event: an
// Alt press and release, unmarked (it is not the script's input).
void alt_tap() {
  INPUT tap[2]{};
  for (INPUT& in : tap) {
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = VK_MENU;
  }
  tap[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, tap, sizeof(INPUT));
}

// SetForegroundWindow with this thread's input joined to the foreground
// window's thread, which lifts the foreground lock.
void attached_foreground(HWND h) {
  DWORD self = GetCurrentThreadId();
  HWND fg = GetForegroundWindow();
  DWORD other = fg ? GetWindowThreadProcessId(fg, nullptr) : 0;
  bool joined = other != 0 && other != self && AttachThreadInput(self, other, TRUE);
  BringWindowToTop(h);
  SetForegroundWindow(h);
  if (joined) AttachThreadInput(self, other, FALSE);
}

}  // namespace

InputDevice& desktop_input() {
  static SendInputDevice dev;
  return dev;
}

std::vector<INPUT> to_input_records(const std::vector<InputEvent>& events) {
  std::vector<INPUT> out(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const InputEvent& e = events[i];
    INPUT& in = out[i];
    if (e.kind == InputEvent::Kind::keyboard) {
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = e.vk;
      in.ki.wScan = e.scan;
      in.ki.dwFlags = e.flags;
      in.ki.time = 0;
      in.ki.dwExtraInfo = e.extra;
    } else {
      in.type = INPUT_MOUSE;
      in.mi.dx = e.dx;
      in.mi.dy = e.dy;
      in.mi.mouseData = static_cast<DWORD>(e.data);
      in.mi.dwFlags = e.flags;
      in.mi.time = 0;
      in.mi.dwExtraInfo = e.extra;
    }
  }
  return out;
}

namespace {

bool make_foreground(HWND h) {
  if (GetForegroundWindow() == h) return true;
  SetForegroundWindow(h);
  if (came_to_front(h)) return true;
  alt_tap();
  SetForegroundWindow(h);
  if (came_to_front(h)) return true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    attached_foreground(h);
    if (came_to_front(h)) return true;
  }
  return GetForegroundWindow() == h;
}

}  // namespace

bool bring_to_front(HWND h) {
  if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
  if (!make_foreground(h)) return false;
  // The foreground window is also on top of the others: where no window
  // manager raises it (Wine on a bare X server), a click at its point would
  // still land on the window that was in front.
  SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

void dodge_overlay(std::int32_t x, std::int32_t y) {
  HWND overlay = overlay_window_handle.load();
  RECT r{};
  if (!overlay || !GetWindowRect(overlay, &r)) return;
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return;
  std::optional<std::int32_t> top = overlay_dodge_top({r.left, r.top, r.right, r.bottom}, x, y,
                                                      {work.left, work.top, work.right, work.bottom},
                                                      window_dpi(overlay));
  // The overlay re-places itself from where it is, so it stays out of the
  // way for the rest of the run.
  if (top) SetWindowPos(overlay, HWND_TOPMOST, r.left, *top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

bool DesktopFront::bring_to_front(WindowHandle h) { return kolvane::bring_to_front(to_hwnd(h)); }

bool DesktopFront::is_minimised(WindowHandle h) { return IsIconic(to_hwnd(h)) != 0; }

void DesktopFront::restore(WindowHandle h) { ShowWindow(to_hwnd(h), SW_SHOWNOACTIVATE); }

bool DesktopFront::is_enabled(WindowHandle h) { return IsWindowEnabled(to_hwnd(h)) != 0; }

bool DesktopFront::on_a_screen(std::int32_t x, std::int32_t y) {
  return MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL) != nullptr;
}

void DesktopFront::dodge_overlay(std::int32_t x, std::int32_t y) { kolvane::dodge_overlay(x, y); }

// The pointer's move is in the window thread's input queue; a message sent
// to the window is handled before queued input, but each answer to the
// next one means the thread went round its message loop once more, taking
// a queued message if there was one. A move makes at most two (the move
// and the system's set-cursor question), so five answers in a row mean the
// program has seen the pointer arrive. A program that does not answer is
// not waited for beyond half a second.
void DesktopFront::take_pending_input(WindowHandle h) {
  const DWORD until = GetTickCount() + 500;
  for (int i = 0; i < 5; ++i) {
    const DWORD now = GetTickCount();
    if (static_cast<LONG>(until - now) <= 0) return;
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(to_hwnd(h), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, until - now, &r)) return;
  }
}

Status DesktopFront::left_click(std::int32_t x, std::int32_t y, const PressCheck& before_press) {
  return click_at(desktop_input(), x, y, MouseButton::left, before_press);
}

}  // namespace kolvane
