/*
 * Turns written key names into virtual-key codes or single characters, and classifies the
 * combinations that result. A key list is cut at commas and white space, and each piece goes
 * through the same parser as a lone combination, which splits it at "+", lowers each part and
 * looks it up in two fixed tables. Everything before the last part must be a modifier; the last
 * part is the key. The first error ends the parse and is returned as a message quoting the text at
 * fault. No state is kept between calls except the position that the caller passes in.
 */
#include "core/desktop/keys.h"

#include <algorithm>
#include <string>

#include "core/unicode.h"

namespace kolvane {
namespace {

// Names must be in lower case, since lookups compare them exactly with text that has already been
// lowered.
struct Named {
  std::string_view name;
  std::uint16_t code;
};

// Searched before the key names, so a name in both tables would count as a modifier.
constexpr Named kModifiers[] = {
    {"ctl", vk::control},   {"ctrl", vk::control}, {"control", vk::control},
    {"alt", vk::alt},       {"menu_alt", vk::alt}, {"shift", vk::shift},
    {"win", vk::lwin},      {"cmd", vk::lwin},     {"meta", vk::lwin},
    {"super", vk::lwin},    {"windows", vk::lwin},
};

// Several spellings may share a code. Here "menu" is the apps key, while Alt is reached through
// "alt" or "menu_alt" in the modifier table.
constexpr Named kKeyNames[] = {
    {"bksp", vk::back},
    {"back", vk::back},
    {"backspace", vk::back},
    {"tab", vk::tab},
    {"enter", vk::enter},
    {"return", vk::enter},
    {"pause", vk::pause},
    {"break", vk::pause},
    {"capslock", vk::capslock},
    {"esc", vk::escape},
    {"escape", vk::escape},
    {"space", vk::space},
    {"spacebar", vk::space},
    {"pgup", vk::pageup},
    {"pageup", vk::pageup},
    {"pgdn", vk::pagedown},
    {"pagedown", vk::pagedown},
    {"end", vk::end},
    {"home", vk::home},
    {"left", vk::left},
    {"up", vk::up},
    {"right", vk::right},
    {"down", vk::down},
    {"prtsc", vk::printscreen},
    {"printscreen", vk::printscreen},
    {"ins", vk::insert},
    {"insert", vk::insert},
    {"del", vk::del},
    {"delete", vk::del},
    {"apps", vk::apps},
    {"menu", vk::apps},
    {"contextmenu", vk::apps},
    {"numlock", vk::numlock},
    {"scrolllock", vk::scrolllock},
    {"mute", vk::volumemute},
    {"volumemute", vk::volumemute},
    {"volumedown", vk::volumedown},
    {"volumeup", vk::volumeup},
    {"medianext", vk::medianext},
    {"mediaprev", vk::mediaprev},
    {"mediaplay", vk::mediaplay},
    {"playpause", vk::mediaplay},
    {"plus", vk::oem_plus},
    {"comma", vk::oem_comma},
    {"minus", vk::oem_minus},
    {"period", vk::oem_period},
};

// Scans in order and returns the first exact match; the array size is deduced, so one template
// serves both tables.
template <std::size_t N>
std::optional<std::uint16_t> lookup(const Named (&table)[N], std::string_view l) {
  for (const auto& n : table)
    if (n.name == l) return n.code;
  return std::nullopt;
}

// Length in bytes of the white-space character at the start of `s`, or 0.
std::size_t white_space_at(std::string_view s) {
  if (s.empty()) return 0;
  Utf8Char c = decode_utf8(s, 0);
  // Bytes that do not decode count as no white space, so they stay in the token and are refused
  // later as part of a key.
  return c.valid && is_white_space(c.cp) ? c.size : 0;
}

// Changes only A to Z and keeps the length, so the bytes of multi-byte characters pass through
// untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A decimal number (leading zeros allowed) within [lo, hi].
std::optional<unsigned> number_in(std::string_view digits, unsigned lo, unsigned hi) {
  if (digits.empty()) return std::nullopt;
  // Checked before the zeros are stripped, so a stray letter anywhere refuses the whole number.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // With at most three digits left, the sum below cannot exceed 999, so a long digit string is
  // refused instead of overflowing.
  if (digits.size() > 3) return std::nullopt;
  unsigned n = 0;
  for (char c : digits) n = n * 10 + static_cast<unsigned>(c - '0');
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

// Takes the part both as written and lowered: names match in any case, but a single character
// keeps its own, so "A" and "a" give different keys.
std::optional<std::variant<std::uint16_t, char32_t>> key_of(std::string_view s,
                                                            const std::string& l) {
  if (auto code = lookup(kKeyNames, l)) return *code;
  std::string_view lv = l;
  if (lv.starts_with("numpad"))
    if (auto n = number_in(lv.substr(6), 0, 9)) return static_cast<std::uint16_t>(vk::numpad0 + *n);
  // F5 gives 112 - 1 + 5 = 116. A bare "f", or a number out of range such as "F25", falls through
  // to the single-character test, which accepts the first and refuses the second.
  if (lv.starts_with("f"))
    if (auto n = number_in(lv.substr(1), 1, 24)) return static_cast<std::uint16_t>(vk::f1 - 1 + *n);
  // The character must fill the whole part, so "ab" is refused while one multi-byte character is
  // accepted.
  if (Utf8Char c = decode_utf8(s, 0); c.valid && c.size == s.size()) return c.cp;
  return std::nullopt;
}

// Texts are built by appending: GCC 12 warns falsely on "literal" + string.
std::string in_quotes(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.append("\"").append(s).append("\"");
  return out;
}

Error empty_key() { return fail("empty key"); }
Error bad_key(std::string_view t) { return fail(std::string("bad key ").append(in_quotes(t))); }
Error not_a_modifier(std::string_view s, std::string_view t) {
  return fail(in_quotes(s).append(" is not a modifier in ").append(in_quotes(t)));
}
Error unknown_key(std::string_view s) { return fail(std::string("unknown key ").append(in_quotes(s))); }
Error no_keys_given() { return fail("no keys given"); }

// Keeps empty pieces, so "Ctrl++A" gives "Ctrl", "" and "A"; the caller relies on the empty one to
// refuse it. The pieces are views into the given text.
std::vector<std::string_view> split_plus(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = t.find('+', start);
    if (p == std::string_view::npos) {
      out.push_back(t.substr(start));
      return out;
    }
    out.push_back(t.substr(start, p - start));
    start = p + 1;
  }
}

// The length of a list separator ("," or a white-space character) at the
// start of `s`, or 0.
std::size_t separator_at(std::string_view s) {
  if (!s.empty() && s.front() == ',') return 1;
  return white_space_at(s);
}

}  // namespace

Result<KeyCombo> parse_key_combo(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (t.empty()) return empty_key();

  std::vector<std::string_view> tokens;
  // Splitting a lone "+" would give two empty pieces, so it is taken as the key directly.
  if (t == "+") {
    tokens.push_back(t);
  } else if (t.ends_with("++")) {
    // "Ctrl++" is Ctrl with the key "+".
    tokens = split_plus(t.substr(0, t.size() - 2));
    tokens.push_back(t.substr(t.size() - 1));
  } else {
    tokens = split_plus(t);
  }

  KeyCombo combo;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Spaces around "+" are allowed here, as in "Ctrl + End"; in a key list they would already
    // have separated the parts.
    std::string_view s = trim_white_space(tokens[i]);
    if (s.empty()) return bad_key(t);
    std::string l = ascii_lower(s);
    bool last = i + 1 == tokens.size();
    if (auto mod = lookup(kModifiers, l)) {
      if (last) {
        // A lone or trailing modifier is itself the key, pressed after the others.
        combo.key = *mod;
      } else if (std::find(combo.mods.begin(), combo.mods.end(), *mod) == combo.mods.end()) {
        // Repeats are dropped and the first position kept: "Ctrl+Ctrl+A" holds Ctrl once.
        combo.mods.push_back(*mod);
      }
      continue;
    }
    if (!last) return not_a_modifier(s, t);
    auto key = key_of(s, l);
    if (!key) return unknown_key(s);
    combo.key = *key;
  }
  // There is at least one part and the last either set the key or returned an error, so the key is
  // set here.
  return combo;
}

std::optional<Result<KeyCombo>> next_key_combo(std::string_view text, std::size_t& pos) {
  // A position beyond the end is pulled back to it, which then reads as nothing left.
  pos = std::min(pos, text.size());
  while (pos < text.size()) {
    std::size_t n = separator_at(text.substr(pos));
    if (n == 0) break;
    pos += n;
  }
  if (pos >= text.size()) return std::nullopt;
  std::size_t start = pos;
  while (pos < text.size() && separator_at(text.substr(pos)) == 0) {
    // Steps by whole characters, so a separator is looked for only where a character starts.
    pos += decode_utf8(text, pos).size;
  }
  // The position is already past this piece, so after an error the caller can still go on to the
  // next one.
  return parse_key_combo(text.substr(start, pos - start));
}

Result<std::vector<KeyCombo>> parse_key_list(std::string_view text) {
  std::vector<KeyCombo> list;
  std::size_t pos = 0;
  while (auto next = next_key_combo(text, pos)) {
    // One bad combination discards those already parsed; no partial list is returned.
    if (!next->ok()) return next->take_error();
    list.push_back(std::move(next->value()));
  }
  if (list.empty()) return no_keys_given();
  return list;
}

bool needs_extended_key(std::uint16_t code) {
  switch (code) {
    case vk::pageup:
    case vk::pagedown:
    case vk::end:
    case vk::home:
    case vk::left:
    case vk::up:
    case vk::right:
    case vk::down:
    case vk::printscreen:
    case vk::insert:
    case vk::del:
    case vk::lwin:
    case vk::rwin:
    case vk::apps:
    case vk::divide:
    case vk::numlock:
    case vk::rcontrol:
    case vk::ralt:
      return true;
    default:
      return false;
  }
}

bool edits_text(const KeyCombo& combo) {
  // Compares the held modifiers only. The parser stores just the general codes and the left
  // Windows key, so the other left and right codes matter for combinations built another way.
  auto held = [&](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    for (std::uint16_t m : combo.mods)
      if (m == a || m == b || m == c) return true;
    return false;
  };
  // Windows has two codes instead of three, so one is passed twice. This test comes first because
  // Alt or Windows rules out an edit whatever the key.
  if (held(vk::alt, vk::lalt, vk::ralt) || held(vk::lwin, vk::rwin, vk::lwin)) return false;
  const bool ctrl = held(vk::control, vk::lcontrol, vk::rcontrol);
  const bool shift = held(vk::shift, vk::lshift, vk::rshift);
  if (!combo.is_code()) {
    if (!ctrl) return true;
    char32_t c = combo.character();
    // With Ctrl held, only paste and cut change the text; both cases are listed because the
    // character is kept as written.
    return c == U'v' || c == U'V' || c == U'x' || c == U'X';
  }
  switch (combo.code()) {
    case vk::back:
    case vk::del:
      return true;
    case vk::space:
    case vk::enter:
      return !ctrl;
    case vk::insert:
      return shift && !ctrl;
    default:
      // The ten number-pad digits, 96 to 105, type a character unless Ctrl is held.
      return !ctrl && combo.code() >= vk::numpad0 && combo.code() <= vk::numpad0 + 9;
  }
}

}  // namespace kolvane
