/*
 * Computes and paints the frame around a pick target, and decides which mouse and key events the
 * picker keeps for itself. The event functions record their outcome in PickerState and return
 * whether the event is taken.
 */
#include "core/desktop/picker.h"

#include <algorithm>

namespace kolvane {

PixRect highlight_window_rect(std::uint32_t dpi, PixRect r, bool has_label, std::optional<PixRect> work) {
  const std::int32_t d = static_cast<std::int32_t>(dpi < 96 ? 96 : dpi);
  const std::int32_t band = has_label ? d * 22 / 96 : 0, frame = d * 3 / 96;
  if (work) {
    // The target is shrunk first so that frame and band still fit inside the work area. At 96 DPI
    // with a label, a target at the very top moves to 3 + 22 = 25, and the window starts at 0.
    r.left = std::max(r.left, work->left + frame);
    r.top = std::max(r.top, work->top + frame + band);
    r.right = std::min(r.right, work->right - frame);
    r.bottom = std::min(r.bottom, work->bottom - frame);
  }
  return {r.left - frame, r.top - band - frame, r.right + frame, r.bottom + frame};
}

DrawList paint_highlight(PixSize client, float scale, std::string_view label, const MeasureFn& measure) {
  auto R = [scale](double v) { return scale_px(v, scale); };
  const std::int32_t w = client.width, h = client.height;
  const std::int32_t B = label.empty() ? 0 : R(22), T = R(3);
  const Colour orange = rgb(249, 115, 22);
  DrawList ops;
  // The key colour goes first; what the orange bars and the label leave uncovered stays
  // see-through.
  add_fill(ops, {0, 0, w, h}, kHighlightKey);
  add_fill(ops, {0, B, w, B + T}, orange);
  add_fill(ops, {0, h - T, w, h}, orange);
  add_fill(ops, {0, B, T, h}, orange);
  add_fill(ops, {w - T, B, w, h}, orange);
  if (B > 0) {
    std::int32_t text_width = measure(label, 2, w, false).width;
    std::int32_t band = std::min(text_width + R(16), std::max(R(120), w));
    add_fill(ops, {0, 0, band, B}, rgb(19, 29, 28));
    add_text(ops, {R(8), 0, band + R(8) - R(12), B}, std::string(label), 2, rgb(227, 239, 237), dt::line);
  }
  return ops;
}

bool picker_mouse_event(PickerState& s, std::uint32_t message, bool ctrl_down, std::int32_t x, std::int32_t y) {
  constexpr std::uint32_t kLeftDown = 0x201, kLeftUp = 0x202;
  if (message == kLeftDown && (ctrl_down || s.window_mode)) {
    s.picked = std::make_pair(x, y);
    // Remembered because Ctrl may be up again by the time of the release, which must still be
    // taken along with its press.
    s.swallow_release = true;
    return true;
  }
  if (message == kLeftUp && s.swallow_release) {
    s.swallow_release = false;
    return true;
  }
  return false;
}

bool picker_key_event(PickerState& s, std::uint32_t message, std::uint32_t vk) {
  constexpr std::uint32_t kKeyDown = 0x100;
  if (message == kKeyDown && vk == 27) {
    s.cancelled = true;
    return true;
  }
  return false;
}

}  // namespace kolvane
