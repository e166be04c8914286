#include "core/win/win_platform.h"

#include <algorithm>
#include <set>

#include "core/desktop/input.h"
#include "core/os/files.h"
#include "core/os/process.h"
#include "core/desktop/keys.h"
#include "core/unicode.h"
#include "core/win/capture.h"
#include "core/win/clipboard.h"
#include "core/win/dialogs.h"
#include "core/win/input.h"
#include "core/win/text.h"
#include "core/win/window.h"
#include "core/desktop/png.h"

namespace kolvane {
namespace {

// The program as a new process, not through the shell: its command line is
// the path in quotes and the script's argument text as written.
bool start_program(const std::string& path, const std::string& args, const std::string& cwd) {
  std::string line = "\"" + path + "\"";
  if (!trim_white_space(args).empty()) line += " " + args;
  return proc::start_detached_line(path, line, std::string(trim_white_space(cwd))).ok();
}

// The desktop's input, counting the keyboard events that went out.
class CountedInput : public InputDevice {
 public:
  explicit CountedInput(InputDevice& dev) : dev_(dev) {}
  KeyboardLayout& layout() override { return dev_.layout(); }
  Status send(const std::vector<InputEvent>& events) override {
    Status s = dev_.send(events);
    if (s)
      for (const InputEvent& e : events) keys += e.kind == InputEvent::Kind::keyboard ? 1 : 0;
    return s;
  }
  void set_cursor(std::int32_t x, std::int32_t y) override { dev_.set_cursor(x, y); }
  VirtualScreen virtual_screen() override { return dev_.virtual_screen(); }
  void sleep(std::chrono::milliseconds d) override { dev_.sleep(d); }
  std::size_t keys = 0;

 private:
  InputDevice& dev_;
};

// Keys sent are still in the window thread's input queue when SendInput
// returns; a read of the field right after would see part of the text. A
// message sent to the window is handled before queued input, so one answer
// proves nothing; but each answer to the next one means the thread went
// round its message loop again, taking one queued message if there was
// one. Each key event makes at most two messages (the key, and the
// character a key-down becomes), so twice the keys plus one answers in a
// row mean the queue has been taken. Typing waits for that before each
// character already (keyboard_still_in), so only the last few can still be
// queued: the answers asked for here cover the last 16 key
// events, as each costs about a millisecond on a busy machine. The wait
// ends early when the window goes away or does not answer, and at the
// timeout (at least half a second).
inline constexpr std::size_t kMostAnswers = 2 * 16 + 1;
inline constexpr std::chrono::milliseconds kLeastKeyWait{500};

// Asks the window's thread for `answers` answers in a row; false when it
// stops answering (gone, hung, out of time) or the run is stopped.
bool window_answers(HWND window, std::size_t answers, std::chrono::steady_clock::time_point until,
                    const std::atomic<bool>& stop) {
  for (std::size_t i = 0; i < answers; ++i) {
    if (stop.load()) return false;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(left), &r)) return false;
  }
  return true;
}

void let_window_take_keys(HWND window, std::size_t keys, Timeout timeout,
                          const std::atomic<bool>& stop) {
  if (!window || keys == 0) return;
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::max<clock::duration>(timeout.duration(), kLeastKeyWait);
  (void)window_answers(window, std::min(2 * keys + 1, kMostAnswers), until, stop);
}

// The check before each typed character and key combination: keys that
// land anywhere but the window they were aimed at may be run there as
// commands (another program's, or the program's own question, where a
// letter answers it), so the typing ends at once. Only the window itself,
// or a window inside it, may hold the foreground.
//
// A program that is opening a window of its own (a question on a timer, a
// second window) does not take messages until that window is up, and keys
// queued meanwhile go to it. So the window's thread is first made to take
// the keys sent since the last look (as let_window_take_keys does): a
// program whose queue still held them could go idle and open its window
// right after the look, and the next key would land there. Once the thread
// has answered, a window it was opening is up, and the look sees it.
TypingCheck keyboard_still_in(HWND window, const WinSel& described, const std::atomic<bool>& stop,
                              const CountedInput& input) {
  return [window, described, &stop, &input, looked_at = std::size_t{0}]() mutable -> Status {
    if (stop.load()) return fail("stopped");
    if (!window) return {};
    const std::size_t fresh = input.keys - looked_at;
    looked_at = input.keys;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    (void)window_answers(window, std::min(2 * fresh + 1, kMostAnswers), until, stop);
    // `window` is a top-level window: it, or a window inside it.
    auto inside = [window](HWND w) { return w && (w == window || GetAncestor(w, GA_ROOT) == window); };
    // A program that opens a modal question disables its window first and
    // shows the question only once its queue has gone empty: a look in
    // between still sees the window in front, and the next key would be
    // the question's as soon as it shows. A disabled window takes no keys.
    bool kept = IsWindow(window) && IsWindowEnabled(window) && inside(GetForegroundWindow());
    // The foreground can lag behind a window the program has just opened
    // (under Wine it moves with the X server's focus), while the program's
    // own thread already sends its keys there: its active window decides.
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    if (kept && GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui) && gui.hwndActive)
      kept = inside(gui.hwndActive);
    if (!kept) return fail(typing_stopped(described));
    return {};
  };
}

}  // namespace

Result<std::unique_ptr<WinPlatform>> WinPlatform::create(StopFlag stop) {
  auto uia = uia_init();
  if (!uia) return uia.take_error();
  return std::make_unique<WinPlatform>(std::move(*uia), std::move(stop));
}

WinPlatform::WinPlatform(UiaContext uia, StopFlag stop)
    : uia_(std::move(uia)), stop_(std::move(stop)) {}

Lookup WinPlatform::lookup() { return Lookup{*uia_.tree, desktop_windows(), *stop_, system_wait_clock()}; }

Result<HWND> WinPlatform::find_window_wait(const WinSel& window, Timeout timeout) {
  Lookup lk = lookup();
  auto h = kolvane::find_window_wait(lk, window, timeout);
  if (!h) return h.take_error();
  return to_hwnd(*h);
}

Result<FoundElement> WinPlatform::find_element(const Target& target, Timeout timeout,
                                               FindFor purpose) {
  Lookup lk = lookup();
  return kolvane::find_element(lk, target, timeout, purpose);
}

Result<std::optional<FoundElement>> WinPlatform::focus_target(const std::optional<Target>& target,
                                                              Timeout timeout, const char* edits) {
  Lookup lk = lookup();
  DesktopFront front;
  return kolvane::focus_target(lk, front, target, timeout, edits);
}

Result<FoundElement> WinPlatform::find_actionable(const Target& target, Timeout timeout,
                                                  ActionNeeds needs) {
  Lookup lk = lookup();
  DesktopFront front;
  return kolvane::find_actionable(lk, front, target, timeout, needs);
}

Status WinPlatform::launch(const std::string& path, const std::string& args, const std::string& cwd,
                           const std::optional<WinSel>& window, bool wait, Timeout timeout) {
  std::vector<HWND> before = list_windows();
  std::set<HWND> snapshot(before.begin(), before.end());
  if (!start_program(path, args, cwd)) {
    if (auto s = shell_open(path, args); !s) return s;
  }
  if (window) {
    auto h = find_window_wait(*window, timeout);
    if (!h) return h.take_error();
    bring_to_front(*h);
    return {};
  }
  if (!wait) return {};
  return poll_until<void>(
      *stop_, timeout,
      [&]() -> std::optional<Status> {
        for (HWND h : list_windows()) {
          if (snapshot.count(h)) continue;
          bring_to_front(h);
          return Status{};
        }
        return std::nullopt;
      },
      []() -> Status { return {}; });
}

Status WinPlatform::open(const std::string& target) { return shell_open(target); }

Result<bool> WinPlatform::window_wait(const WinSel& window, bool appear, Timeout timeout) {
  return poll_until<bool>(
      *stop_, timeout,
      [&]() -> std::optional<Result<bool>> {
        bool exists = kolvane::find_window(window) != nullptr;
        if (exists == appear) return Result<bool>(true);
        return std::nullopt;
      },
      []() -> Result<bool> { return false; });
}

Status WinPlatform::window_focus(const WinSel& window, Timeout timeout) {
  auto h = find_window_wait(window, timeout);
  if (!h) return h.take_error();
  if (!bring_to_front(*h)) return fail(could_not_bring_to_front(window));
  return {};
}

Status WinPlatform::window_close(const WinSel& window, Timeout timeout) {
  auto h = find_window_wait(window, timeout);
  if (!h) return h.take_error();
  PostMessageW(*h, WM_CLOSE, 0, 0);
  Sleep(200);
  return {};
}

Status WinPlatform::window_state(const WinSel& window, WindowState state, Timeout timeout) {
  auto h = find_window_wait(window, timeout);
  if (!h) return h.take_error();
  const int show = state == WindowState::maximize   ? SW_MAXIMIZE
                   : state == WindowState::minimize ? SW_MINIMIZE
                                                    : SW_RESTORE;
  ShowWindow(*h, show);
  return {};
}

Status WinPlatform::window_move(const WinSel& window, Rect rect, Timeout timeout) {
  auto found = find_window_wait(window, timeout);
  if (!found) return found.take_error();
  HWND h = *found;
  if (IsZoomed(h) || IsIconic(h)) ShowWindow(h, SW_RESTORE);
  Rect cur = window_rect(h);
  // In 64 bits so that extreme rectangles cannot overflow.
  long long width = static_cast<long long>(rect.right) - rect.left;
  long long height = static_cast<long long>(rect.bottom) - rect.top;
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int w = 0, hgt = 0;
  if (width > 0 && height > 0) {
    w = static_cast<int>(width);
    hgt = static_cast<int>(height);
  } else if (width > 0) {
    w = cur.right - cur.left;
    hgt = cur.bottom - cur.top;
  } else {
    flags |= SWP_NOSIZE;
  }
  if (!SetWindowPos(h, nullptr, rect.left, rect.top, w, hgt, flags))
    return fail("cannot move window: " + last_error_text());
  return {};
}

Status WinPlatform::ui_click(const Target& target, MouseButton button, bool invoke,
                             const std::vector<std::uint16_t>& mods, Timeout timeout) {
  if (invoke) {
    auto f = find_actionable(target, timeout, {});
    if (!f) return f.take_error();
    if (f->element) {
      auto done = uia_.tree->invoke(f->element);
      if (!done) return done.take_error();
      if (!*done) return fail("this element cannot be invoked; use a mouse click instead");
      return {};
    }
    // A window-only target is clicked with the mouse; finding it again
    // costs one listing.
  }
  Lookup lk = lookup();
  DesktopFront front;
  auto f = kolvane::find_actionable(lk, front, target, timeout, ActionNeeds{false, true, nullptr});
  if (!f) return f.take_error();
  return click_with_modifiers(desktop_input(), f->point.x, f->point.y, button, mods,
                              press_check(lk, front, target, *f));
}

Status WinPlatform::ui_type(const std::optional<Target>& target, const std::string& text,
                            TypeMode mode, bool clear, Timeout timeout) {
  if (mode == TypeMode::value) {
    if (!target) return fail("\"set value\" mode needs a target element");
    auto f = find_actionable(*target, timeout, ActionNeeds{false, false, "cannot set the value"});
    if (!f) return f.take_error();
    if (!f->element) return fail("\"set value\" mode needs an element, not a screen point");
    std::string next = clear ? text : read_element_text(*uia_.tree, f->element, "value") + text;
    auto set = uia_.tree->set_value(f->element, next);
    if (!set) return fail("cannot set the value: " + set.error());
    if (!*set) return fail("this element has no editable value; use \"type keys\" mode");
    return {};
  }
  auto focused = focus_target(target, timeout, "cannot type");
  if (!focused) return focused.take_error();
  // Typing goes wherever the keyboard focus is: into the target's window,
  // or the foreground window when there is no target.
  HWND typing_into = *focused ? to_hwnd((*focused)->hwnd) : GetForegroundWindow();
  Element field = *focused ? std::move((*focused)->element) : nullptr;
  focused->reset();
  CountedInput input(desktop_input());
  const TypingCheck still_in =
      keyboard_still_in(typing_into, target ? target->window : WinSel{}, *stop_, input);
  if (clear) {
    auto keys = parse_key_list("Ctrl+A Delete");
    if (auto s = send_key_combos(input, *keys, still_in); !s) return s;
    // Some controls ignore Ctrl+A (a single-line edit field under Wine):
    // what the keys left is read back once the program has taken them.
    if (field) {
      let_window_take_keys(typing_into, input.keys, timeout, *stop_);
      auto press_delete = [&]() -> Status {
        if (auto s = send_key_combos(input, *parse_key_list("Delete"), still_in); !s) return s;
        let_window_take_keys(typing_into, input.keys, timeout, *stop_);
        return {};
      };
      if (auto s = finish_clearing(*uia_.tree, field, *target, press_delete); !s) return s;
    }
  }
  field.reset();
  if (mode == TypeMode::keys) {
    Status typed = type_text(input, text, still_in);
    if (typed) let_window_take_keys(typing_into, input.keys, timeout, *stop_);
    return typed;
  }

  auto old = clipboard_save();
  if (auto s = clipboard_set_text(text); !s) return s;
  Sleep(40);
  Status pasted = send_key_combos(input, *parse_key_list("Ctrl+V"), still_in);
  // The program reads the clipboard when it takes the keys: only then may
  // the old text go back.
  if (pasted) let_window_take_keys(typing_into, input.keys, timeout, *stop_);
  Sleep(150);
  if (old) (void)old->restore();
  return pasted;
}

Status WinPlatform::ui_keys(const std::optional<Target>& target, const std::vector<KeyCombo>& keys,
                            Timeout timeout) {
  const bool edits = std::any_of(keys.begin(), keys.end(), edits_text);
  auto focused = focus_target(target, timeout, edits ? "cannot type" : nullptr);
  if (!focused) return focused.take_error();
  HWND pressing_into = *focused ? to_hwnd((*focused)->hwnd) : GetForegroundWindow();
  focused->reset();
  CountedInput input(desktop_input());
  Status pressed = send_key_combos(
      input, keys, keyboard_still_in(pressing_into, target ? target->window : WinSel{}, *stop_, input));
  if (pressed) let_window_take_keys(pressing_into, input.keys, timeout, *stop_);
  return pressed;
}

Result<bool> WinPlatform::ui_wait(const Target& target, bool appear, Timeout timeout) {
  Lookup lk = lookup();
  return wait_for_target(lk, target, appear, timeout);
}

Result<std::string> WinPlatform::ui_read(const Target& target, const std::string& prop,
                                         Timeout timeout) {
  // Never the point fallback: a text read at a recorded point would be the
  // window's title reported as the element's.
  auto f = find_element(target, timeout, FindFor::reading);
  if (!f) return f.take_error();
  if (f->element) return read_element_text(*uia_.tree, f->element, prop);
  return window_title(to_hwnd(f->hwnd));
}

Status WinPlatform::mouse_move(std::int32_t x, std::int32_t y, const std::optional<WinSel>& window,
                               Timeout timeout) {
  if (window) {
    // Onto the window as it is shown, and only where it takes the mouse.
    auto f = find_actionable(Target{*window, {}, std::nullopt}, timeout, {});
    if (!f) return f.take_error();
    Rect r = window_rect(to_hwnd(f->hwnd));
    x = static_cast<std::int32_t>(static_cast<long long>(x) + r.left);
    y = static_cast<std::int32_t>(static_cast<long long>(y) + r.top);
  }
  // The system would leave the pointer at the nearest edge and report the
  // move done.
  if (!DesktopFront().on_a_screen(x, y)) return fail(point_outside_every_screen(Pt{x, y}));
  return move_cursor(desktop_input(), x, y);
}

Status WinPlatform::mouse_scroll(std::int32_t amount, const std::optional<Target>& target,
                                 Timeout timeout) {
  if (target) {
    // The wheel turns in the window under the pointer, as a click acts, and
    // only once the pointer has been seen to reach the target there.
    Lookup lk = lookup();
    DesktopFront front;
    auto f = kolvane::find_actionable(lk, front, *target, timeout, ActionNeeds{false, true, nullptr});
    if (!f) return f.take_error();
    if (auto s = move_cursor(desktop_input(), f->point.x, f->point.y); !s) return s;
    if (auto s = still_reachable(lk, front, *target, *f); !s) return s;
  }
  return scroll_wheel(desktop_input(), amount);
}

Result<std::string> WinPlatform::clipboard_get() { return clipboard_get_text(); }

Status WinPlatform::clipboard_set(const std::string& text) { return clipboard_set_text(text); }

Status WinPlatform::screenshot(const std::string& path, const std::optional<WinSel>& window,
                               Timeout timeout) {
  Rect area = virtual_screen_rect();
  if (window) {
    auto h = find_window_wait(*window, timeout);
    if (!h) return h.take_error();
    bring_to_front(*h);
    Sleep(150);
    area = window_rect(*h);
  }
  auto shot = capture_screen(area);
  if (!shot) return shot.take_error();
  Bytes png = encode_png(shot->rgba.data(), shot->width, shot->height);
  shot->rgba = {};
  std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  if (auto st = fsys::write_file(path, bytes, false); !st)
    return fail("cannot write " + path + ": " + st.error());
  return {};
}

Status WinPlatform::message(const std::string& title, const std::string& text) {
  info_box(title, text);
  return {};
}

Result<std::optional<std::string>> WinPlatform::ask(const std::string& title,
                                                    const std::string& prompt,
                                                    const std::string& default_answer) {
  return ask_box(title, prompt, default_answer);
}

}  // namespace kolvane
