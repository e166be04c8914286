#include "core/win/recorder.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/input.h"
#include "core/os/handles_win.h"
#include "core/os/text.h"
#include "core/desktop/recorder.h"
#include "core/unicode.h"
#include "core/win/uia.h"
#include "core/win/window.h"

namespace kolvane {
namespace {

std::atomic<DWORD> recorder_thread_id{0};

// Filled by the hooks, which Windows calls on the recorder thread while it
// retrieves messages, so no lock is needed; the loop takes it whole between
// retrievals. The queue itself lives in recorder_main: a thread-local object
// with a destructor is destroyed at thread exit after MinGW's thread-local
// storage has already been freed, which crashed the end of a recording.
thread_local std::vector<RecordedInput>* input_queue = nullptr;

bool key_down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// The one character a VK_PACKET event carries in its scan code.
std::optional<std::string> packet_text(DWORD scan) {
  if ((scan >= 0xD800 && scan <= 0xDFFF) || scan >= 0x110000) return std::nullopt;
  std::string text;
  append_utf8(text, static_cast<char32_t>(scan));
  return text;
}

// What the key types on the foreground window's keyboard layout, without
// disturbing the system's own dead-key state (flag 4).
std::optional<std::string> translated_text(DWORD vk, DWORD scan, bool shift) {
  BYTE state[256] = {};
  if (shift) state[VK_SHIFT] = 0x80;
  if (GetKeyState(VK_CAPITAL) & 1) state[VK_CAPITAL] = 1;
  wchar_t out[8] = {};
  DWORD thread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  int n = ToUnicodeEx(vk, scan, state, out, 8, 4, GetKeyboardLayout(thread));
  if (n <= 0) return std::nullopt;
  return usable_key_text(narrow(std::wstring_view(out, static_cast<std::size_t>(n))));
}

// Looked at in the hook, before the program has the press: a menu is gone
// once its choice is made, and a list hides. What the hook can learn at
// once is kept: a menu's program window, or the list, whose combo box takes
// messages to find.
std::uintptr_t popup_at(POINT p) {
  HWND at = WindowFromPoint(p);
  HWND root = at ? GetAncestor(at, GA_ROOT) : nullptr;
  if (!root) return 0;
  if (is_menu_window(root)) return to_handle(popup_owner(root));
  if (is_drop_down_list(root)) return to_handle(root);
  return 0;
}

// The program window of the pop-up that a press was made in.
HWND popup_press_owner(std::uintptr_t popup) {
  HWND h = to_hwnd(popup);
  if (!h || !IsWindow(h)) return nullptr;
  return is_drop_down_list(h) ? popup_owner(h) : h;
}

}  // namespace

void wake_recorder() {
  if (DWORD id = recorder_thread_id.load()) PostThreadMessageW(id, WM_APP, 0, 0);
}

LRESULT CALLBACK recorder_mouse_hook(int code, WPARAM message, LPARAM data) {
  if (code >= 0 && (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN)) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    if (m->dwExtraInfo != input_marker) {
      if (input_queue)
        input_queue->emplace_back(std::in_place_type<MousePress>, std::chrono::steady_clock::now(), m->pt.x,
                                  m->pt.y, message == WM_RBUTTONDOWN, popup_at(m->pt));
      wake_recorder();
    }
  }
  return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK recorder_keyboard_hook(int code, WPARAM message, LPARAM data) {
  if (code >= 0 && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    if (k->dwExtraInfo != input_marker) {
      KeyPress p;
      p.vk = static_cast<std::uint16_t>(k->vkCode);
      p.ctrl = key_down(VK_CONTROL);
      p.alt = key_down(VK_MENU);
      const bool packet = k->vkCode == VK_PACKET;
      if (key_down(VK_LWIN)) {
        p.win = true;
        p.shift = key_down(VK_SHIFT);
        if (packet) p.text = packet_text(k->scanCode);
      } else {
        p.win = key_down(VK_RWIN);
        p.shift = key_down(VK_SHIFT);
        if (packet) {
          p.text = packet_text(k->scanCode);
        } else if (!p.ctrl && !p.alt && !p.win) {
          p.text = translated_text(k->vkCode, k->scanCode, p.shift);
        }
      }
      p.packet = packet;
      p.injected = (k->flags & LLKHF_INJECTED) != 0;
      p.time = std::chrono::steady_clock::now();
      if (input_queue) input_queue->emplace_back(std::in_place_type<KeyPress>, std::move(p));
      wake_recorder();
    }
  }
  return CallNextHookEx(nullptr, code, message, data);
}

void recorder_main(RecorderContext context) {
  Result<UiaContext> uia = uia_init();
  if (!uia) {
    context.channel->close_sender();
    return;
  }
  UiaContext& ctx = uia.value();
  // The thread's message queue exists before its id is published, so that
  // no wake-up is posted into nothing.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  std::vector<RecordedInput> queued;
  input_queue = &queued;
  recorder_thread_id.store(GetCurrentThreadId());
  HINSTANCE module = GetModuleHandleW(nullptr);
  // A hook that cannot be installed is missing: that kind of input is then
  // not recorded.
  UniqueHook mouse(SetWindowsHookExW(WH_MOUSE_LL, recorder_mouse_hook, module, 0));
  UniqueHook keyboard(SetWindowsHookExW(WH_KEYBOARD_LL, recorder_keyboard_hook, module, 0));

  RecorderState state;
  state.double_click_time = std::chrono::milliseconds(GetDoubleClickTime());
  for (const std::string& key : context.hotkeys)
    if (auto h = abort_hotkey_registration(key)) state.hotkeys.push_back(*h);
  const DWORD own = GetCurrentProcessId();
  RecorderEnv env;
  env.click_target = [&](const MousePress& m) -> std::optional<Target> {
    if (HWND owner = popup_press_owner(m.popup)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(owner, &pid);
      if (pid == own) return std::nullopt;
      return target_at_window_point(desktop_windows(), to_handle(owner), Pt{m.x, m.y});
    }
    Element e = element_from_point(ctx, m.x, m.y);
    if (!e || element_is_own_process(ctx, e)) return std::nullopt;
    return target_from_element(ctx, e, Pt{m.x, m.y});
  };
  env.foreground_is_own = [own] {
    DWORD pid = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &pid);
    return pid == own;
  };
  env.paused_since = context.paused_since;
  std::vector<Step> steps;
  auto send_steps = [&] {
    // A step the main thread no longer takes is dropped.
    for (const Step& s : steps) context.channel->send(step_to_value(s));
    steps.clear();
  };

  while (!context.stop->load()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    std::vector<RecordedInput> queue;
    queue.swap(queued);
    recorder_pass(state, queue, std::chrono::steady_clock::now(), env, steps);
    send_steps();
  }
  recorder_finish(state, steps);
  send_steps();
  keyboard.reset();
  mouse.reset();
  input_queue = nullptr;
  recorder_thread_id.store(0);
  context.channel->close_sender();
}

}  // namespace kolvane
