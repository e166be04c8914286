/*
 * Draws a layout's operations with GDI and gives the layouts their text measuring.
 * paint_double_buffered builds a context around a memory bitmap, lets its callback draw there,
 * frees the fonts and copies the result to the window. Drawing and measuring share the context's
 * font cache, so a size measured during a paint is made with the same font that draws it. GDI
 * objects are selected back out before they are deleted, an order the functions here rely on.
 */
#include "core/win/gfx.h"

#include <algorithm>

#include "core/os/handles_win.h"
#include "core/os/text.h"

namespace kolvane {

void fill_rect(HDC hdc, const PixRect& r, Colour colour) {
  UniqueGdiObject brush(CreateSolidBrush(colour));
  if (!brush) return;
  RECT rc{r.left, r.top, r.right, r.bottom};
  FillRect(hdc, &rc, static_cast<HBRUSH>(brush.get()));
}

void round_rect(HDC hdc, float scale, const PixRect& r, int radius, Colour fill, std::optional<Colour> outline) {
  UniqueGdiObject brush(CreateSolidBrush(fill));
  UniqueGdiObject pen(outline ? CreatePen(PS_SOLID, 1, *outline) : CreatePen(PS_SOLID, 0, fill));
  // A brush or pen that could not be made is not selected, and the shape is drawn with what the
  // context already holds.
  HGDIOBJ old_brush = brush ? SelectObject(hdc, brush.get()) : nullptr;
  HGDIOBJ old_pen = pen ? SelectObject(hdc, pen.get()) : nullptr;
  // RoundRect takes the full width and height of the corner ellipse, so a radius that scales to 12
  // pixels becomes 24.
  int corner = 2 * scale_px(radius, scale);
  RoundRect(hdc, r.left, r.top, r.right, r.bottom, corner, corner);
  if (old_pen) SelectObject(hdc, old_pen);
  if (old_brush) SelectObject(hdc, old_brush);
}

// An index outside the table falls back to font 0. The handle belongs to the context and is valid
// until delete_fonts; a failed creation is not cached, so the next call tries again.
HFONT font_for(GfxContext& ctx, int font) {
  if (font < 0 || font >= kFontCount) font = 0;
  for (const auto& [index, handle] : ctx.fonts)
    if (index == font) return handle;
  const FontSpec& f = kFonts[font];
  HFONT handle = CreateFontW(font_height_px(font, ctx.scale), 0, 0, 0, f.weight, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0,
                             f.face);
  if (handle) ctx.fonts.emplace_back(font, handle);
  return handle;
}

WideText to_wide(std::string_view text) {
  std::wstring w = widen(text);
  WideText out;
  out.length = static_cast<int>(w.size());
  out.units.reserve(w.size() + 8);
  out.units.assign(w.begin(), w.end());
  out.units.resize(w.size() + 8, L'\0');
  return out;
}

void draw_text(GfxContext& ctx, const PixRect& r, std::string_view text, int font, Colour colour, unsigned flags) {
  if (text.empty() || r.right <= r.left) return;
  HFONT handle = font_for(ctx, font);
  HGDIOBJ old = handle ? SelectObject(ctx.hdc, handle) : nullptr;
  SetTextColor(ctx.hdc, colour);
  WideText w = to_wide(text);
  RECT rc{r.left, r.top, r.right, r.bottom};
  DrawTextW(ctx.hdc, w.units.data(), w.length, &rc, flags | DT_NOPREFIX);
  if (old) SelectObject(ctx.hdc, old);
}

// With wrap, lines break at max_width and the height grows, though a single longer word can still
// widen the result. Without wrap, max_width does not limit the returned width.
PixSize measure_text(GfxContext& ctx, std::string_view text, int font, std::int32_t max_width, bool wrap) {
  if (text.empty()) return {0, 0};
  HFONT handle = font_for(ctx, font);
  HGDIOBJ old = handle ? SelectObject(ctx.hdc, handle) : nullptr;
  WideText w = to_wide(text);
  RECT rc{0, 0, max_width, 0};
  DrawTextW(ctx.hdc, w.units.data(), w.length, &rc,
            DT_CALCRECT | DT_NOPREFIX | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
  if (old) SelectObject(ctx.hdc, old);
  return {rc.right - rc.left, rc.bottom - rc.top};
}

void delete_fonts(GfxContext& ctx) {
  for (const auto& [index, handle] : ctx.fonts) DeleteObject(handle);
  // Emptied so that the next font_for makes new fonts instead of returning deleted handles.
  ctx.fonts.clear();
}

void draw_ops(GfxContext& ctx, const DrawList& ops) {
  // List order is stacking order: a later operation paints over an earlier one.
  for (const DrawOp& op : ops) {
    switch (op.kind) {
      case DrawOp::Kind::fill: fill_rect(ctx.hdc, op.rect, op.colour); break;
      case DrawOp::Kind::round_rect:
        round_rect(ctx.hdc, ctx.scale, op.rect, op.radius, op.colour, op.outline);
        break;
      case DrawOp::Kind::text: draw_text(ctx, op.rect, op.text, op.font, op.colour, op.flags); break;
    }
  }
}

MeasureFn gdi_measure(GfxContext& ctx) {
  // Holds the context by reference, so the returned function must not be used after the context is
  // gone.
  return [&ctx](std::string_view text, int font, std::int32_t max_width, bool wrap) {
    return measure_text(ctx, text, font, max_width, wrap);
  };
}

void register_window_class(HINSTANCE module, const wchar_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

UINT window_dpi(HWND hwnd) {
  UINT dpi = hwnd ? GetDpiForWindow(hwnd) : 0;
  return dpi < 96 ? 96 : dpi;
}

void paint_double_buffered(HWND hwnd, const std::function<void(GfxContext& ctx, PixSize client)>& paint) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  if (!hdc) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  // The bitmap is at least 1 by 1 even for an empty client area, while the callback still gets the
  // true size, possibly 0.
  const int w = std::max<LONG>(client.right - client.left, 1), h = std::max<LONG>(client.bottom - client.top, 1);
  UniqueMemoryDc mem(CreateCompatibleDC(hdc));
  UniqueGdiObject bitmap(mem ? CreateCompatibleBitmap(hdc, w, h) : nullptr);
  // If either could not be made, the callback does not run, but EndPaint below still marks the
  // area as painted.
  if (mem && bitmap) {
    HGDIOBJ old = SelectObject(mem.get(), bitmap.get());
    SetBkMode(mem.get(), TRANSPARENT);
    GfxContext ctx;
    ctx.hdc = mem.get();
    ctx.scale = dpi_scale(window_dpi(hwnd));
    paint(ctx, {client.right - client.left, client.bottom - client.top});
    delete_fonts(ctx);
    BitBlt(hdc, 0, 0, w, h, mem.get(), 0, 0, SRCCOPY);
    // The bitmap must leave the memory context before the reset below, because GDI does not delete
    // a selected bitmap.
    SelectObject(mem.get(), old);
  }
  bitmap.reset();
  mem.reset();
  EndPaint(hwnd, &ps);
}

}  // namespace kolvane
