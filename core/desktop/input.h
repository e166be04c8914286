// Synthesised keyboard and mouse input: the event records the runner sends
// and the sequences (typing, key combinations, clicks, pointer moves) with
// their pauses. Portable: the events are built here over an InputDevice, the
// one place where they leave; the Windows device sends them with SendInput
// (core/win/input.h), tests record them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/desktop/keys.h"
#include "core/engine/platform.h"
#include "core/result.h"

namespace kolvane {

// Carried in the extra-information field of every event the runner sends
// (but the Alt tap that unlocks the foreground), so that the recorder's
// hooks can skip the runner's own input. "KLVN".
inline constexpr std::uint32_t input_marker = 0x4B4C564E;

namespace key_flag {
inline constexpr std::uint32_t extended = 0x0001;
inline constexpr std::uint32_t up = 0x0002;
inline constexpr std::uint32_t unicode = 0x0004;
}  // namespace key_flag

namespace mouse_flag {
inline constexpr std::uint32_t move = 0x0001;
inline constexpr std::uint32_t left_down = 0x0002;
inline constexpr std::uint32_t left_up = 0x0004;
inline constexpr std::uint32_t right_down = 0x0008;
inline constexpr std::uint32_t right_up = 0x0010;
inline constexpr std::uint32_t middle_down = 0x0020;
inline constexpr std::uint32_t middle_up = 0x0040;
inline constexpr std::uint32_t wheel = 0x0800;
inline constexpr std::uint32_t virtual_desk = 0x4000;
inline constexpr std::uint32_t absolute = 0x8000;
}  // namespace mouse_flag

// One INPUT record: keyboard events use vk, scan and flags; mouse events dx,
// dy, data and flags. Time is always 0.
struct InputEvent {
  enum class Kind : std::uint8_t { keyboard, mouse };
  Kind kind = Kind::keyboard;
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t data = 0;
  std::uint32_t flags = 0;
  std::uintptr_t extra = input_marker;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// The current keyboard layout, asked at the time of sending.
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  virtual std::uint16_t scan_code(std::uint16_t vk) = 0;
  // VkKeyScanW's answer: the key in the low byte, Shift 0x100, Ctrl 0x200,
  // Alt 0x400; none when the layout has no key for the character.
  virtual std::optional<std::uint16_t> key_for_char(char32_t c) = 0;
};

// Left, top, width and height of the box around all displays.
struct VirtualScreen {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Where synthesised input goes.
class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual KeyboardLayout& layout() = 0;
  // All events in one call; fails unless every one was inserted.
  virtual Status send(const std::vector<InputEvent>& events) = 0;
  // Places the pointer directly; a failure is ignored by the callers.
  virtual void set_cursor(std::int32_t x, std::int32_t y) = 0;
  virtual VirtualScreen virtual_screen() = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
};

// What a device answers when the system did not insert every event.
inline constexpr const char* kBlockedInput =
    "Windows blocked the input (is the target app running as administrator? Enable \"Run as "
    "administrator\" in the script settings)";

// The event builders: pure.
InputEvent key_event(KeyboardLayout& layout, std::uint16_t vk, bool up);
// Key-downs of the codes in order, or key-ups in reverse order.
std::vector<InputEvent> modifier_events(KeyboardLayout& layout,
                                        const std::vector<std::uint16_t>& mods, bool up);
// The absolute coordinates 0..65535 of a screen point over the virtual screen.
std::pair<std::int32_t, std::int32_t> absolute_coords(std::int32_t x, std::int32_t y,
                                                      VirtualScreen vs);
InputEvent absolute_move_event(std::int32_t x, std::int32_t y, VirtualScreen vs);
// A button event alone: no movement, no data.
InputEvent button_event(std::uint32_t flag);
// One wheel event of amount notches (positive turns away from the user).
InputEvent wheel_event(std::int32_t notches);
// The events of one typed character: Tab and line feed as keys, anything
// else as its UTF-16 units with the Unicode flag, downs before ups.
std::vector<InputEvent> char_events(KeyboardLayout& layout, char32_t c);
// The text as typed: CR LF becomes LF, then one entry per character.
std::u32string typed_chars(std::string_view text);

// One key combination as it will be sent: one batch of events, or a single
// character typed as text (when it cannot or need not be a key press).
struct ComboPlan {
  std::vector<InputEvent> events;
  std::optional<char32_t> text;
};
ComboPlan plan_key_combo(KeyboardLayout& layout, const KeyCombo& combo);

// The sequences, with their pauses.
Status send_input(InputDevice& dev, const std::vector<InputEvent>& events);
Status move_cursor(InputDevice& dev, std::int32_t x, std::int32_t y);
// Asked once the pointer is at the point, right before the first button
// goes down: a failure is the click's outcome and nothing is pressed.
using PressCheck = std::function<Status()>;
Status click_at(InputDevice& dev, std::int32_t x, std::int32_t y, MouseButton button,
                const PressCheck& before_press = nullptr);
// Asked before each batch (a typed character, a key combination); a
// failure ends the typing at once and is its outcome.
using TypingCheck = std::function<Status()>;
Status send_key_combos(InputDevice& dev, const std::vector<KeyCombo>& combos,
                       const TypingCheck& before_each = nullptr);
Status type_text(InputDevice& dev, std::string_view text, const TypingCheck& before_each = nullptr);
// The modifiers held down around a click at the point; the key-ups go out
// even when the click failed, and their own failure is ignored.
Status click_with_modifiers(InputDevice& dev, std::int32_t x, std::int32_t y, MouseButton button,
                            const std::vector<std::uint16_t>& mods,
                            const PressCheck& before_press = nullptr);
Status scroll_wheel(InputDevice& dev, std::int32_t notches);

}  // namespace kolvane
