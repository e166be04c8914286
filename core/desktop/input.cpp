/*
 * Turns typed text, key combinations, clicks and wheel turns into lists of InputEvent and hands
 * them to an InputDevice batch by batch. The builders only fill records, asking a KeyboardLayout
 * where a key or scan code is needed; the sequences send the batches and sleep between them. A key
 * combination is planned in full before it is sent, and one that comes out as text goes through
 * type_text. Clicks are made of move_cursor and press_button, with the caller's check between the
 * two.
 */
#include "core/desktop/input.h"

#include <algorithm>

#include "core/unicode.h"

namespace kolvane {
namespace {

using std::chrono::milliseconds;

InputEvent mouse_event(std::int32_t dx, std::int32_t dy, std::int32_t data, std::uint32_t flags) {
  InputEvent e;
  e.kind = InputEvent::Kind::mouse;
  e.dx = dx;
  e.dy = dy;
  e.data = data;
  e.flags = flags;
  return e;
}

// The UTF-16 unit travels in scan and vk stays 0, so the layout is not asked and a unit without a
// key can be sent too.
InputEvent unicode_event(char16_t unit, bool up) {
  InputEvent e;
  e.scan = unit;
  e.flags = key_flag::unicode | (up ? key_flag::up : 0);
  return e;
}

bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

struct ButtonFlags {
  std::uint32_t down, up;
};

// A double click has no flags of its own: it falls to the default with the left button, and
// click_at presses twice.
ButtonFlags flags_of(MouseButton b) {
  switch (b) {
    case MouseButton::right:
      return {mouse_flag::right_down, mouse_flag::right_up};
    case MouseButton::middle:
      return {mouse_flag::middle_down, mouse_flag::middle_up};
    default:
      return {mouse_flag::left_down, mouse_flag::left_up};
  }
}

// Down, 15 ms, up: each a batch of its own.
Status press_button(InputDevice& dev, ButtonFlags f) {
  if (auto s = dev.send({button_event(f.down)}); !s) return s;
  dev.sleep(milliseconds(15));
  return dev.send({button_event(f.up)});
}

}  // namespace

InputEvent key_event(KeyboardLayout& layout, std::uint16_t vk, bool up) {
  InputEvent e;
  e.vk = vk;
  e.scan = layout.scan_code(vk);
  e.flags = (needs_extended_key(vk) ? key_flag::extended : 0) | (up ? key_flag::up : 0);
  return e;
}

std::vector<InputEvent> modifier_events(KeyboardLayout& layout,
                                        const std::vector<std::uint16_t>& mods, bool up) {
  std::vector<InputEvent> out;
  // Reverse order nests the keys: Ctrl, Shift down is undone by Shift, Ctrl up.
  if (up) {
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) out.push_back(key_event(layout, *it, true));
  } else {
    for (std::uint16_t m : mods) out.push_back(key_event(layout, m, false));
  }
  return out;
}

std::pair<std::int32_t, std::int32_t> absolute_coords(std::int32_t x, std::int32_t y,
                                                      VirtualScreen vs) {
  // In 64 bits: (x - left) * 65535 overflows 32 bits on wide desktops.
  auto axis = [](std::int64_t p, std::int64_t origin, std::int64_t size) {
    // A size below 2 counts as 1 and the divisor is kept at 1 or more, so an empty screen cannot
    // divide by zero. Dividing by size - 1 puts the last pixel at 65535; s / 2 is there for
    // rounding. On a width of 1920, x 960 gives (960 * 65535 + 960) / 1919 = 32785.
    std::int64_t s = size < 2 ? 1 : size;
    std::int64_t div = std::max<std::int64_t>(s - 1, 1);
    return static_cast<std::int32_t>(((p - origin) * 65535 + s / 2) / div);
  };
  return {axis(x, vs.left, vs.width), axis(y, vs.top, vs.height)};
}

InputEvent absolute_move_event(std::int32_t x, std::int32_t y, VirtualScreen vs) {
  auto [nx, ny] = absolute_coords(x, y, vs);
  // virtual_desk belongs with absolute_coords: without it the system would scale the values to the
  // primary display alone.
  return mouse_event(nx, ny, 0, mouse_flag::move | mouse_flag::virtual_desk | mouse_flag::absolute);
}

InputEvent button_event(std::uint32_t flag) { return mouse_event(0, 0, 0, flag); }

InputEvent wheel_event(std::int32_t notches) {
  std::int64_t data = static_cast<std::int64_t>(notches) * 120;
  // The product is formed in 64 bits and clamped, so a huge count ends at the 32-bit limit instead
  // of wrapping round.
  data = std::clamp<std::int64_t>(data, INT32_MIN, INT32_MAX);
  return mouse_event(0, 0, static_cast<std::int32_t>(data), mouse_flag::wheel);
}

std::vector<InputEvent> char_events(KeyboardLayout& layout, char32_t c) {
  // Only these two become keys; a lone CR goes on below as a Unicode unit.
  if (c == U'\t' || c == U'\n') {
    std::uint16_t vk = c == U'\t' ? vk::tab : vk::enter;
    InputEvent down, up;
    down.vk = up.vk = vk;
    down.scan = up.scan = layout.scan_code(vk);
    up.flags = key_flag::up;
    return {down, up};
  }
  char16_t units[2];
  int n = 1;
  if (c >= 0x10000) {
    // Surrogate pair: U+1F600 gives v = 0xF600, whose upper bits make 0xD83D and whose lower ten
    // bits make 0xDE00.
    char32_t v = c - 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (v >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    n = 2;
  } else {
    units[0] = static_cast<char16_t>(c);
  }
  std::vector<InputEvent> out;
  for (int i = 0; i < n; ++i) out.push_back(unicode_event(units[i], false));
  for (int i = 0; i < n; ++i) out.push_back(unicode_event(units[i], true));
  return out;
}

std::u32string typed_chars(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    Utf8Char ch = decode_utf8(text, pos);
    pos += ch.size;
    // pos already stands past the CR, so the LF is read in the next round: "a\r\nb" yields a, LF,
    // b. A CR at the very end is kept.
    if (ch.cp == U'\r' && pos < text.size() && text[pos] == '\n') continue;
    out.push_back(ch.cp);
  }
  return out;
}

ComboPlan plan_key_combo(KeyboardLayout& layout, const KeyCombo& combo) {
  ComboPlan plan;
  std::vector<std::uint16_t> mods = combo.mods;
  std::uint16_t key = 0;
  if (combo.is_code()) {
    key = combo.code();
  } else {
    char32_t c = combo.character();
    // Without modifiers, a character other than an ASCII letter or digit is typed as text and the
    // layout is not asked.
    if (mods.empty() && !ascii_letter(c) && !ascii_digit(c)) {
      plan.text = c;
      return plan;
    }
    std::optional<std::uint16_t> answer = layout.key_for_char(c);
    if (!answer) {
      // No key for the character: it is typed as text and the given modifiers are dropped, since
      // events stays empty.
      plan.text = c;
      return plan;
    }
    key = *answer & 0xFF;
    bool shift = (*answer & 0x100) != 0;
    // For @ on a US layout the answer is 0x132: key 0x32 plus Shift, which is added last and only
    // if not given already. Letters skip this, so Ctrl+A and Ctrl+a press the same keys.
    if (shift && !ascii_letter(c) && std::find(mods.begin(), mods.end(), vk::shift) == mods.end())
      mods.push_back(vk::shift);
  }
  plan.events = modifier_events(layout, mods, false);
  plan.events.push_back(key_event(layout, key, false));
  plan.events.push_back(key_event(layout, key, true));
  for (InputEvent& e : modifier_events(layout, mods, true)) plan.events.push_back(e);
  return plan;
}

Status send_input(InputDevice& dev, const std::vector<InputEvent>& events) {
  return dev.send(events);
}

Status move_cursor(InputDevice& dev, std::int32_t x, std::int32_t y) {
  dev.set_cursor(x, y);
  return dev.send({absolute_move_event(x, y, dev.virtual_screen())});
}

Status click_at(InputDevice& dev, std::int32_t x, std::int32_t y, MouseButton button,
                const PressCheck& before_press) {
  if (auto s = move_cursor(dev, x, y); !s) return s;
  dev.sleep(milliseconds(30));
  if (before_press) {
    if (auto s = before_press(); !s) return s;
  }
  if (button != MouseButton::double_) return press_button(dev, flags_of(button));
  // The check above covers both presses; it is not asked again before the second.
  if (auto s = press_button(dev, flags_of(MouseButton::left)); !s) return s;
  dev.sleep(milliseconds(40));
  return press_button(dev, flags_of(MouseButton::left));
}

Status send_key_combos(InputDevice& dev, const std::vector<KeyCombo>& combos,
                       const TypingCheck& before_each) {
  for (std::size_t i = 0; i < combos.size(); ++i) {
    ComboPlan plan = plan_key_combo(dev.layout(), combos[i]);
    if (plan.text) {
      std::string one;
      append_utf8(one, *plan.text);
      // type_text asks before_each itself, so asking here as well would run the check twice for
      // one character.
      if (auto s = type_text(dev, one, before_each); !s) return s;
    } else {
      if (before_each) {
        if (auto s = before_each(); !s) return s;
      }
      if (auto s = dev.send(plan.events); !s) return s;
    }
    if (i + 1 < combos.size()) dev.sleep(milliseconds(40));
  }
  return {};
}

Status type_text(InputDevice& dev, std::string_view text, const TypingCheck& before_each) {
  for (char32_t c : typed_chars(text)) {
    if (before_each) {
      if (auto s = before_each(); !s) return s;
    }
    if (auto s = dev.send(char_events(dev.layout(), c)); !s) return s;
    dev.sleep(milliseconds(12));
  }
  return {};
}

Status click_with_modifiers(InputDevice& dev, std::int32_t x, std::int32_t y, MouseButton button,
                            const std::vector<std::uint16_t>& mods, const PressCheck& before_press) {
  if (mods.empty()) return click_at(dev, x, y, button, before_press);
  // The pointer goes there before the modifiers go down: where a pointer
  // entering a window makes the system read the keyboard state afresh (Wine
  // on X does), modifiers pressed before the move would be released again.
  if (auto s = move_cursor(dev, x, y); !s) return s;
  dev.sleep(milliseconds(30));
  // When the modifiers are refused, neither the click nor the key-ups follow.
  if (auto s = dev.send(modifier_events(dev.layout(), mods, false)); !s) return s;
  // click_at moves the pointer to the same point again and runs before_press with the modifiers
  // held. Its result is kept so that the key-ups can go out before it is returned.
  Status clicked = click_at(dev, x, y, button, before_press);
  (void)dev.send(modifier_events(dev.layout(), mods, true));
  return clicked;
}

// No pointer move is sent: the wheel turns wherever the pointer stands.
Status scroll_wheel(InputDevice& dev, std::int32_t notches) {
  return dev.send({wheel_event(notches)});
}

}  // namespace kolvane
