/*
 * Runs the progress panel on its own thread and links it to the run through one shared record.
 * start_overlay fills the record, starts the thread and waits until the window is shown or has
 * failed. After that, a changed state reaches the panel as a posted message, and the window
 * procedure places and repaints it from the record. Clicks and the abort hotkey go the other way,
 * into the run control. State and buttons have a lock each, and the two are not held together
 * here.
 */
#include "core/win/overlay.h"

#include <dwmapi.h>

#include <future>

#include "core/win/gfx.h"
#include "core/win/window.h"

namespace kolvane {
namespace {

// Windows 11's rounded corners; older systems and Wine refuse the attribute.
constexpr DWORD kCornerPreferenceAttribute = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kCornerRound = 2;                 // DWMWCP_ROUND

// Null until overlay_thread_main stores the pointer, so messages sent while the window is being
// created get default handling.
OverlayShared* shared_of(HWND hwnd) {
  return reinterpret_cast<OverlayShared*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

PixRect work_area() {
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return {};
  return {work.left, work.top, work.right, work.bottom};
}

void paint(HWND hwnd, OverlayShared& shared) {
  OverlayState state;
  {
    // Works on a copy, so the run's thread is not held up by the lock while the panel is drawn.
    std::lock_guard<std::mutex> hold(shared.state_lock);
    state = shared.state;
  }
  std::vector<OverlayButton> buttons;
  paint_double_buffered(hwnd, [&](GfxContext& ctx, PixSize client) {
    OverlayPaint p = paint_overlay(state, client, ctx.scale, shared.lang, shared.hotkey);
    draw_ops(ctx, p.ops);
    buttons = std::move(p.buttons);
  });
  // Published only after the drawing is done, so clicks are tested against what is on screen. If
  // the paint callback did not run, the list is empty.
  std::lock_guard<std::mutex> hold(shared.buttons_lock);
  shared.buttons = std::move(buttons);
}

void on_button_up(HWND hwnd, OverlayShared& shared, LPARAM lparam) {
  // The buttons come from the last paint; one still pending (the panel has
  // just grown) must happen first, so the click meets what is now shown.
  UpdateWindow(hwnd);
  // Coordinates are signed 16-bit values: a low word of 0xFFF6 is -10, not 65526.
  std::int32_t x = static_cast<std::int16_t>(LOWORD(lparam)), y = static_cast<std::int16_t>(HIWORD(lparam));
  std::optional<OverlayButton::Kind> hit;
  {
    std::lock_guard<std::mutex> hold(shared.buttons_lock);
    hit = overlay_hit(shared.buttons, x, y);
  }
  if (!hit) return;
  auto set_status = [&](OverlayStatus s) {
    std::lock_guard<std::mutex> hold(shared.state_lock);
    shared.state.status = s;
  };
  switch (*hit) {
    case OverlayButton::Kind::Pause:
      pause_run(*shared.control);
      set_status(OverlayStatus::Paused);
      // Already on the window's own thread, so the repaint is requested directly rather than
      // posted.
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case OverlayButton::Kind::Resume:
      resume_run(*shared.control);
      set_status(OverlayStatus::Running);
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case OverlayButton::Kind::Stop: request_stop(*shared.control); break;
    case OverlayButton::Kind::Close: close_overlay_window(hwnd); break;
  }
}

}  // namespace

// Works only on the thread that created the window, as DestroyWindow requires; other threads post
// kOverlayClose instead.
DWORD close_overlay_window(HWND hwnd) { return DestroyWindow(hwnd) ? 0 : GetLastError(); }

void place_overlay(HWND hwnd, OverlayShared& shared) {
  OverlayStatus status;
  {
    // Released before SetWindowPos, which calls back into the window procedure on this same
    // thread; a handler taking the lock again would deadlock.
    std::lock_guard<std::mutex> hold(shared.state_lock);
    status = shared.state.status;
  }
  RECT now{};
  PixRect current{};
  if (GetWindowRect(hwnd, &now)) current = {now.left, now.top, now.right, now.bottom};
  PixRect r = overlay_placement(window_dpi(hwnd), work_area(), current, status);
  SetWindowPos(hwnd, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
}

LRESULT CALLBACK overlay_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  OverlayShared* shared = shared_of(hwnd);
  if (!shared) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: paint(hwnd, *shared); return 0;
    // Reports the background as erased, which avoids flicker, since the paint covers the whole
    // client area in one copy.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR: SetCursor(LoadCursorW(nullptr, IDC_HAND)); return 1;
    // The click still arrives as a button message, but the program being automated keeps the
    // focus.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_LBUTTONUP: on_button_up(hwnd, *shared, lparam); return 0;
    case WM_HOTKEY:
      if (wparam == kAbortHotkeyId) request_stop(*shared->control);
      return 0;
    case WM_TIMER: DestroyWindow(hwnd); return 0;
    case kOverlayRepaint: {
      // cleared before the state is read, so that a change from now on
      // posts again
      shared->repaint_posted.store(false);
      place_overlay(hwnd, *shared);
      InvalidateRect(hwnd, nullptr, FALSE);
      bool done;
      {
        std::lock_guard<std::mutex> hold(shared->state_lock);
        done = shared->state.status == OverlayStatus::Done;
      }
      // Leaves the finished panel up for 2.5 seconds, then WM_TIMER destroys it. Another repaint
      // in the Done state uses the same timer id and so starts the wait again.
      if (done) SetTimer(hwnd, 1, 2500, nullptr);
      return 0;
    }
    case kOverlayClose: DestroyWindow(hwnd); return 0;
    case WM_DESTROY:
      UnregisterHotKey(hwnd, kAbortHotkeyId);
      overlay_window_handle.store(nullptr);
      // shared->hwnd keeps its old value, so this flag is what stops post_to_overlay from using
      // the dead handle.
      shared->closed.store(true);
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Holds its own reference to the shared record for as long as the loop runs, because the window
// stores only a raw pointer to it.
void overlay_thread_main(std::shared_ptr<OverlayShared> shared, std::promise<void>* ready) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  register_window_class(module, kOverlayClass, overlay_wnd_proc);
  // Created hidden and far off screen; place_overlay gives it its real size and position before it
  // is shown.
  HWND hwnd = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kOverlayClass,
                              L"Kolvane", WS_POPUP, -32000, -32000, 10, 10, nullptr, nullptr, module, nullptr);
  if (!hwnd) {
    // Set before the signal, so the waiting caller already sees the panel as closed when
    // start_overlay returns.
    shared->closed.store(true);
    ready->set_value();
    return;
  }
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shared.get()));
  // A layered window stays invisible until its attributes are set; 248 of 255 is about 97 percent
  // opaque.
  SetLayeredWindowAttributes(hwnd, 0, 248, LWA_ALPHA);
  DWORD corner = kCornerRound;
  DwmSetWindowAttribute(hwnd, kCornerPreferenceAttribute, &corner, sizeof corner);
  shared->hwnd.store(hwnd);
  overlay_window_handle.store(hwnd);

  // Registered on this thread because WM_HOTKEY goes to the queue of the window's thread. Without
  // a usable key the panel still works through its buttons.
  if (auto key = abort_hotkey_registration(shared->hotkey)) RegisterHotKey(hwnd, kAbortHotkeyId, key->mods, key->vk);

  place_overlay(hwnd, *shared);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  ready->set_value();

  MSG msg;
  // Ends on WM_QUIT, which returns 0, and also on an error, which returns -1.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

OverlayHandle start_overlay(const std::string& title, std::uint64_t total, Lang lang, const std::string& hotkey,
                            RunControlPtr control) {
  // Everything is filled in before the thread starts, so no lock is needed here, and hotkey and
  // lang are later read without one.
  auto shared = std::make_shared<OverlayShared>();
  shared->hotkey = hotkey;
  shared->control = std::move(control);
  shared->state.title = title;
  shared->state.total = total;
  shared->lang = lang;
  // A thread that ends without signalling breaks the promise, which also
  // releases the wait.
  auto ready = std::make_shared<std::promise<void>>();
  std::future<void> shown = ready->get_future();
  OverlayHandle handle;
  handle.shared = shared;
  handle.thread = std::thread([shared, ready]() mutable {
    overlay_thread_main(shared, ready.get());
    ready.reset();
  });
  shown.wait();
  // The caller now owns the thread and must join or detach it, since destroying a joinable
  // std::thread ends the program.
  return handle;
}

// Change the state first and post afterwards. Three changes made before the panel takes its
// message cause one repaint, which reads the latest state.
void post_to_overlay(const OverlayHandle& overlay, UINT message) {
  if (!overlay.shared) return;
  OverlayShared& shared = *overlay.shared;
  HWND hwnd = shared.hwnd.load();
  if (!hwnd || shared.closed.load()) return;
  // A fast run changes the state thousands of times a second; one message
  // per change would cost the run more than its steps (each post is a
  // round trip to the window server under Wine) and flood the panel's queue.
  if (message == kOverlayRepaint && shared.repaint_posted.exchange(true)) return;
  // A failed post must clear the flag again, or each later repaint would be dropped as already on
  // its way.
  if (!PostMessageW(hwnd, message, 0, 0) && message == kOverlayRepaint) shared.repaint_posted.store(false);
}

}  // namespace kolvane
