#include "core/desktop/picker.h"

#include <gtest/gtest.h>

#include "core/unicode.h"

namespace kolvane {
namespace picker_tests {
namespace {

PixSize seven_per_char(std::string_view text, int, std::int32_t, bool) {
  return {static_cast<std::int32_t>(char_count(text)) * 7, 16};
}

TEST(Highlight, WindowAroundTheRectangle) {
  PixRect work{0, 0, 1920, 1040};
  struct Case {
    std::uint32_t dpi;
    PixRect target;
    bool label;
    std::optional<PixRect> work;
    PixRect window;
  } cases[] = {
      {96, {100, 200, 300, 400}, false, work, {97, 197, 303, 403}},
      {96, {100, 200, 300, 400}, true, work, {97, 175, 303, 403}},
      {120, {100, 200, 300, 400}, true, work, {97, 170, 303, 403}},
      // Past the top and wider than the screen: kept on the work area.
      {96, {-50, -10, 2500, 500}, true, work, {0, 0, 1920, 503}},
      {96, {-50, -10, 2500, 500}, true, std::nullopt, {-53, -35, 2503, 503}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(highlight_window_rect(c.dpi, c.target, c.label, c.work), c.window) << c.dpi;
}

TEST(Highlight, Painting) {
  DrawList ops = paint_highlight({206, 228}, 1.0f, "Edit  ·  Ctrl+Click", seven_per_char);
  ASSERT_EQ(ops.size(), 7u);
  EXPECT_EQ(ops[0].rect, (PixRect{0, 0, 206, 228}));
  EXPECT_EQ(ops[0].colour, kHighlightKey);
  EXPECT_EQ(ops[1].rect, (PixRect{0, 22, 206, 25}));
  EXPECT_EQ(ops[2].rect, (PixRect{0, 225, 206, 228}));
  EXPECT_EQ(ops[3].rect, (PixRect{0, 22, 3, 228}));
  EXPECT_EQ(ops[4].rect, (PixRect{203, 22, 206, 228}));
  // 19 characters: 133 + 16 wide band.
  EXPECT_EQ(ops[5].rect, (PixRect{0, 0, 149, 22}));
  EXPECT_EQ(ops[6].rect, (PixRect{8, 0, 145, 22}));
  EXPECT_EQ(ops[6].flags, 0x8024u);
  // A long label: the band stops at the wider of 120 DIP and the window.
  DrawList narrow = paint_highlight({60, 100}, 1.0f, std::string(40, 'x'), seven_per_char);
  EXPECT_EQ(narrow[5].rect, (PixRect{0, 0, 120, 22}));
  // No label: no band, the frame starts at the top.
  DrawList bare = paint_highlight({50, 50}, 1.0f, "", seven_per_char);
  ASSERT_EQ(bare.size(), 5u);
  EXPECT_EQ(bare[1].rect, (PixRect{0, 0, 50, 3}));
}

TEST(Picker, HookDecisions) {
  PickerState s;
  EXPECT_FALSE(picker_mouse_event(s, 0x201, false, 5, 5));  // a plain click reaches the application
  EXPECT_FALSE(picker_mouse_event(s, 0x202, false, 5, 5));
  EXPECT_FALSE(s.picked);
  EXPECT_FALSE(picker_mouse_event(s, 0x200, true, 5, 5));  // moves pass
  EXPECT_TRUE(picker_mouse_event(s, 0x201, true, 10, 20));
  EXPECT_EQ(s.picked, std::make_pair(10, 20));
  EXPECT_TRUE(picker_mouse_event(s, 0x202, false, 10, 20));  // its release is taken too
  EXPECT_FALSE(picker_mouse_event(s, 0x202, false, 10, 20));
  EXPECT_FALSE(picker_mouse_event(s, 0x204, true, 1, 1));  // right button

  PickerState w;
  w.window_mode = true;
  EXPECT_TRUE(picker_mouse_event(w, 0x201, false, 7, 8));
  EXPECT_EQ(w.picked, std::make_pair(7, 8));

  PickerState k;
  EXPECT_FALSE(picker_key_event(k, 0x104, 27));  // Alt+Esc
  EXPECT_FALSE(picker_key_event(k, 0x101, 27));
  EXPECT_FALSE(picker_key_event(k, 0x100, 13));
  EXPECT_FALSE(k.cancelled);
  EXPECT_TRUE(picker_key_event(k, 0x100, 27));
  EXPECT_TRUE(k.cancelled);
}

}  // namespace
}  // namespace picker_tests
}  // namespace kolvane
