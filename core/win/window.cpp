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

namespace {

constexpr wchar_t kKelvin = 0x212A;

// Whether FindWindowEx takes the Kelvin sign for the letter k, as the
// wildcard rule does (its lower case is "k"): it depends on the case table
// of the system's own comparison, so it is asked once, of a hidden window
// of this process's own.
std::atomic<int> g_kelvin_for_tests{-1};

bool find_takes_kelvin_for_k() {
  if (int t = g_kelvin_for_tests.load(); t >= 0) return t == 1;
  static const bool takes = [] {
    const std::wstring tail = L"olvane title probe " + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetCurrentThreadId());
    HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", (std::wstring(1, kKelvin) + tail).c_str(), WS_POPUP,
                                 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!probe) return false;
    const bool found = FindWindowExW(nullptr, nullptr, L"STATIC", (L"k" + tail).c_str()) == probe;
    DestroyWindow(probe);
    return found;
  }();
  return takes;
}

// Hands `each` the top-level windows that FindWindowEx finds by `title`, in
// z-order, until it answers false; false when the chain broke off at a
// window that went meanwhile (the windows after it would be missed).
bool chain_titled(const std::wstring& title, const std::function<bool(HWND)>& each) {
  HWND after = nullptr;
  // Far more than a desktop holds: a chain that went round would end here.
  for (int i = 0; i < 100000; ++i) {
    HWND h = FindWindowExW(nullptr, after, nullptr, title.c_str());
    if (!h) return !after || IsWindow(after);
    if (!each(h)) return true;
    after = h;
  }
  return false;
}

}  // namespace

// FindWindowEx compares the whole title, in any letter case, with the text
// that the window server keeps for the window. For a title of ASCII
// characters that finds every window the wildcard rule finds equal to it:
// a text the rule finds equal to such a title is ASCII too, up to the
// letter k, whose Kelvin sign (U+212A) lower-cases to "k". Where the
// system's comparison does not take the sign for k, a title with a k is
// left to the listing: a search by each spelling would go through every
// window for the spellings that no window bears. The kept text is the one
// GetWindowTextW reads for another program's window, and for a window of
// this process's own, whose window procedures all leave WM_GETTEXT to the
// system. Windows it finds by other case rules are only more candidates:
// each is checked by the wildcard rule after. The search ends at the first
// window that passes, as FindWindowEx itself would.
bool DesktopWindows::each_titled(std::string_view title, const std::function<bool(WindowHandle)>& each) {
  if (title.empty()) return false;
  bool has_k = false;
  for (char ch : title) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0 || c >= 0x80) return false;
    has_k = has_k || c == 'k' || c == 'K';
  }
  if (has_k && !find_takes_kelvin_for_k()) return false;
  return chain_titled(std::wstring(title.begin(), title.end()), [&](HWND h) { return each(to_handle(h)); });
}

void find_takes_kelvin_for_k_in_tests(std::optional<bool> takes) {
  g_kelvin_for_tests = takes ? (*takes ? 1 : 0) : -1;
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
  HWND h = window_taking_press(x, y);
  if (!h) return nullptr;
  HWND root = GetAncestor(h, GA_ROOT);
  return root ? root : h;
}

WindowHandle DesktopWindows::popup_owner(WindowHandle h) { return to_handle(kolvane::popup_owner(to_hwnd(h))); }

namespace {

// The windows at the point are taken from the top, each window's children
// before the window itself (a child lies over its parent), as the system's
// own search goes. One that is asked and answers HTTRANSPARENT passes the
// press on; so many windows are never at one point, but the walk is bounded
// all the same.
constexpr int kMostAsked = 256;
constexpr int kDeepest = 64;

struct PressSearch {
  POINT p;
  HWND found = nullptr;
  HWND passed_on = nullptr;  // the first window that passed the press on
  DWORD thread = 0;          // its thread: only its windows get the press next
  bool unanswered = false;
  int asked = 0;
};

// Shown, not click-through (WS_EX_TRANSPARENT: the system's search skips
// it, as ChildWindowFromPointEx's CWP_SKIPTRANSPARENT does), and holding
// the point within its rectangle and its window region, if it has one.
bool at_point(HWND h, POINT p) {
  if (!(GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE)) return false;
  if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TRANSPARENT) return false;
  RECT r{};
  if (!GetWindowRect(h, &r) || !PtInRect(&r, p)) return false;
  UniqueGdiObject region(CreateRectRgn(0, 0, 0, 0));
  if (!region) return true;
  HRGN rgn = static_cast<HRGN>(region.get());
  int kind = GetWindowRgn(h, rgn);
  if (kind != SIMPLEREGION && kind != COMPLEXREGION) return true;
  return PtInRegion(rgn, p.x - r.left, p.y - r.top) != 0;
}

// True once the search has its answer.
bool judge(HWND h, PressSearch& s) {
  DWORD thread = GetWindowThreadProcessId(h, nullptr);
  if (s.passed_on && thread != s.thread) return false;
  // A disabled window takes the press itself, and does nothing with it.
  if (GetWindowLongW(h, GWL_STYLE) & WS_DISABLED) {
    s.found = h;
    return true;
  }
  if (++s.asked > kMostAsked) {
    s.unanswered = true;
    return true;
  }
  DWORD_PTR hit = 0;
  if (!SendMessageTimeoutW(h, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(s.p.x), static_cast<WORD>(s.p.y)),
                           SMTO_ABORTIFHUNG, 1000, &hit)) {
    s.unanswered = true;
    return true;
  }
  if (static_cast<LRESULT>(hit) == HTTRANSPARENT) {
    if (!s.passed_on) {
      s.passed_on = h;
      s.thread = thread;
    }
    return false;
  }
  s.found = h;
  return true;
}

bool search_from(HWND h, PressSearch& s, int depth) {
  // Children show in the client area only, and a minimised window shows none.
  RECT client{};
  POINT local = s.p;
  if (depth < kDeepest && !IsIconic(h) && GetClientRect(h, &client) && ScreenToClient(h, &local) &&
      PtInRect(&client, local)) {
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (at_point(c, s.p) && search_from(c, s, depth + 1)) return true;
  }
  return judge(h, s);
}

}  // namespace

HWND window_taking_press(std::int32_t x, std::int32_t y) {
  PressSearch s{POINT{x, y}};
  for (HWND t = GetTopWindow(nullptr); t; t = GetWindow(t, GW_HWNDNEXT))
    if (at_point(t, s.p) && search_from(t, s, 0)) break;
  if (s.unanswered) return WindowFromPoint(s.p);
  if (s.found) return s.found;
  if (s.passed_on) return s.passed_on;
  return WindowFromPoint(s.p);
}

bool is_menu_window(HWND h) {
  wchar_t cls[16] = {};
  return GetClassNameW(h, cls, 16) > 0 && lstrcmpiW(cls, L"#32768") == 0;
}

// (A drop-down list keeps the child style as a window of the desktop.)
bool is_drop_down_list(HWND h) {
  wchar_t cls[16] = {};
  return GetClassNameW(h, cls, 16) > 0 && lstrcmpiW(cls, L"ComboLBox") == 0 &&
         GetAncestor(h, GA_PARENT) == GetDesktopWindow();
}

HWND popup_owner(HWND h) {
  HWND owner = nullptr;
  if (is_menu_window(h)) {
    // A menu is made owned by the window it was opened for; the thread's
    // menu mode names that window where the owner is not kept.
    owner = GetWindow(h, GW_OWNER);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!owner && GetGUIThreadInfo(GetWindowThreadProcessId(h, nullptr), &info))
      owner = info.hwndMenuOwner ? info.hwndMenuOwner : info.hwndActive;
  } else if (is_drop_down_list(h)) {
    owner = combo_of_list(h);
  }
  if (!owner || owner == h) return nullptr;
  HWND root = GetAncestor(owner, GA_ROOT);
  return root ? root : owner;
}

namespace {

// The list of a drop-down combo box is a window of the desktop, not of the
// combo box, and knows its combo box only inside its own program: the combo
// boxes of the list's thread are asked for their lists (GetComboBoxInfo),
// and where a combo box cannot answer that across programs, the one that is
// dropped down is the list's, as only one list is open at a time.
struct ComboSearch {
  HWND list;
  HWND combo = nullptr, dropped = nullptr;
};

BOOL CALLBACK look_at_combo(HWND c, LPARAM p) {
  auto& s = *reinterpret_cast<ComboSearch*>(p);
  wchar_t cls[16] = {};
  if (GetClassNameW(c, cls, 16) <= 0 || lstrcmpiW(cls, L"ComboBox") != 0) return TRUE;
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (GetComboBoxInfo(c, &info)) {
    if (info.hwndList == s.list) s.combo = c;
  } else if (!s.dropped) {
    DWORD_PTR dropped = 0;
    if (SendMessageTimeoutW(c, CB_GETDROPPEDSTATE, 0, 0, SMTO_ABORTIFHUNG, 1000, &dropped) && dropped)
      s.dropped = c;
  }
  return s.combo == nullptr;
}

BOOL CALLBACK look_in_window(HWND top, LPARAM p) {
  EnumChildWindows(top, look_at_combo, p);
  return reinterpret_cast<ComboSearch*>(p)->combo == nullptr;
}

}  // namespace

HWND combo_of_list(HWND list) {
  ComboSearch s{list};
  EnumThreadWindows(GetWindowThreadProcessId(list, nullptr), look_in_window, reinterpret_cast<LPARAM>(&s));
  return s.combo ? s.combo : s.dropped;
}

WinSel winsel_for_window(HWND h) { return winsel_for_window(desktop_windows(), to_handle(h)); }

}  // namespace kolvane
