/*
 * Lays out the confirmation window from top to bottom and turns clicks, keys and mouse moves into
 * changes of its view. One running `y` carries the position through title, groups, optional
 * checkbox and buttons, so the height comes out of the same pass that draws. That pass also
 * returns the clickable rectangles. The input functions look points up in the rectangles stored in
 * the view, so the caller must put those of the latest layout there for clicks to match what is on
 * screen.
 */
#include "core/desktop/confirm_layout.h"

#include <algorithm>

#include "core/desktop/ui_texts.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

constexpr Colour kWhite = rgb(255, 255, 255);
constexpr Colour kInk = rgb(18, 59, 56);
constexpr Colour kMuted = rgb(74, 95, 93);
// The limit is per group; further items are summed up in a "+n" mark.
constexpr std::size_t kChipsShown = 8;

}  // namespace

std::vector<ConfirmGroup> confirm_groups(const ScriptScan& scan, Lang lang) {
  const std::pair<int, const std::vector<std::string>*> lists[] = {
      {txt::apps, &scan.apps},   {txt::commands, &scan.commands}, {txt::web, &scan.web},
      {txt::files, &scan.files}, {txt::scripts, &scan.scripts},
  };
  std::vector<ConfirmGroup> groups;
  for (const auto& [label, items] : lists)
    if (!items->empty()) groups.push_back({std::string(tr(label, lang)), *items});
  return groups;
}

std::int32_t confirm_width(std::uint32_t dpi) {
  // A DPI below 96 counts as 96. Multiplying before dividing keeps the fraction: 120 gives 550 and
  // 144 gives 660.
  return static_cast<std::int32_t>(dpi < 96 ? 96 : dpi) * 440 / 96;
}

ConfirmLayout layout_confirm(const ConfirmView& v, std::int32_t W, float scale, const MeasureFn& measure,
                             DrawList* ops) {
  auto R = [scale](double x) { return scale_px(x, scale); };
  // Without `ops` the drawing goes into a list that is thrown away, so measuring and painting run
  // the same code and cannot disagree on the height.
  DrawList ignored;
  DrawList& d = ops ? *ops : ignored;
  const std::int32_t P = R(20);
  ConfirmLayout out;

  add_fill(d, {0, 0, W, std::max(R(200), v.height)}, kWhite);
  add_round(d, {P, P, P + R(36), P + R(36)}, 8, rgb(255, 237, 213));
  add_text(d, {P, P, P + R(36), P + R(36)}, "!", 4, rgb(154, 52, 18), dt::line_center);

  const std::int32_t X = P + R(48), T = W - P - X;
  std::string title(tr(v.downloaded ? txt::title_downloaded : txt::title_ask, v.lang));
  // The title may wrap, so its measured height moves everything below it.
  const std::int32_t H = measure(title, 4, T, true).height;
  add_text(d, {X, R(18), X + T, R(18) + H}, title, 4, kInk, dt::wordbreak);
  add_text(d, {X, P + H + R(2), X + T, P + H + R(2) + R(18)},
           v.name + " · " + std::to_string(v.step_count) + " " + std::string(tr(txt::steps, v.lang)), 2, kMuted,
           dt::line);

  // In unscaled units the groups start at H + 44, just under the name line, but no higher than 68,
  // which clears the icon. A title 24 high gives 68, one 48 high gives 92.
  std::int32_t y = std::max(H + R(24) + P, R(68));
  if (!v.groups.empty()) {
    add_text(d, {P, y, W - P, y + R(18)}, to_upper(tr(txt::will, v.lang)), 2, kMuted, dt::line);
    y += R(22);
    // Labels fill the column up to L, and chips share the width A to its right.
    const std::int32_t L = P + R(116), A = (W - P) - L;
    for (std::size_t g = 0; g < v.groups.size(); ++g) {
      const ConfirmGroup& group = v.groups[g];
      if (g > 0) add_fill(d, {P, y, W - P, y + 1}, rgb(227, 235, 234));
      y += R(8);
      add_text(d, {P, y, L, y + R(22)}, group.label, 0, kMuted, dt::line);
      std::int32_t x = L;
      for (std::size_t i = 0; i < group.items.size() && i < kChipsShown; ++i) {
        const std::string& item = group.items[i];
        // A chip is its text plus 12 of padding, capped at A. One that would cross the right
        // margin moves to a new row, where even the widest fits, because L + A is W - P.
        std::int32_t c = std::min(measure(item, 3, A, false).width + R(12), A);
        if (x + c > W - P && x > L) {
          y += R(26);
          x = L;
        }
        add_round(d, {x, y, x + c, y + R(22)}, 4, rgb(234, 241, 240));
        add_text(d, {x + R(6), y, x + R(6) + c - R(10), y + R(22)}, item, 3, rgb(15, 76, 71), dt::line);
        x += c + R(6);
      }
      // A group of 11 items shows eight chips and "+3".
      if (group.items.size() > kChipsShown) {
        add_text(d, {x, y, x + R(60), y + R(22)}, "+" + std::to_string(group.items.size() - kChipsShown), 2,
                 kMuted, dt::line);
      }
      y += R(30);
    }
  }
  y += R(8);

  if (v.downloaded) {
    PixRect box{P, y + R(3), P + R(16), y + R(3) + R(16)};
    if (v.dont_ask) {
      add_round(d, box, 3, rgb(15, 118, 110), rgb(15, 118, 110));
      add_text(d, box, "✓", 2, kWhite, dt::line_center);
    } else {
      add_round(d, box, 3, kWhite, kMuted);
    }
    add_text(d, {P + R(24), y, W - P, y + R(22)}, std::string(tr(txt::dont_ask, v.lang)), 2, kMuted, dt::line);
    // The hit area spans the whole row, so a click on the label toggles the box too.
    out.hits.push_back({{P, y, W - P, y + R(22)}, ConfirmHitKind::DontAsk});
    y += R(30);
  }

  const std::int32_t B = y + R(6), BW = R(96), BH = R(36);
  auto plain_button = [&](PixRect r, ConfirmHitKind kind, int text) {
    // `hover` holds the number of a hit kind, or kNoHover, which equals none of them.
    bool hovered = v.hover == static_cast<std::uint8_t>(kind);
    add_round(d, r, 6, hovered ? rgb(241, 246, 245) : kWhite, rgb(211, 222, 220));
    add_text(d, r, std::string(tr(text, v.lang)), 0, kInk, dt::line_center);
    out.hits.push_back({r, kind});
  };
  plain_button({P, B, P + BW, B + BH}, ConfirmHitKind::Cancel, txt::cancel);
  // Edit is placed from the right edge, one gap of 8 before Run. Unscaled at width 440, Cancel
  // spans 20 to 116, Edit 220 to 316 and Run 324 to 420.
  plain_button({W - P - R(8) - 2 * BW, B, W - P - R(8) - BW, B + BH}, ConfirmHitKind::Edit, txt::edit);
  PixRect run{W - P - BW, B, W - P, B + BH};
  add_round(d, run, 6, rgb(194, 65, 12));
  add_text(d, run, "▶  " + std::string(tr(txt::run, v.lang)), 1, kWhite, dt::line_center);
  out.hits.push_back({run, ConfirmHitKind::Run});

  out.height = B + BH + P;
  return out;
}

std::uint8_t confirm_hit_at(const std::vector<ConfirmHit>& hits, std::int32_t x, std::int32_t y) {
  for (const auto& h : hits)
    if (h.rect.contains(x, y)) return static_cast<std::uint8_t>(h.kind);
  return kNoHover;
}

bool confirm_on_click(ConfirmView& v, std::int32_t x, std::int32_t y) {
  // A click outside every hit yields kNoHover and falls to the default, leaving the view
  // unchanged.
  switch (confirm_hit_at(v.hits, x, y)) {
    case static_cast<std::uint8_t>(ConfirmHitKind::Run):
      v.choice = v.dont_ask ? ConfirmChoice::RunForgetMark : ConfirmChoice::Run;
      return true;
    case static_cast<std::uint8_t>(ConfirmHitKind::Edit): v.choice = ConfirmChoice::Edit; return true;
    case static_cast<std::uint8_t>(ConfirmHitKind::Cancel): v.choice = ConfirmChoice::Cancel; return true;
    // The checkbox makes no choice; it changes what a later Run or Enter will mean, so the window
    // stays open.
    case static_cast<std::uint8_t>(ConfirmHitKind::DontAsk): v.dont_ask = !v.dont_ask; return false;
    default: return false;
  }
}

bool confirm_on_key(ConfirmView& v, std::uint32_t key) {
  if (key == 13) {
    // Enter honours the checkbox just as a click on Run does.
    v.choice = v.dont_ask ? ConfirmChoice::RunForgetMark : ConfirmChoice::Run;
    return true;
  }
  if (key == 27) {
    v.choice = ConfirmChoice::Cancel;
    return true;
  }
  return false;
}

bool confirm_on_move(ConfirmView& v, std::int32_t x, std::int32_t y) {
  std::uint8_t hover = confirm_hit_at(v.hits, x, y);
  // Moving about within one button changes nothing, which spares a repaint for each mouse message.
  if (hover == v.hover) return false;
  v.hover = hover;
  return true;
}

}  // namespace kolvane
