#include "core/win/window.h"

#include <dwmapi.h>

#include "core/os/handles_win.h"
#include "core/win/text.h"

namespace kolvane {

std::atomic<HWND> overlay_window_handle{nullptr};

namespace {

BOOL CALLBACK collect(HWND h, LPARAM out) {
  reinterpret_cast<std::vector<WindowHandle>*>(out)->push_back(to_handle(h));
  return TRUE;
}

}  // namespace

std::vector<WindowHandle> DesktopWindows::enum_windows() {
  std::vector<WindowHandle> out;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&out));
  return out;
}

// A top-level window's parent is the desktop, which is always shown: its
// own style says what IsWindowVisible would, in one call to the window
// server instead of a walk of its parents.
bool DesktopWindows::is_visible(WindowHandle h) {
  return (GetWindowLongW(to_hwnd(h), GWL_STYLE) & WS_VISIBLE) != 0;
}

bool DesktopWindows::is_cloaked(WindowHandle h) {
  DWORD cloaked = 0;
  if (FAILED(DwmGetWindowAttribute(to_hwnd(h), DWMWA_CLOAKED, &cloaked, sizeof cloaked)))
    return false;
  return cloaked != 0;
}

WindowHandle DesktopWindows::overlay_window() { return to_handle(overlay_window_handle.load()); }

WindowHandle DesktopWindows::foreground_window() { return to_handle(GetForegroundWindow()); }

std::string DesktopWindows::window_title(WindowHandle h) { return kolvane::window_title(to_hwnd(h)); }

std::string DesktopWindows::class_name(WindowHandle h) {
  wchar_t buf[256];
  int n = GetClassNameW(to_hwnd(h), buf, 256);
  return n > 0 ? narrow(std::wstring_view(buf, static_cast<size_t>(n))) : std::string();
}

std::uint32_t DesktopWindows::process_id(WindowHandle h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(to_hwnd(h), &pid);
  return pid;
}

std::string DesktopWindows::process_name(std::uint32_t pid) { return kolvane::process_name(pid); }

Rect DesktopWindows::window_rect(WindowHandle h) { return kolvane::window_rect(to_hwnd(h)); }

WindowHandle DesktopWindows::window_at_point(std::int32_t x, std::int32_t y) {
  return to_handle(kolvane::window_at_point(x, y));
}

DesktopWindows& desktop_windows() {
  static DesktopWindows ws;
  return ws;
}

std::vector<HWND> list_windows() {
  std::vector<HWND> out;
  for (WindowHandle h : list_windows(desktop_windows())) out.push_back(to_hwnd(h));
  return out;
}

HWND find_window(const WinSel& sel) { return to_hwnd(find_window(desktop_windows(), sel)); }

std::string window_title(HWND h) {
  // Most titles fit a small room: one call to the window server, not two.
  wchar_t room[256];
  int fit = GetWindowTextW(h, room, 256);
  if (fit <= 0) return "";
  if (fit < 255) return narrow(std::wstring_view(room, static_cast<size_t>(fit)));
  int n = GetWindowTextLengthW(h);
  if (n <= 0) return "";
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  int got = GetWindowTextW(h, buf.data(), n + 1);
  return narrow(std::wstring_view(buf.data(), got > 0 ? static_cast<size_t>(got) : 0));
}

std::string process_name(DWORD pid) {
  UniqueHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!p) return "";
  wchar_t path[1024];
  DWORD size = 1024;
  BOOL ok = QueryFullProcessImageNameW(p.get(), 0, path, &size);
  p.reset();
  if (!ok) return "";
  std::wstring_view full(path, size);
  size_t slash = full.rfind(L'\\');
  return narrow(slash == std::wstring_view::npos ? full : full.substr(slash + 1));
}

Rect window_rect(HWND h) {
  RECT r{};
  if (SUCCEEDED(DwmGetWindowAttribute(h, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r)) ||
      GetWindowRect(h, &r)) {
    return Rect{r.left, r.top, r.right, r.bottom};
  }
  return Rect{};
}

HWND window_at_point(std::int32_t x, std::int32_t y) {
  HWND h = WindowFromPoint(POINT{x, y});
  if (!h) return nullptr;
  HWND root = GetAncestor(h, GA_ROOT);
  return root ? root : h;
}

WinSel winsel_for_window(HWND h) { return winsel_for_window(desktop_windows(), to_handle(h)); }

}  // namespace kolvane
