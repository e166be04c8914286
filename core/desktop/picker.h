// The picker's portable parts: the highlight frame's geometry and painting,
// and what the picker's low-level hooks do with a press or a key.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/desktop/draw.h"

namespace kolvane {

// The colour the highlight window makes transparent.
inline constexpr Colour kHighlightKey = rgb(255, 0, 255);

// Where the frame window goes for a screen rectangle: the frame (3 DIP) on
// every side and the label band (22 DIP, none without a label) above, kept
// inside the work area of the monitor when one is known.
PixRect highlight_window_rect(std::uint32_t dpi, PixRect target, bool has_label, std::optional<PixRect> work);

// The frame window's painting for its client size.
DrawList paint_highlight(PixSize client, float scale, std::string_view label, const MeasureFn& measure);

// Filled by the hooks, read by the pick loop of the same thread.
struct PickerState {
  std::optional<std::pair<std::int32_t, std::int32_t>> picked;  // screen point
  bool cancelled = false;
  bool swallow_release = false;
  bool window_mode = false;
};

// A low-level mouse event: true when it is taken from the application
// underneath (a Ctrl+press, or any press while picking a window, and the
// release that follows it).
bool picker_mouse_event(PickerState& state, std::uint32_t message, bool ctrl_down, std::int32_t x, std::int32_t y);
// A low-level key event: Esc (pressed without Alt) cancels and is taken.
bool picker_key_event(PickerState& state, std::uint32_t message, std::uint32_t vk);

}  // namespace kolvane
