// Keys written as text: one key combination such as "Ctrl+Shift+F5", and a
// key list of several combinations for typing key sequences. Pure text
// processing; the codes are Windows virtual-key numbers, defined here so the
// portable code never needs the platform headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace kolvane {

// Virtual-key codes that the key names stand for.
namespace vk {
inline constexpr std::uint16_t back = 8;
inline constexpr std::uint16_t tab = 9;
inline constexpr std::uint16_t enter = 13;
inline constexpr std::uint16_t shift = 16;
inline constexpr std::uint16_t control = 17;
inline constexpr std::uint16_t alt = 18;  // VK_MENU
inline constexpr std::uint16_t pause = 19;
inline constexpr std::uint16_t capslock = 20;
inline constexpr std::uint16_t escape = 27;
inline constexpr std::uint16_t space = 32;
inline constexpr std::uint16_t pageup = 33;
inline constexpr std::uint16_t pagedown = 34;
inline constexpr std::uint16_t end = 35;
inline constexpr std::uint16_t home = 36;
inline constexpr std::uint16_t left = 37;
inline constexpr std::uint16_t up = 38;
inline constexpr std::uint16_t right = 39;
inline constexpr std::uint16_t down = 40;
inline constexpr std::uint16_t printscreen = 44;
inline constexpr std::uint16_t insert = 45;
inline constexpr std::uint16_t del = 46;
inline constexpr std::uint16_t lwin = 91;
inline constexpr std::uint16_t rwin = 92;
inline constexpr std::uint16_t apps = 93;
inline constexpr std::uint16_t numpad0 = 96;  // to numpad9 = 105
inline constexpr std::uint16_t divide = 111;
inline constexpr std::uint16_t f1 = 112;  // to f24 = 135
inline constexpr std::uint16_t numlock = 144;
inline constexpr std::uint16_t scrolllock = 145;
inline constexpr std::uint16_t lshift = 160;
inline constexpr std::uint16_t rshift = 161;
inline constexpr std::uint16_t lcontrol = 162;
inline constexpr std::uint16_t rcontrol = 163;
inline constexpr std::uint16_t lalt = 164;
inline constexpr std::uint16_t ralt = 165;
inline constexpr std::uint16_t volumemute = 173;
inline constexpr std::uint16_t volumedown = 174;
inline constexpr std::uint16_t volumeup = 175;
inline constexpr std::uint16_t medianext = 176;
inline constexpr std::uint16_t mediaprev = 177;
inline constexpr std::uint16_t mediaplay = 179;
inline constexpr std::uint16_t oem_plus = 187;
inline constexpr std::uint16_t oem_comma = 188;
inline constexpr std::uint16_t oem_minus = 189;
inline constexpr std::uint16_t oem_period = 190;
}  // namespace vk

// One parsed key combination: modifier codes (each once, in written order)
// and the key, either a virtual-key code or one character as written.
struct KeyCombo {
  std::vector<std::uint16_t> mods;
  std::variant<std::uint16_t, char32_t> key;

  bool is_code() const { return std::holds_alternative<std::uint16_t>(key); }
  std::uint16_t code() const { return std::get<std::uint16_t>(key); }
  char32_t character() const { return std::get<char32_t>(key); }

  friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

Result<KeyCombo> parse_key_combo(std::string_view text);

// The next combination of a key list, starting at `pos` and moving it past
// the combination; nothing when only separators remain.
std::optional<Result<KeyCombo>> next_key_combo(std::string_view text, std::size_t& pos);

// A non-empty list of combinations separated by "," or white space.
Result<std::vector<KeyCombo>> parse_key_list(std::string_view text);

// Whether pressing the combination in a text field would change its text:
// a character or a space, Backspace, Delete or Enter without Ctrl, Alt or
// the Windows key, Ctrl with Backspace, Delete, V or X, Shift+Insert and
// Shift+Delete. Moving, selecting and copying do not.
bool edits_text(const KeyCombo& combo);

// Whether the code is sent with the extended-key flag.
bool needs_extended_key(std::uint16_t code);

}  // namespace kolvane
