// The progress overlay's state and its layout: what the panel shows for a
// state, where its buttons are, where it sits on the screen, which abort
// hotkey it registers and when the runner closes it after a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/desktop/draw.h"
#include "core/lang.h"

namespace kolvane {

enum class OverlayStatus : std::uint8_t { Running = 0, Paused = 1, Done = 2, Failed = 3, Stopped = 4 };

struct OverlayState {
  std::string title;
  std::string line;   // the current step's summary, or the last recorded step's
  std::string log;    // the current step's last log message
  std::string error;  // shown only when Failed
  std::uint64_t n = 0;
  std::uint64_t total = 0;  // 0 while recording
  std::uint64_t elapsed_ms = 0;
  OverlayStatus status = OverlayStatus::Running;
};

struct OverlayButton {
  enum class Kind : std::uint8_t { Pause = 0, Resume = 1, Stop = 2, Close = 3 };
  PixRect rect;
  Kind kind = Kind::Pause;
  friend bool operator==(const OverlayButton&, const OverlayButton&) = default;
};

struct OverlayPaint {
  DrawList ops;
  std::vector<OverlayButton> buttons;  // in the order drawn
};

// The panel for a client size; `hotkey` is the abort hotkey as written.
OverlayPaint paint_overlay(const OverlayState& state, PixSize client, float scale, Lang lang,
                           std::string_view hotkey);
std::string overlay_status_text(const OverlayState& state, Lang lang);
Colour overlay_status_colour(OverlayStatus status);
// Filled part of the progress bar, 0 to 1.
double overlay_fraction(const OverlayState& state);

// The first button whose rectangle holds the client point.
std::optional<OverlayButton::Kind> overlay_hit(const std::vector<OverlayButton>& buttons, std::int32_t x,
                                               std::int32_t y);

// The panel's screen rectangle: bottom right of the work area, or top right
// once something moved it into the upper half. `current` is the window's
// rectangle now (empty when it cannot be read).
PixRect overlay_placement(std::uint32_t dpi, PixRect work, PixRect current, OverlayStatus status);

// Where the panel's top goes when a click is about to land at the point:
// none when the point is not on it; else to the top of the work area, or
// back to the bottom when it already is in the upper half.
std::optional<std::int32_t> overlay_dodge_top(PixRect overlay, std::int32_t x, std::int32_t y, PixRect work,
                                              std::uint32_t dpi);

// RegisterHotKey's flags and key for the abort hotkey: none when the text is
// empty, does not parse, names a character or only modifiers.
struct HotkeyRegistration {
  std::uint32_t mods = 0;
  std::uint32_t vk = 0;
  friend bool operator==(const HotkeyRegistration&, const HotkeyRegistration&) = default;
};
std::optional<HotkeyRegistration> abort_hotkey_registration(std::string_view text);

// The panel's state at the end of a run with this exit code.
void finish_overlay_state(OverlayState& state, int exit_code, const std::optional<std::string>& error,
                          std::uint64_t elapsed_ms);
// How long after the end of a run the runner closes the panel itself; none
// when it stays until the user closes it (a failure run by hand) or closes
// by itself (Done without "--events"). A failure of an unattended run
// ("--log") closes too, or the process would wait for a click forever.
std::optional<std::chrono::milliseconds> overlay_close_delay(OverlayStatus status, bool events, bool log);

}  // namespace kolvane
