// The tests' own synthesised input: mouse and keyboard events sent with
// SendInput from the test process, as a user's would arrive at the runner's
// low-level hooks (with the test's own extra-information value, not the
// runner's marker).
#pragma once

#include <windows.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace kolvane::e2e {

inline constexpr ULONG_PTR kTestInputExtra = 0x7E57;

inline void send(INPUT* events, UINT count) { SendInput(count, events, sizeof(INPUT)); }

inline INPUT key_event(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  in.ki.dwExtraInfo = kTestInputExtra;
  return in;
}

inline void press_key(WORD vk) {
  INPUT events[2] = {key_event(vk, false), key_event(vk, true)};
  send(events, 2);
}

inline void key_down(WORD vk) {
  INPUT e = key_event(vk, false);
  send(&e, 1);
}
inline void key_up(WORD vk) {
  INPUT e = key_event(vk, true);
  send(&e, 1);
}

// Letters and digits by their virtual keys, so that the hooks see ordinary
// key presses.
inline void type_plain(const std::string& text) {
  for (char c : text) {
    press_key(static_cast<WORD>(std::toupper(static_cast<unsigned char>(c))));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
}

inline void move_to(int x, int y) { SetCursorPos(x, y); }

inline void left_click(int x, int y) {
  SetCursorPos(x, y);
  INPUT events[2]{};
  for (int i = 0; i < 2; ++i) {
    events[i].type = INPUT_MOUSE;
    events[i].mi.dwFlags = i == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    events[i].mi.dwExtraInfo = kTestInputExtra;
  }
  send(events, 2);
}

// Polls until the condition holds or the time is up.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// A visible top-level window of this class and title that the process owns
// (other tests' programs may show windows of the same kind meanwhile).
inline HWND window_of(DWORD pid, const wchar_t* cls, const wchar_t* title, bool visible = true) {
  HWND h = nullptr;
  while ((h = FindWindowExW(nullptr, h, cls, title)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    if (owner == pid && (!visible || IsWindowVisible(h))) return h;
  }
  return nullptr;
}

inline HWND wait_for_window(DWORD pid, const wchar_t* cls, const wchar_t* title,
                            std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  HWND found = nullptr;
  wait_until([&] { return (found = window_of(pid, cls, title)) != nullptr; }, limit);
  return found;
}

// The text of a message box that the process shows under this title, which
// is then answered with OK; empty when no such box appeared in time.
inline std::wstring answer_message_box(DWORD pid, const wchar_t* title = L"Kolvane") {
  HWND box = wait_for_window(pid, L"#32770", title);
  if (!box) return {};
  wchar_t text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 512);  // the box's static text
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return text;
}

// A press and release at a point of a window's client area, posted to it.
inline void post_click(HWND hwnd, int x, int y) {
  LPARAM at = MAKELPARAM(x, y);
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

}  // namespace kolvane::e2e
