/*
 * Turns overlay state into drawing operations, button rectangles and window positions, computed
 * from the arguments alone. paint_overlay scales its measures to client pixels and takes the
 * status line, its colour and the bar's fraction from the functions above it. The button
 * rectangles it returns are what overlay_hit searches, in the same client coordinates, while the
 * placement functions work in screen pixels. finish_overlay_state is the one function that changes
 * a state in place.
 */
#include "core/desktop/overlay_layout.h"

#include <algorithm>
#include <cstdio>

#include "core/desktop/keys.h"
#include "core/desktop/ui_texts.h"

namespace kolvane {
namespace {

constexpr Colour kBack = rgb(19, 29, 28);
constexpr Colour kEdge = rgb(42, 62, 60);
constexpr Colour kTeal = rgb(45, 212, 191);
constexpr Colour kText = rgb(227, 239, 237);
constexpr Colour kDim = rgb(155, 177, 174);
constexpr Colour kRed = rgb(248, 113, 113);

}  // namespace

std::string overlay_status_text(const OverlayState& s, Lang lang) {
  switch (s.status) {
    case OverlayStatus::Running: return s.line;
    case OverlayStatus::Paused: return std::string(tr(txt::paused, lang)) + " · " + s.line;
    case OverlayStatus::Done: {
      char secs[32];
      // One decimal is kept, so 12345 ms reads 12.3. Even the largest 64-bit count gives 17 digits
      // before the point, which fits the buffer.
      std::snprintf(secs, sizeof secs, "%.1f", static_cast<double>(s.elapsed_ms) / 1000.0);
      return std::string(tr(txt::done, lang)) + " · " + std::to_string(s.n) + " " +
             std::string(tr(txt::steps, lang)) + " · " + secs + " s";
    }
    case OverlayStatus::Failed: return std::string(tr(txt::failed, lang)) + " · " + s.line;
    case OverlayStatus::Stopped: return std::string(tr(txt::stopped, lang));
  }
  // Reached only with a value outside the enum, since each status returns above.
  return {};
}

Colour overlay_status_colour(OverlayStatus status) {
  switch (status) {
    case OverlayStatus::Done: return rgb(74, 222, 128);
    case OverlayStatus::Failed: return kRed;
    case OverlayStatus::Stopped: return kDim;
    default: return kText;
  }
}

// Done is tested before the total, so a finished recording with total 0 still fills the bar. The
// cap at 1 is needed because n can pass the total.
double overlay_fraction(const OverlayState& s) {
  if (s.status == OverlayStatus::Done) return 1.0;
  // Without this check, 3 steps over 0 would divide to infinity and be capped to a full bar.
  if (s.total == 0) return 0.0;
  return std::min(1.0, static_cast<double>(static_cast<float>(s.n) / static_cast<float>(s.total)));
}

OverlayPaint paint_overlay(const OverlayState& s, PixSize client, float scale, Lang lang,
                           std::string_view hotkey) {
  auto R = [scale](double v) { return scale_px(v, scale); };
  const std::int32_t w = client.width, h = client.height, P = R(14);
  const bool failed = s.status == OverlayStatus::Failed;
  OverlayPaint out;
  DrawList& ops = out.ops;

  // The plain fill also covers the corners that the rounded panel on top of it leaves out.
  add_fill(ops, {0, 0, w, h}, kBack);
  add_round(ops, {0, 0, w, h}, 10, kBack, kEdge);
  add_round(ops, {P, P, P + R(22), P + R(22)}, 6, kTeal);
  add_text(ops, {P, P, P + R(22), P + R(22)}, "K", 1, rgb(4, 47, 46), dt::line_center);
  // The title ends where the counter starts, and that space stays reserved when no counter is
  // drawn.
  add_text(ops, {P + R(30), P, w - P - R(70), P + R(22)}, s.title, 1, kText, dt::line);
  if (s.total > 0) {
    add_text(ops, {w - P - R(70), P, w - P, P + R(22)},
             std::to_string(std::min(s.n, s.total)) + " / " + std::to_string(s.total), 3, kDim, dt::line_right);
  }
  add_text(ops, {P, R(44), w - P, R(44) + R(20)}, overlay_status_text(s, lang), 0,
           overlay_status_colour(s.status), dt::line);
  if (failed) {
    add_text(ops, {P, R(66), w - P, R(66) + R(52)}, s.error, 2, kDim, dt::wrapped);
  } else {
    add_text(ops, {P, R(66), w - P, R(66) + R(18)}, s.log, 2, kDim, dt::line);
  }

  const std::int32_t B = R(66) + (failed ? R(56) : R(24));
  add_round(ops, {P, B, w - P, B + R(6)}, 3, rgb(34, 48, 47));
  double fraction = overlay_fraction(s);
  if (fraction > 0) {
    // The fill is at least as wide as the bar is high, so early progress stays visible: 1 of 1000
    // on a 312-pixel track would be 0.3 pixels and becomes 6.
    float f = std::max(static_cast<float>(fraction) * static_cast<float>(w - 2 * P), static_cast<float>(R(6)));
    add_round(ops, {P, B, P + static_cast<std::int32_t>(f), B + R(6)}, 3, failed ? kRed : kTeal);
  }

  const std::int32_t T = B + P, bottom = T + R(28);
  // Draws a button and records the same rectangle for hit testing, so the clickable area can't
  // drift from the painted one.
  auto button = [&](std::int32_t left, std::int32_t right, OverlayButton::Kind kind, int text, Colour colour) {
    PixRect r{left, T, right, bottom};
    add_round(ops, r, 6, rgb(24, 37, 36), kEdge);
    add_text(ops, r, std::string(tr(text, lang)), 0, colour, dt::line_center);
    out.buttons.push_back({r, kind});
  };
  using K = OverlayButton::Kind;
  if (s.status == OverlayStatus::Running || s.status == OverlayStatus::Paused) {
    bool paused = s.status == OverlayStatus::Paused;
    button(P, P + R(92), paused ? K::Resume : K::Pause, paused ? txt::resume : txt::pause, kText);
    std::int32_t x0 = P + R(92) + R(8);
    button(x0, x0 + R(72), K::Stop, txt::stop, rgb(252, 165, 165));
    if (!hotkey.empty()) {
      add_text(ops, {x0 + R(72) + R(8), T, w - P, bottom},
               std::string(tr(txt::or_key, lang)) + " " + std::string(hotkey), 2, kDim, dt::line_right);
    }
  } else {
    button(P, P + R(80), K::Close, txt::close, kText);
  }
  return out;
}

std::optional<OverlayButton::Kind> overlay_hit(const std::vector<OverlayButton>& buttons, std::int32_t x,
                                               std::int32_t y) {
  for (const auto& b : buttons)
    if (b.rect.contains(x, y)) return b.kind;
  return std::nullopt;
}

PixRect overlay_placement(std::uint32_t dpi, PixRect work, PixRect current, OverlayStatus status) {
  const std::int32_t d = static_cast<std::int32_t>(dpi < 96 ? 96 : dpi);
  const std::int32_t width = d * 340 / 96;
  const std::int32_t height = d * (status == OverlayStatus::Failed ? 176 : 136) / 96;
  const std::int32_t margin = d * 20 / 96;
  // An empty rectangle, or one whose bottom is not above 0, as with a window parked at -32000,
  // doesn't count as moved, so the panel takes its default place at the bottom.
  bool at_top = current.bottom > 0 && current.top < (work.top + work.bottom) / 2 && current.right > current.left;
  std::int32_t y = at_top ? work.top + margin : work.bottom - margin - height;
  std::int32_t x = work.right - margin - width;
  return {x, y, x + width, y + height};
}

std::optional<std::int32_t> overlay_dodge_top(PixRect overlay, std::int32_t x, std::int32_t y, PixRect work,
                                              std::uint32_t dpi) {
  if (!overlay.contains(x, y)) return std::nullopt;
  const std::int32_t margin = static_cast<std::int32_t>(dpi < 96 ? 96 : dpi) * 20 / 96;
  // Only the top changes; the caller keeps x and size. With a work area 1040 high, a panel at 884
  // lies below the middle, 520, and goes to 20.
  if ((work.top + work.bottom) / 2 < overlay.top) return work.top + margin;
  return work.bottom - (overlay.bottom - overlay.top) - margin;
}

std::optional<HotkeyRegistration> abort_hotkey_registration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Result<KeyCombo> combo = parse_key_combo(text);
  // A combination that ends in a character has no key code to register, so it is refused like a
  // text that fails to parse.
  if (!combo || !combo.value().is_code()) return std::nullopt;
  // The parser reads a lone modifier as the key itself: modifiers alone are
  // no hotkey.
  std::uint16_t key = combo.value().code();
  if (key == vk::shift || key == vk::control || key == vk::alt || key == vk::lwin || key == vk::rwin ||
      (key >= vk::lshift && key <= vk::ralt))
    return std::nullopt;
  HotkeyRegistration r;
  r.mods = 0x4000;  // MOD_NOREPEAT
  for (std::uint16_t m : combo.value().mods) {
    // The values are RegisterHotKey's modifier flags: Ctrl+Shift+F12 gives 0x4000 | 2 | 4. A
    // modifier that matches no branch adds nothing.
    if (m == vk::shift) r.mods |= 4;
    else if (m == vk::control) r.mods |= 2;
    else if (m == vk::alt) r.mods |= 1;
    else if (m == vk::lwin) r.mods |= 8;
  }
  r.vk = combo.value().code();
  return r;
}

void finish_overlay_state(OverlayState& s, int exit_code, const std::optional<std::string>& error,
                          std::uint64_t elapsed_ms) {
  s.status = exit_code == 0 ? OverlayStatus::Done : exit_code == 1 ? OverlayStatus::Failed : OverlayStatus::Stopped;
  s.error = error.value_or("");
  s.elapsed_ms = elapsed_ms;
  // A successful run counts as complete: 3 of 5 becomes 5, so the step count agrees with the full
  // bar. A count above the total is kept, and so is a recording's, whose total is 0.
  if (exit_code == 0 && s.n < s.total) s.n = s.total;
}

std::optional<std::chrono::milliseconds> overlay_close_delay(OverlayStatus status, bool events, bool log) {
  using std::chrono::milliseconds;
  if (status == OverlayStatus::Failed) {
    if (events || log) return milliseconds(2500);
    return std::nullopt;
  }
  if (status == OverlayStatus::Stopped || events) return milliseconds(1000);
  return std::nullopt;
}

}  // namespace kolvane
