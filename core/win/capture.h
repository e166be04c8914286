// Screen capture: a copy of what the screen shows in a rectangle, as RGBA.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/platform.h"
#include "core/result.h"

namespace kolvane {

struct Capture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, every alpha 255
};

// A copy from the screen (not from the window: PrintWindow draws nothing
// for many programs), so overlapping windows show too. Sizes below 2 become
// 1. Fails with "screen capture failed".
Result<Capture> capture_screen(const Rect& area);

// The box around all displays.
Rect virtual_screen_rect();

}  // namespace kolvane
