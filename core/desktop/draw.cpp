/*
 * Turns DIP lengths and font sizes into pixels through one rounding rule, and builds drawing lists
 * by appending one operation per call, so the list keeps the order of the calls.
 */
#include "core/desktop/draw.h"

#include <cmath>
#include <limits>

namespace kolvane {

const FontSpec kFonts[kFontCount] = {
    {L"Segoe UI", 400, 13}, {L"Segoe UI", 600, 13}, {L"Segoe UI", 400, 12},
    {L"Consolas", 400, 12}, {L"Segoe UI", 600, 15},
};

float dpi_scale(std::uint32_t dpi) { return static_cast<float>(dpi < 96 ? 96 : dpi) / 96.0f; }

std::int32_t scale_px(double v, float scale) {
  double r = std::round(v * static_cast<double>(scale));
  // These checks must come before the cast: converting a double that does not fit 32 bits is
  // undefined, and not-a-number would pass both range comparisons unnoticed.
  if (std::isnan(r)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::int32_t font_height_px(int font, float scale) {
  // An index outside the table falls back to font 0. The minus sign makes CreateFontW take the
  // size as character height, not cell height.
  return -scale_px(kFonts[font >= 0 && font < kFontCount ? font : 0].size, scale);
}

void add_fill(DrawList& ops, PixRect r, Colour c) {
  DrawOp op;
  op.kind = DrawOp::Kind::fill;
  op.rect = r;
  op.colour = c;
  ops.push_back(std::move(op));
}

void add_round(DrawList& ops, PixRect r, int radius, Colour fill, std::optional<Colour> outline) {
  DrawOp op;
  op.kind = DrawOp::Kind::round_rect;
  op.rect = r;
  op.colour = fill;
  op.outline = outline;
  op.radius = radius;
  ops.push_back(std::move(op));
}

void add_text(DrawList& ops, PixRect r, std::string text, int font, Colour c, unsigned flags) {
  DrawOp op;
  op.kind = DrawOp::Kind::text;
  op.rect = r;
  op.colour = c;
  op.text = std::move(text);
  op.font = font;
  op.flags = flags;
  ops.push_back(std::move(op));
}

}  // namespace kolvane
