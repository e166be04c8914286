/*
 * Pins down the pixel arithmetic that the layouts build on: scaling by DPI, rounding, font heights
 * and the edges of a rectangle.
 */
#include "core/desktop/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kolvane {
namespace draw_tests {
namespace {

TEST(Draw, ScaleFollowsDpiNeverBelow96) {
  EXPECT_EQ(dpi_scale(96), 1.0f);
  EXPECT_EQ(dpi_scale(72), 1.0f);
  EXPECT_EQ(dpi_scale(0), 1.0f);
  EXPECT_EQ(dpi_scale(120), 1.25f);
  EXPECT_EQ(dpi_scale(144), 1.5f);
}

// Halves show the rule: 22 x 1.25 = 27.5 gives 28, and -2.5 gives -3, not -2. The huge values must
// stop at the 32-bit limits.
TEST(Draw, ScalePxRoundsHalvesAwayAndSaturates) {
  struct Case {
    double v;
    float scale;
    std::int32_t px;
  } cases[] = {
      {13, 1.0f, 13},   {13, 1.25f, 16},  {15, 1.5f, 23},  {22, 1.25f, 28}, {3, 1.25f, 4},
      {-2.5, 1.0f, -3}, {0.49, 1.0f, 0}, {1e12, 1.0f, std::numeric_limits<std::int32_t>::max()},
      {-1e12, 1.0f, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<double>::quiet_NaN(), 1.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(scale_px(c.v, c.scale), c.px) << c.v << " x " << c.scale;
}

TEST(Draw, FontHeights) {
  const std::int32_t at96[] = {-13, -13, -12, -12, -15};
  for (int f = 0; f < kFontCount; ++f) EXPECT_EQ(font_height_px(f, 1.0f), at96[f]) << f;
  // 13 x 1.25 = 16.25 rounds to 16, and 15 x 1.5 = 22.5 rounds to 23, before the sign is turned.
  EXPECT_EQ(font_height_px(0, dpi_scale(120)), -16);
  EXPECT_EQ(font_height_px(4, dpi_scale(144)), -23);
  EXPECT_EQ(kFonts[1].weight, 600);
  EXPECT_EQ(std::wstring(kFonts[3].face), L"Consolas");
}

// Right and bottom are outside, so rectangles that share an edge never both contain a point.
TEST(Draw, RectContainsHalfOpen) {
  PixRect r{10, 20, 30, 40};
  EXPECT_TRUE(r.contains(10, 20));
  EXPECT_TRUE(r.contains(29, 39));
  EXPECT_FALSE(r.contains(30, 25));
  EXPECT_FALSE(r.contains(15, 40));
  EXPECT_FALSE(r.contains(9, 25));
}

}  // namespace
}  // namespace draw_tests
}  // namespace kolvane
