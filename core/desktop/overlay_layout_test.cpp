/*
 * Checks the overlay's layout functions with exact pixel rectangles, texts and delays, without
 * opening a window. Most paint tests build a state with state(), paint it at scale 1 and search
 * the drawing operations with find_text. The expected numbers follow from the paddings and sizes
 * in the layout code, so a change to one measure there moves several of them here.
 */
#include "core/desktop/overlay_layout.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace overlay_layout_tests {
namespace {

using K = OverlayButton::Kind;

// Matches the whole text, not a part of it, and returns the first hit or null. The pointer refers
// into the list passed in, so that list must outlive it.
const DrawOp* find_text(const DrawList& ops, const std::string& text) {
  for (const auto& op : ops)
    if (op.kind == DrawOp::Kind::text && op.text == text) return &op;
  return nullptr;
}

// The defaults give a run at step 2 of 5 with all texts filled in, error included, so a test can
// tell that a text is left out because of the status and not because it is empty.
OverlayState state(OverlayStatus status, std::uint64_t n = 2, std::uint64_t total = 5) {
  OverlayState s;
  s.title = "Report";
  s.line = "Click · OK";
  s.log = "clicked";
  s.error = "element not found";
  s.n = n;
  s.total = total;
  s.elapsed_ms = 12345;
  s.status = status;
  return s;
}

TEST(OverlayLayout, RunningAt96Dpi) {
  OverlayPaint p = paint_overlay(state(OverlayStatus::Running), {340, 136}, 1.0f, Lang::en, "Pause");
  // The buttons start at 90 + 14 = 104 and are 28 high. Stop begins 8 pixels after Pause ends at
  // 106.
  EXPECT_EQ(p.buttons, (std::vector<OverlayButton>{{{14, 104, 106, 132}, K::Pause}, {{114, 104, 186, 132}, K::Stop}}));
  const DrawOp* status = find_text(p.ops, "Click · OK");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->rect, (PixRect{14, 44, 326, 64}));
  // Pins the flags that dt::line stands for; the counter below does the same for dt::line_right.
  EXPECT_EQ(status->flags, 0x8024u);
  const DrawOp* log = find_text(p.ops, "clicked");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->rect, (PixRect{14, 66, 326, 84}));
  const DrawOp* counter = find_text(p.ops, "2 / 5");
  ASSERT_TRUE(counter);
  // The counter takes the last 70 pixels inside the padding: 340 - 14 - 70 = 256. The title ends
  // at that same x.
  EXPECT_EQ(counter->rect, (PixRect{256, 14, 326, 36}));
  EXPECT_EQ(counter->flags, 0x8026u);
  const DrawOp* hint = find_text(p.ops, "or key Pause");
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->rect, (PixRect{194, 104, 326, 132}));
  const DrawOp* title = find_text(p.ops, "Report");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->rect, (PixRect{44, 14, 256, 36}));
  // Track, then the fill: 2/5 of the 312-pixel track.
  std::vector<PixRect> bars;
  // At this scale the bar's top is 90 and the buttons start at 104, so the top alone picks out the
  // track and its fill.
  for (const auto& op : p.ops)
    if (op.kind == DrawOp::Kind::round_rect && op.rect.top == 90) bars.push_back(op.rect);
  // 2/5 of 312 is 124.8, cut to 124, so the fill ends at 14 + 124 = 138.
  EXPECT_EQ(bars, (std::vector<PixRect>{{14, 90, 326, 96}, {14, 90, 138, 96}}));
}

// The error box is 52 high instead of the log's 18, which moves the bar to 122 and the button to
// 136. The error takes the log's place, and the hotkey hint goes away together with Stop.
TEST(OverlayLayout, FailedGrowsAndShowsTheErrorWrapped) {
  OverlayPaint p = paint_overlay(state(OverlayStatus::Failed), {340, 176}, 1.0f, Lang::en, "Pause");
  EXPECT_EQ(p.buttons, (std::vector<OverlayButton>{{{14, 136, 94, 164}, K::Close}}));
  const DrawOp* error = find_text(p.ops, "element not found");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rect, (PixRect{14, 66, 326, 118}));
  EXPECT_EQ(error->flags, 0x8010u);
  EXPECT_FALSE(find_text(p.ops, "clicked"));
  EXPECT_TRUE(find_text(p.ops, "Failed · Click · OK"));
  EXPECT_FALSE(find_text(p.ops, "or key Pause"));
}

TEST(OverlayLayout, StatusTextsInEachLanguage) {
  // The expected texts rest on the defaults of state(): 2 steps, 12345 ms and the line "Click ·
  // OK". Stopped shows its word alone, without the line.
  struct Case {
    OverlayStatus status;
    Lang lang;
    const char* text;
  } cases[] = {
      {OverlayStatus::Running, Lang::en, "Click · OK"},
      {OverlayStatus::Paused, Lang::en, "Paused · Click · OK"},
      {OverlayStatus::Paused, Lang::ja, "一時停止中 · Click · OK"},
      {OverlayStatus::Done, Lang::en, "Done · 2 steps · 12.3 s"},
      {OverlayStatus::Done, Lang::vi, "Xong · 2 bước · 12.3 s"},
      {OverlayStatus::Failed, Lang::ja, "エラー · Click · OK"},
      {OverlayStatus::Stopped, Lang::vi, "Đã dừng"},
      {OverlayStatus::Stopped, Lang::en, "Stopped"},
  };
  for (const Case& c : cases) EXPECT_EQ(overlay_status_text(state(c.status), c.lang), c.text);
}

// With an empty hotkey the hint would read "or key " with its trailing blank, so that exact text
// is searched for to prove that none is drawn.
TEST(OverlayLayout, ButtonsPerStatus) {
  auto kinds = [](OverlayStatus s) {
    std::vector<K> k;
    // The loop binds to a member of the returned paint, which keeps the whole temporary alive
    // until the loop ends.
    for (const auto& b : paint_overlay(state(s), {340, 136}, 1.0f, Lang::en, "").buttons) k.push_back(b.kind);
    return k;
  };
  EXPECT_EQ(kinds(OverlayStatus::Running), (std::vector<K>{K::Pause, K::Stop}));
  EXPECT_EQ(kinds(OverlayStatus::Paused), (std::vector<K>{K::Resume, K::Stop}));
  EXPECT_EQ(kinds(OverlayStatus::Done), (std::vector<K>{K::Close}));
  EXPECT_EQ(kinds(OverlayStatus::Stopped), (std::vector<K>{K::Close}));
  // No hint without a hotkey.
  EXPECT_FALSE(find_text(paint_overlay(state(OverlayStatus::Running), {340, 136}, 1.0f, Lang::en, "").ops, "or key "));
  // The result points into a temporary paint, so it is only tested for null here. To read the
  // operation's fields, keep the paint in a variable first.
  EXPECT_TRUE(find_text(paint_overlay(state(OverlayStatus::Paused), {340, 136}, 1.0f, Lang::vi, "Ctrl+Q").ops,
                        "hoặc phím Ctrl+Q"));
}

TEST(OverlayLayout, CounterAndProgress) {
  // Recording: no counter, no fill until Done.
  OverlayPaint rec = paint_overlay(state(OverlayStatus::Running, 3, 0), {340, 136}, 1.0f, Lang::en, "");
  EXPECT_FALSE(find_text(rec.ops, "3 / 0"));
  EXPECT_EQ(overlay_fraction(state(OverlayStatus::Running, 3, 0)), 0.0);
  EXPECT_EQ(overlay_fraction(state(OverlayStatus::Done, 3, 0)), 1.0);
  // Steps inside loops can outnumber the total.
  EXPECT_TRUE(find_text(paint_overlay(state(OverlayStatus::Running, 9, 5), {340, 136}, 1.0f, Lang::en, "").ops, "5 / 5"));
  EXPECT_EQ(overlay_fraction(state(OverlayStatus::Running, 9, 5)), 1.0);
  // A small fraction still shows a 6 DIP fill.
  OverlayPaint small = paint_overlay(state(OverlayStatus::Running, 1, 1000), {340, 136}, 1.0f, Lang::en, "");
  // 1/1000 of 312 pixels is raised to the minimum of 6, so the fill runs from 14 to 20.
  int fills = 0;
  for (const auto& op : small.ops)
    if (op.kind == DrawOp::Kind::round_rect && op.rect == PixRect{14, 90, 20, 96}) ++fills;
  EXPECT_EQ(fills, 1);
}

TEST(OverlayLayout, HitTestTakesTheFirstButton) {
  std::vector<OverlayButton> b = {{{14, 104, 106, 132}, K::Pause}, {{114, 104, 186, 132}, K::Stop}};
  EXPECT_EQ(overlay_hit(b, 14, 104), K::Pause);
  EXPECT_EQ(overlay_hit(b, 120, 131), K::Stop);
  // The right and bottom edges lie outside a rectangle: x 106 misses Pause, and y 132 below misses
  // Stop.
  EXPECT_EQ(overlay_hit(b, 106, 110), std::nullopt);
  EXPECT_EQ(overlay_hit(b, 150, 132), std::nullopt);
}

TEST(OverlayLayout, Placement) {
  PixRect work{0, 0, 1920, 1040};
  // Lies far outside the work area, so its position must not be taken for a move to the top.
  PixRect off{-32000, -32000, -31990, -31990};
  // x is 1920 - 20 - 340 = 1560 and y is 1040 - 20 - 136 = 884.
  EXPECT_EQ(overlay_placement(96, work, off, OverlayStatus::Running), (PixRect{1560, 884, 1900, 1020}));
  // At 144 DPI all measures grow by half: 510 by 204 with a margin of 30. On failure the height is
  // 264, which raises the top from 806 to 746 while the bottom stays at 1010.
  EXPECT_EQ(overlay_placement(144, work, off, OverlayStatus::Running), (PixRect{1380, 806, 1890, 1010}));
  EXPECT_EQ(overlay_placement(144, work, off, OverlayStatus::Failed), (PixRect{1380, 746, 1890, 1010}));
  EXPECT_EQ(overlay_placement(96, work, {}, OverlayStatus::Running), (PixRect{1560, 884, 1900, 1020}));
  // Moved into the upper half: it stays at the top, also when it grows.
  PixRect top{1560, 20, 1900, 156};
  EXPECT_EQ(overlay_placement(96, work, top, OverlayStatus::Failed), (PixRect{1560, 20, 1900, 196}));
}

TEST(OverlayLayout, DodgingAClick) {
  PixRect work{0, 0, 1920, 1040};
  PixRect bottom{1560, 884, 1900, 1020};
  EXPECT_EQ(overlay_dodge_top(bottom, 1600, 900, work, 96), 20);
  EXPECT_EQ(overlay_dodge_top(bottom, 1559, 900, work, 96), std::nullopt);
  EXPECT_EQ(overlay_dodge_top(bottom, 1900, 900, work, 96), std::nullopt);
  PixRect top{1560, 20, 1900, 156};
  // The panel is 136 high, so going back to the bottom gives 1040 - 136 - 20 = 884. The next case,
  // one pixel lower, is already off the panel.
  EXPECT_EQ(overlay_dodge_top(top, 1700, 155, work, 96), 884);
  EXPECT_EQ(overlay_dodge_top(top, 1700, 156, work, 96), std::nullopt);
  // The margin follows the DPI too: 144 * 20 / 96 = 30.
  EXPECT_EQ(overlay_dodge_top({1380, 806, 1890, 1010}, 1400, 900, work, 144), 30);
}

TEST(OverlayLayout, AbortHotkeyRegistration) {
  using R = std::optional<HotkeyRegistration>;
  EXPECT_EQ(abort_hotkey_registration("Pause"), (R{{0x4000, 19}}));
  EXPECT_EQ(abort_hotkey_registration("Ctrl+Shift+F12"), (R{{0x4000 | 2 | 4, 123}}));
  EXPECT_EQ(abort_hotkey_registration("Alt+Win+Home"), (R{{0x4000 | 1 | 8, 36}}));
  // In turn: no text, two combinations that end in a character, two made of modifiers alone, and
  // one with an unknown name.
  for (const char* none : {"", "Ctrl+Q", "7", "Ctrl+Shift", "Ctrl", "Nonsense+F1"})
    EXPECT_EQ(abort_hotkey_registration(none), std::nullopt) << none;
}

TEST(OverlayLayout, EndOfRun) {
  OverlayState s = state(OverlayStatus::Running, 3, 5);
  finish_overlay_state(s, 0, std::nullopt, 900);
  EXPECT_EQ(s.status, OverlayStatus::Done);
  EXPECT_EQ(s.n, 5u);
  EXPECT_EQ(s.elapsed_ms, 900u);
  EXPECT_EQ(s.error, "");
  s = state(OverlayStatus::Running, 3, 5);
  finish_overlay_state(s, 1, "boom", 10);
  EXPECT_EQ(s.status, OverlayStatus::Failed);
  EXPECT_EQ(s.n, 3u);
  EXPECT_EQ(s.error, "boom");
  // Reuses the failed state on purpose: an exit code other than 0 or 1 means Stopped.
  finish_overlay_state(s, 3, std::nullopt, 10);
  EXPECT_EQ(s.status, OverlayStatus::Stopped);

  using std::chrono::milliseconds;
  using D = std::optional<milliseconds>;
  struct Case {
    OverlayStatus status;
    bool events, log;
    D delay;
  } cases[] = {
      {OverlayStatus::Done, false, false, std::nullopt},   {OverlayStatus::Done, true, false, milliseconds(1000)},
      {OverlayStatus::Done, false, true, std::nullopt},    {OverlayStatus::Stopped, false, false, milliseconds(1000)},
      {OverlayStatus::Failed, false, false, std::nullopt}, {OverlayStatus::Failed, true, false, milliseconds(2500)},
      {OverlayStatus::Failed, false, true, milliseconds(2500)},
  };
  // The status and both flags are printed on a mismatch, because all rows share this one check.
  for (const Case& c : cases)
    EXPECT_EQ(overlay_close_delay(c.status, c.events, c.log), c.delay)
        << static_cast<int>(c.status) << c.events << c.log;
}

}  // namespace
}  // namespace overlay_layout_tests
}  // namespace kolvane
