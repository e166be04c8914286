// The drawing model of the runner's own windows (progress overlay, highlight
// frame, confirmation window): DPI scaling, the five fonts and a list of
// drawing operations that a layout produces and the Windows side paints with
// GDI. Layouts measure text through a function they are given, so that they
// run the same with GDI and with a fake measure in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane {

// A GDI colour value: red, green and blue bytes from the low end.
using Colour = std::uint32_t;
constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
}

// Client or screen pixels.
struct PixRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool contains(std::int32_t x, std::int32_t y) const {
    return left <= x && x < right && top <= y && y < bottom;
  }
  friend bool operator==(const PixRect&, const PixRect&) = default;
};

struct PixSize {
  std::int32_t width = 0, height = 0;
  friend bool operator==(const PixSize&, const PixSize&) = default;
};

// The window's DPI over 96, a DPI below 96 counting as 96.
float dpi_scale(std::uint32_t dpi);

// A length of v DIP (1/96 inch) in pixels: halves away from zero, saturated
// to 32 bits, not-a-number 0.
std::int32_t scale_px(double v, float scale);

struct FontSpec {
  const wchar_t* face;
  int weight;
  int size;  // character height in DIP
};
// 0 Segoe UI 13, 1 Segoe UI 13 semibold, 2 Segoe UI 12, 3 Consolas 12,
// 4 Segoe UI 15 semibold.
inline constexpr int kFontCount = 5;
extern const FontSpec kFonts[kFontCount];
// The height given to CreateFontW: minus the scaled character height.
std::int32_t font_height_px(int font, float scale);

// DrawTextW flags the layouts use.
namespace dt {
inline constexpr unsigned center = 0x1;
inline constexpr unsigned right = 0x2;
inline constexpr unsigned vcenter = 0x4;
inline constexpr unsigned wordbreak = 0x10;
inline constexpr unsigned singleline = 0x20;
inline constexpr unsigned calcrect = 0x400;
inline constexpr unsigned noprefix = 0x800;
inline constexpr unsigned end_ellipsis = 0x8000;
inline constexpr unsigned line = singleline | vcenter | end_ellipsis;  // 0x8024
inline constexpr unsigned line_center = line | center;              // 0x8025
inline constexpr unsigned line_right = line | right;                // 0x8026
inline constexpr unsigned wrapped = wordbreak | end_ellipsis;       // 0x8010
}  // namespace dt

// (width, height) in pixels of a text in a font, on one line or wrapped to
// the width; (0, 0) for an empty text.
using MeasureFn = std::function<PixSize(std::string_view text, int font, std::int32_t max_width, bool wrap)>;

struct DrawOp {
  enum class Kind { fill, round_rect, text };
  Kind kind = Kind::fill;
  PixRect rect;
  Colour colour = 0;              // fill, or the text colour
  std::optional<Colour> outline;  // round_rect: 1-pixel outline
  int radius = 0;                 // round_rect, in DIP
  std::string text;
  int font = 0;
  unsigned flags = 0;
};
using DrawList = std::vector<DrawOp>;

void add_fill(DrawList& ops, PixRect r, Colour c);
void add_round(DrawList& ops, PixRect r, int radius, Colour fill, std::optional<Colour> outline = std::nullopt);
void add_text(DrawList& ops, PixRect r, std::string text, int font, Colour c, unsigned flags);

}  // namespace kolvane
