#include "core/win/win_platform.h"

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

// The window under the point is the target's, or one of its process's.
bool point_reaches(HWND target, const Pt& p) {
  HWND w = window_at_point(p.x, p.y);
  if (!w) return false;
  if (w == target) return true;
  DWORD a = 0, b = 0;
  GetWindowThreadProcessId(w, &a);
  GetWindowThreadProcessId(target, &b);
  return a != 0 && a == b;
}

DWORD process_of(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid;
}

// The check before each typed character: keys that land in another program
// (the window closed, or another one came to the front) may be run there as
// commands, so the typing ends at once. A window of the same program in
// front, such as its own pop-up, still takes them.
TypingCheck keyboard_still_in(HWND window, const WinSel& described, const std::atomic<bool>& stop) {
  const DWORD pid = window ? process_of(window) : 0;
  return [window, described, pid, &stop]() -> Status {
    if (stop.load()) return fail("stopped");
    if (!window) return {};
    HWND front = GetForegroundWindow();
    bool kept = IsWindow(window) && front && (front == window || process_of(front) == pid);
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
                                               bool point_fallback) {
  Lookup lk = lookup();
  return kolvane::find_element(lk, target, timeout, point_fallback);
}

Result<std::optional<FoundElement>> WinPlatform::focus_target(const std::optional<Target>& target,
                                                              Timeout timeout) {
  Lookup lk = lookup();
  DesktopFront front;
  return kolvane::focus_target(lk, front, target, timeout);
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
    auto f = find_element(target, timeout);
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
  auto f = find_element_in_front(lk, front, target, timeout);
  if (!f) return f.take_error();
  f->element.reset();
  HWND h = to_hwnd(f->hwnd);
  bring_to_front(h);
  dodge_overlay(f->point.x, f->point.y);
  if (!point_reaches(h, f->point)) {
    Sleep(150);
    bring_to_front(h);
    if (!point_reaches(h, f->point))
      return fail(describe_target(target) + " is covered by another window");
  }
  return click_with_modifiers(desktop_input(), f->point.x, f->point.y, button, mods);
}

Status WinPlatform::ui_type(const std::optional<Target>& target, const std::string& text,
                            TypeMode mode, bool clear, Timeout timeout) {
  if (mode == TypeMode::value) {
    if (!target) return fail("\"set value\" mode needs a target element");
    auto f = find_element(*target, timeout);
    if (!f) return f.take_error();
    if (!f->element) return fail("\"set value\" mode needs an element, not a screen point");
    std::string next = clear ? text : read_element_text(*uia_.tree, f->element, "value") + text;
    auto set = uia_.tree->set_value(f->element, next);
    if (!set) return fail("cannot set the value: " + set.error());
    if (!*set) return fail("this element has no editable value; use \"type keys\" mode");
    return {};
  }
  auto focused = focus_target(target, timeout);
  if (!focused) return focused.take_error();
  // Typing goes wherever the keyboard focus is: into the target's window,
  // or the foreground window when there is no target.
  HWND typing_into = *focused ? to_hwnd((*focused)->hwnd) : GetForegroundWindow();
  focused->reset();
  if (clear) {
    auto keys = parse_key_list("Ctrl+A Delete");
    if (auto s = send_key_combos(desktop_input(), *keys); !s) return s;
  }
  if (mode == TypeMode::keys) {
    return type_text(desktop_input(), text,
                     keyboard_still_in(typing_into, target ? target->window : WinSel{}, *stop_));
  }

  auto old = clipboard_save();
  if (auto s = clipboard_set_text(text); !s) return s;
  Sleep(40);
  Status pasted = send_key_combos(desktop_input(), *parse_key_list("Ctrl+V"));
  Sleep(150);
  if (old) (void)old->restore();
  return pasted;
}

Status WinPlatform::ui_keys(const std::optional<Target>& target, const std::vector<KeyCombo>& keys,
                            Timeout timeout) {
  auto focused = focus_target(target, timeout);
  if (!focused) return focused.take_error();
  focused->reset();
  return send_key_combos(desktop_input(), keys);
}

Result<bool> WinPlatform::ui_wait(const Target& target, bool appear, Timeout timeout) {
  return poll_until<bool>(
      *stop_, timeout,
      [&]() -> std::optional<Result<bool>> {
        auto r = resolve_target(uia_, target);
        if (!r) return Result<bool>(r.take_error());
        bool present = r->kind == Resolution::Kind::WindowOnly ||
                       r->kind == Resolution::Kind::ElementFound;
        if (present == appear) return Result<bool>(true);
        return std::nullopt;
      },
      []() -> Result<bool> { return false; });
}

Result<std::string> WinPlatform::ui_read(const Target& target, const std::string& prop,
                                         Timeout timeout) {
  // Never the point fallback: a text read at a recorded point would be the
  // window's title reported as the element's.
  auto f = find_element(target, timeout, /*point_fallback=*/false);
  if (!f) return f.take_error();
  if (f->element) return read_element_text(*uia_.tree, f->element, prop);
  return window_title(to_hwnd(f->hwnd));
}

Status WinPlatform::mouse_move(std::int32_t x, std::int32_t y, const std::optional<WinSel>& window,
                               Timeout timeout) {
  if (window) {
    auto h = find_window_wait(*window, timeout);
    if (!h) return h.take_error();
    Rect r = window_rect(*h);
    x = static_cast<std::int32_t>(static_cast<long long>(x) + r.left);
    y = static_cast<std::int32_t>(static_cast<long long>(y) + r.top);
  }
  return move_cursor(desktop_input(), x, y);
}

Status WinPlatform::mouse_scroll(std::int32_t amount, const std::optional<Target>& target,
                                 Timeout timeout) {
  if (target) {
    auto f = find_element(*target, timeout);
    if (!f) return f.take_error();
    f->element.reset();
    if (auto s = move_cursor(desktop_input(), f->point.x, f->point.y); !s) return s;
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
