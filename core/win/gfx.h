// GDI drawing for the runner's own windows: a per-paint context with a font
// cache, the shapes and text the layouts ask for, and the double-buffered
// paint they all share.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/desktop/draw.h"

namespace kolvane {

// Made at the start of one paint, dropped at its end.
struct GfxContext {
  HDC hdc = nullptr;
  float scale = 1.0f;
  std::vector<std::pair<int, HFONT>> fonts;  // created during this paint
};

void fill_rect(HDC hdc, const PixRect& r, Colour colour);
// Corner width and height 2 × radius; without an outline the edge takes the
// fill colour.
void round_rect(HDC hdc, float scale, const PixRect& r, int radius, Colour fill, std::optional<Colour> outline);
HFONT font_for(GfxContext& ctx, int font);

// UTF-16 with 8 zero units after the text; `length` counts the text only.
struct WideText {
  std::vector<wchar_t> units;
  int length = 0;
};
WideText to_wide(std::string_view text);

// Nothing for an empty text or a rectangle without width; "&" is drawn as
// it is.
void draw_text(GfxContext& ctx, const PixRect& r, std::string_view text, int font, Colour colour, unsigned flags);
PixSize measure_text(GfxContext& ctx, std::string_view text, int font, std::int32_t max_width, bool wrap);
void delete_fonts(GfxContext& ctx);

// Draws a layout's operations.
void draw_ops(GfxContext& ctx, const DrawList& ops);
// measure_text as the layouts take it.
MeasureFn gdi_measure(GfxContext& ctx);

// Registers the class of one of our own windows, with the arrow cursor.
// Each window registers again when it is made; a class that is already
// registered stays as it is.
void register_window_class(HINSTANCE module, const wchar_t* name, WNDPROC proc,
                           HBRUSH background = nullptr);

// The window's DPI, never below 96.
UINT window_dpi(HWND hwnd);

// WM_PAINT: paints into a memory bitmap of the client size and copies it to
// the window in one BitBlt.
void paint_double_buffered(HWND hwnd, const std::function<void(GfxContext& ctx, PixSize client)>& paint);

}  // namespace kolvane
