/*
 * Shows a modal window whose state is a thread-local ConfirmView. show_confirm_window stores the
 * view before it creates the window, measures the content by a paint_confirm call that does not
 * draw, sizes the window to fit and runs the message loop. Painting renews the hit list that the
 * mouse messages are tested against. A deciding click or key destroys the window, and WM_DESTROY
 * posts the quit message that ends the loop, after which the choice is read from the view.
 */
#include "core/win/confirm.h"

#include <memory>

#include "core/os/handles_win.h"

namespace kolvane {
namespace {

// The window procedure reaches the view of the window showing on this thread.
thread_local std::unique_ptr<ConfirmView> current_view;

// The halves are signed: an x one pixel left of the client area comes as 0xFFFF and must read as
// -1, not 65535.
POINT client_point(LPARAM lparam) {
  return {static_cast<std::int16_t>(LOWORD(lparam)), static_cast<std::int16_t>(HIWORD(lparam))};
}

}  // namespace

std::int32_t paint_confirm(GfxContext& ctx, ConfirmView& view, std::int32_t width, bool draw) {
  DrawList ops;
  ConfirmLayout layout = layout_confirm(view, width, ctx.scale, gdi_measure(ctx), draw ? &ops : nullptr);
  if (draw) {
    draw_ops(ctx, ops);
    // Kept from the drawing pass alone, so the targets match what was painted and a measuring pass
    // leaves them as they are.
    view.hits = std::move(layout.hits);
  }
  return layout.height;
}

LRESULT CALLBACK confirm_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  ConfirmView* view = current_view.get();
  if (!view) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      paint_double_buffered(hwnd, [&](GfxContext& ctx, PixSize client) {
        paint_confirm(ctx, *view, client.width, true);
      });
      return 0;
    // Reports the background as erased and leaves it to the buffered paint, which avoids a flash
    // between the two.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR: {
      POINT p{};
      GetCursorPos(&p);
      ScreenToClient(hwnd, &p);
      bool on_hit = confirm_hit_at(view->hits, p.x, p.y) != kNoHover;
      SetCursor(LoadCursorW(nullptr, on_hit ? IDC_HAND : IDC_ARROW));
      return 1;
    }
    case WM_MOUSEMOVE: {
      // The targets come from the last paint; one still pending (the window
      // was only just shown) must happen first, or an early click is lost.
      UpdateWindow(hwnd);
      POINT p = client_point(lparam);
      if (confirm_on_move(*view, p.x, p.y)) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP: {
      UpdateWindow(hwnd);
      POINT p = client_point(lparam);
      // True means the click settled the question; otherwise the window stays and is repainted to
      // show what the click may have changed.
      if (confirm_on_click(*view, p.x, p.y)) {
        DestroyWindow(hwnd);
      } else {
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (confirm_on_key(*view, static_cast<std::uint32_t>(wparam))) DestroyWindow(hwnd);
      return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

ConfirmChoice show_confirm_window(const std::string& name, bool downloaded, Lang lang, std::uint64_t step_count,
                                  const ScriptScan& scan) {
  auto view = std::make_unique<ConfirmView>();
  view->name = name;
  view->groups = confirm_groups(scan, lang);
  view->step_count = step_count;
  view->downloaded = downloaded;
  view->lang = lang;
  current_view = std::move(view);

  HINSTANCE module = GetModuleHandleW(nullptr);
  if (!module) {
    current_view.reset();
    return ConfirmChoice::Cancel;
  }
  register_window_class(module, kConfirmClass, confirm_wnd_proc);
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // The 100 by 100 size is a placeholder: the DPI is asked of the window itself, and the real size
  // follows from it. Without WS_VISIBLE the window stays hidden until SetWindowPos shows it.
  HWND hwnd = CreateWindowExW(ex_style, kConfirmClass, L"Kolvane", style, 0, 0, 100, 100, nullptr, nullptr, module,
                              nullptr);
  if (!hwnd) {
    current_view.reset();
    return ConfirmChoice::Cancel;
  }

  const UINT dpi = window_dpi(hwnd);
  const std::int32_t width = confirm_width(dpi);
  if (UniqueWindowDc dc({hwnd, GetDC(hwnd)}); dc) {
    SetBkMode(dc.get().dc, TRANSPARENT);
    GfxContext ctx;
    ctx.hdc = dc.get().dc;
    ctx.scale = dpi_scale(dpi);
    current_view->height = paint_confirm(ctx, *current_view, width, false);
    delete_fonts(ctx);
  }

  const RECT client{0, 0, width, current_view->height};
  RECT frame = client;
  // Where the DPI-aware form does nothing (Wine answers TRUE and leaves the
  // rectangle as it was), the system-DPI form keeps the content from being
  // cut off under the caption.
  if (!AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi) || EqualRect(&frame, &client)) {
    frame = client;
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  }
  // The frame grows outward from a client area at 0, so its left and top go negative: from -3 to
  // 403 is 406 wide.
  const int ww = frame.right - frame.left, wh = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Centred in the work area, which leaves out the taskbar. With a work area from 0 to 1920 and a
  // width of 400, x is 760.
  SetWindowPos(hwnd, HWND_TOPMOST, (work.left + work.right - ww) / 2, (work.top + work.bottom - wh) / 2, ww, wh,
               SWP_SHOWWINDOW);
  SetForegroundWindow(hwnd);

  MSG msg;
  // Zero stands for the quit message and -1 for an error, and both must end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Moving the view out leaves current_view empty, so nothing of this question stays behind on the
  // thread.
  std::unique_ptr<ConfirmView> done = std::move(current_view);
  return done ? done->choice : ConfirmChoice::Closed;
}

}  // namespace kolvane
