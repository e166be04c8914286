#include "core/win/win_platform.h"

#include "core/keys.h"
#include "core/win/clipboard.h"
#include "core/win/dialogs.h"
#include "core/win/text.h"
#include "core/win/window.h"

namespace kolvane {
namespace {

// Operations whose desktop side this build does not have yet.
Error not_available(const char* op) {
  return fail(std::string("the desktop operation ") + op + " is not available in this build");
}

}  // namespace

Result<std::unique_ptr<WinPlatform>> WinPlatform::create(StopFlag stop) {
  auto uia = uia_init();
  if (!uia) return uia.take_error();
  return std::make_unique<WinPlatform>(std::move(*uia), std::move(stop));
}

WinPlatform::WinPlatform(UiaContext uia, StopFlag stop)
    : uia_(std::move(uia)), stop_(std::move(stop)) {}

Result<HWND> WinPlatform::find_window_wait(const WinSel& window, Timeout timeout) {
  return poll_until<HWND>(
      *stop_, timeout,
      [&]() -> std::optional<Result<HWND>> {
        if (HWND h = find_window(window)) return Result<HWND>(h);
        return std::nullopt;
      },
      [&]() -> Result<HWND> {
        return fail("window " + describe_window(window) + " not found within " +
                    timeout_seconds_text(timeout) + " s");
      });
}

Status WinPlatform::launch(const std::string&, const std::string&, const std::string&,
                           const std::optional<WinSel>&, bool, Timeout) {
  return not_available("launch");
}

Status WinPlatform::open(const std::string& target) { return shell_open(target); }

Result<bool> WinPlatform::window_wait(const WinSel& window, bool appear, Timeout timeout) {
  return poll_until<bool>(
      *stop_, timeout,
      [&]() -> std::optional<Result<bool>> {
        bool exists = find_window(window) != nullptr;
        if (exists == appear) return Result<bool>(true);
        return std::nullopt;
      },
      []() -> Result<bool> { return false; });
}

Status WinPlatform::window_focus(const WinSel&, Timeout) { return not_available("window.focus"); }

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

Status WinPlatform::ui_click(const Target&, MouseButton, bool, const std::vector<std::uint16_t>&,
                             Timeout) {
  return not_available("ui.click");
}

Status WinPlatform::ui_type(const std::optional<Target>&, const std::string&, TypeMode, bool,
                            Timeout) {
  return not_available("ui.type");
}

Status WinPlatform::ui_keys(const std::optional<Target>&, const std::vector<KeyCombo>&, Timeout) {
  return not_available("ui.keys");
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

Result<std::string> WinPlatform::ui_read(const Target&, const std::string&, Timeout) {
  return not_available("ui.read");
}

Status WinPlatform::mouse_move(std::int32_t, std::int32_t, const std::optional<WinSel>&,
                               Timeout) {
  return not_available("mouse.move");
}

Status WinPlatform::mouse_scroll(std::int32_t, const std::optional<Target>&, Timeout) {
  return not_available("mouse.scroll");
}

Result<std::string> WinPlatform::clipboard_get() { return clipboard_get_text(); }

Status WinPlatform::clipboard_set(const std::string& text) { return clipboard_set_text(text); }

Status WinPlatform::screenshot(const std::string&, const std::optional<WinSel>&, Timeout) {
  return not_available("screenshot");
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
