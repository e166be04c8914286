/*
 * Checks the confirmation window's geometry, colours and input without GDI: a fake measure with
 * fixed character sizes makes the expected pixels computable by hand. layout_confirm turns a view
 * into drawing operations, a height and hit rectangles, which the layout tests compare with exact
 * numbers. The input tests first store the returned hits in the view, because the click and move
 * functions are given only the view and a point. A last test reads the table of interface texts.
 */
#include "core/desktop/confirm_layout.h"

#include <gtest/gtest.h>

#include "core/desktop/ui_texts.h"
#include "core/unicode.h"

namespace kolvane {
namespace confirm_layout_tests {
namespace {

using Hits = std::vector<ConfirmHit>;
using H = ConfirmHitKind;

// 7 pixels a character (14 in the title font), 20 pixels a line; wrapped
// text takes as many lines as its width needs.
PixSize fake_measure(std::string_view text, int font, std::int32_t max_width, bool wrap) {
  if (text.empty()) return {0, 0};
  std::int32_t w = static_cast<std::int32_t>(char_count(text)) * (font == 4 ? 14 : 7);
  if (!wrap || w <= max_width) return {w, 20};
  // Rounds up to whole lines: the 42-character download title is 588 pixels wide in the title
  // font, and (588 + 351) / 352 gives 2 lines.
  std::int32_t lines = (w + max_width - 1) / max_width;
  return {max_width, 20 * lines};
}

// Compares the whole text, so an empty result shows that a text was not drawn. The pointers lead
// into `ops` and hold only while that list lives and does not grow.
std::vector<const DrawOp*> texts(const DrawList& ops, std::string_view text) {
  std::vector<const DrawOp*> found;
  for (const auto& op : ops)
    if (op.kind == DrawOp::Kind::text && op.text == text) found.push_back(&op);
  return found;
}

TEST(ConfirmLayout, PlainScriptAt96Dpi) {
  ConfirmView v;
  v.name = "demo.brix";
  v.step_count = 4;
  DrawList ops;
  ConfirmLayout l = layout_confirm(v, confirm_width(96), 1.0f, fake_measure, &ops);
  EXPECT_EQ(confirm_width(96), 440);
  EXPECT_EQ(confirm_width(72), 440);
  EXPECT_EQ(confirm_width(144), 660);
  // Each button is 96 by 36 pixels. Cancel starts at the left margin of 20, Run ends at the right
  // one, and Edit stands 8 pixels before Run. The height is the buttons' bottom plus 20: 118 + 20
  // = 138.
  EXPECT_EQ(l.hits, (Hits{{{20, 82, 116, 118}, H::Cancel}, {{220, 82, 316, 118}, H::Edit},
                          {{324, 82, 420, 118}, H::Run}}));
  EXPECT_EQ(l.height, 138);
  ASSERT_EQ(texts(ops, "Run this script?").size(), 1u);
  EXPECT_EQ(texts(ops, "Run this script?")[0]->rect, (PixRect{68, 18, 420, 38}));
  ASSERT_EQ(texts(ops, "demo.brix · 4 steps").size(), 1u);
  EXPECT_EQ(texts(ops, "demo.brix · 4 steps")[0]->rect, (PixRect{68, 42, 420, 60}));
  EXPECT_TRUE(texts(ops, "THIS SCRIPT WILL").empty());
  EXPECT_TRUE(texts(ops, "Don't ask again for this file").empty());
  EXPECT_EQ(texts(ops, "▶  Run").size(), 1u);
  // The background covers at least 200 DIP.
  EXPECT_EQ(ops[0].rect, (PixRect{0, 0, 440, 200}));
}

TEST(ConfirmLayout, GroupsChipsAndTheDownloadBox) {
  ScriptScan scan;
  for (int i = 0; i < 10; ++i) scan.apps.push_back("app" + std::to_string(i) + "abcdef");  // 10 characters
  scan.web = {"example.com"};
  ConfirmView v;
  v.name = "x.brix";
  v.downloaded = true;
  v.groups = confirm_groups(scan, Lang::en);
  ASSERT_EQ(v.groups.size(), 2u);
  EXPECT_EQ(v.groups[0].label, "Open apps");
  EXPECT_EQ(v.groups[1].label, "Visit web");
  DrawList ops;
  ConfirmLayout l = layout_confirm(v, 440, 1.0f, fake_measure, &ops);

  // The title wraps onto two lines and pushes everything down.
  ASSERT_EQ(texts(ops, "Run a script downloaded from the Internet?").size(), 1u);
  EXPECT_EQ(texts(ops, "Run a script downloaded from the Internet?")[0]->rect, (PixRect{68, 18, 420, 58}));
  ASSERT_EQ(texts(ops, "THIS SCRIPT WILL").size(), 1u);
  EXPECT_EQ(texts(ops, "THIS SCRIPT WILL")[0]->rect, (PixRect{20, 84, 420, 102}));
  // Three chips a row, eight chips, then "+2".
  std::vector<PixRect> chips;
  for (const auto& op : ops)
    if (op.kind == DrawOp::Kind::round_rect && op.radius == 4) chips.push_back(op.rect);
  // A chip is its text plus 12 pixels: 10 x 7 + 12 = 82. With 6 pixels between chips a fourth
  // would span 400 to 482, past the right margin at 420, so a new row starts 26 pixels lower. The
  // last chip is the web group's: 11 x 7 + 12 = 89.
  EXPECT_EQ(chips, (std::vector<PixRect>{{136, 114, 218, 136},
                                         {224, 114, 306, 136},
                                         {312, 114, 394, 136},
                                         {136, 140, 218, 162},
                                         {224, 140, 306, 162},
                                         {312, 140, 394, 162},
                                         {136, 166, 218, 188},
                                         {224, 166, 306, 188},
                                         {136, 204, 225, 226}}));
  EXPECT_TRUE(texts(ops, "app8abcdef").empty());
  ASSERT_EQ(texts(ops, "+2").size(), 1u);
  // The count stands where a ninth chip would start, 306 + 6, and is text only: no radius-4
  // rectangle was collected for it.
  EXPECT_EQ(texts(ops, "+2")[0]->rect, (PixRect{312, 166, 372, 188}));
  ASSERT_EQ(texts(ops, "app0abcdef").size(), 1u);
  EXPECT_EQ(texts(ops, "app0abcdef")[0]->rect, (PixRect{142, 114, 214, 136}));
  // The box comes before the buttons in the hits; the click test below relies on this when it
  // takes entries 0 and 3.
  EXPECT_EQ(l.hits, (Hits{{{20, 242, 420, 264}, H::DontAsk},
                          {{20, 278, 116, 314}, H::Cancel},
                          {{220, 278, 316, 314}, H::Edit},
                          {{324, 278, 420, 314}, H::Run}}));
  EXPECT_EQ(l.height, 334);
}

TEST(ConfirmLayout, WideEntryIsCutToTheRoom) {
  ConfirmView v;
  v.groups = {{"Run commands", {std::string(60, 'x')}}};
  DrawList ops;
  layout_confirm(v, 440, 1.0f, fake_measure, &ops);
  std::vector<PixRect> chips;
  for (const auto& op : ops)
    if (op.kind == DrawOp::Kind::round_rect && op.radius == 4) chips.push_back(op.rect);
  ASSERT_EQ(chips.size(), 1u);
  // The text would need 60 x 7 + 12 = 432 pixels, but only 420 - 136 = 284 are left beside the
  // label.
  EXPECT_EQ(chips[0].right - chips[0].left, 284);
  ASSERT_EQ(texts(ops, std::string(60, 'x')).size(), 1u);
  // The operation keeps the full text; shortening it is left to the ellipsis flag at painting.
  EXPECT_EQ(texts(ops, std::string(60, 'x'))[0]->flags & dt::end_ellipsis, dt::end_ellipsis);
}

TEST(ConfirmLayout, HoverChangesCancelAndEditButNotRun) {
  ConfirmView v;
  // Gathers the radius-6 rectangles, which are the buttons in the order Cancel, Edit, Run. The
  // view is captured by reference, so each call replaces the hover set by the one before.
  auto fills = [&](std::uint8_t hover) {
    v.hover = hover;
    DrawList ops;
    layout_confirm(v, 440, 1.0f, fake_measure, &ops);
    std::vector<Colour> c;
    for (const auto& op : ops)
      if (op.kind == DrawOp::Kind::round_rect && op.radius == 6) c.push_back(op.colour);
    return c;
  };
  const Colour white = rgb(255, 255, 255), hov = rgb(241, 246, 245), run = rgb(194, 65, 12);
  EXPECT_EQ(fills(kNoHover), (std::vector<Colour>{white, white, run}));
  EXPECT_EQ(fills(static_cast<std::uint8_t>(H::Cancel)), (std::vector<Colour>{hov, white, run}));
  EXPECT_EQ(fills(static_cast<std::uint8_t>(H::Edit)), (std::vector<Colour>{white, hov, run}));
  EXPECT_EQ(fills(static_cast<std::uint8_t>(H::Run)), (std::vector<Colour>{white, white, run}));
}

TEST(ConfirmLayout, ClicksAndKeys) {
  ConfirmView v;
  v.downloaded = true;
  v.hits = layout_confirm(v, 440, 1.0f, fake_measure, nullptr).hits;
  // Outside every rectangle: nothing chosen.
  EXPECT_FALSE(confirm_on_click(v, 5, 5));
  EXPECT_EQ(v.choice, ConfirmChoice::Closed);
  // The box flips; Run then forgets the mark.
  const PixRect box = v.hits[0].rect, run = v.hits[3].rect;
  EXPECT_FALSE(confirm_on_click(v, box.left + 1, box.top + 1));
  EXPECT_TRUE(v.dont_ask);
  EXPECT_TRUE(confirm_on_click(v, run.left, run.top));
  EXPECT_EQ(v.choice, ConfirmChoice::RunForgetMark);

  struct Case {
    bool dont_ask;
    std::uint32_t key;
    bool closes;
    ConfirmChoice choice;
  } keys[] = {
      {false, 13, true, ConfirmChoice::Run},
      {true, 13, true, ConfirmChoice::RunForgetMark},
      {true, 27, true, ConfirmChoice::Cancel},
      {false, 65, false, ConfirmChoice::Closed},
  };
  for (const Case& c : keys) {
    // Each key gets a fresh view, since a choice stays in the view. Key 13 runs, and also forgets
    // the mark if the box is ticked; 27 cancels even when it is ticked; 65 leaves the window open.
    ConfirmView k;
    k.dont_ask = c.dont_ask;
    EXPECT_EQ(confirm_on_key(k, c.key), c.closes) << c.key;
    EXPECT_EQ(k.choice, c.choice) << c.key;
  }
  ConfirmView b;
  b.hits = layout_confirm(b, 440, 1.0f, fake_measure, nullptr).hits;
  // This is Edit's top-left pixel; the click on Cancel below takes its last pixel, as the edges
  // 116 and 118 lie outside.
  EXPECT_TRUE(confirm_on_click(b, 220, 82));
  EXPECT_EQ(b.choice, ConfirmChoice::Edit);
  EXPECT_TRUE(confirm_on_click(b, 115, 117));
  EXPECT_EQ(b.choice, ConfirmChoice::Cancel);
  // The result tells whether the hover changed: entering Cancel does change it, moving inside does
  // not, and leaving the rectangles resets it to kNoHover.
  EXPECT_TRUE(confirm_on_move(b, 30, 90));
  EXPECT_EQ(b.hover, static_cast<std::uint8_t>(H::Cancel));
  EXPECT_FALSE(confirm_on_move(b, 31, 91));
  EXPECT_TRUE(confirm_on_move(b, 0, 0));
  EXPECT_EQ(b.hover, kNoHover);
}

TEST(UiTexts, TableInThreeLanguages) {
  EXPECT_EQ(tr(txt::done, Lang::vi), "Xong");
  EXPECT_EQ(tr(txt::cancel, Lang::ja), "キャンセル");
  EXPECT_EQ(tr(txt::dont_ask, Lang::en), "Don't ask again for this file");
  EXPECT_EQ(tr(txt::paused, Lang::en), "Paused");
  EXPECT_EQ(tr(txt::paused, static_cast<Lang>(7)), "Paused");
  EXPECT_EQ(tr(24, Lang::en), "");
  EXPECT_EQ(to_upper(tr(txt::will, Lang::vi)), "KỊCH BẢN NÀY SẼ");
  EXPECT_EQ(recording_title(Lang::ja), "● 操作を記録中");
}

}  // namespace
}  // namespace confirm_layout_tests
}  // namespace kolvane
