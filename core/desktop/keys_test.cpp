/*
 * Checks the key parser and the two combination predicates through their public functions, mostly
 * with tables of input text and expected result. Expected codes are written as plain numbers
 * instead of the named constants, so a changed constant shows up as a failure. Error messages are
 * compared in full, which makes their wording part of what is tested.
 */
#include "core/desktop/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kolvane {
namespace keys_tests {
namespace {

using Key = std::variant<std::uint16_t, char32_t>;

// The key's type matters as well as its value: character '1' and code 49 are different
// alternatives of the variant and never compare equal.
struct ComboCase {
  std::string text;
  std::vector<std::uint16_t> mods;
  Key key;
};

// Covers letter case, aliases, repeated modifiers, a modifier as the key, "+" as the key and
// surrounding white space. In "Shift+Ctrl+Shift" the last Shift is the key, while the first stays
// a modifier, giving 16 and 17 held and 16 pressed.
TEST(KeyCombo, ParsesCombinations) {
  const ComboCase cases[] = {
      {"CTRL+shift+f5", {17, 16}, std::uint16_t{116}},
      {"Ctrl+Ctrl+A", {17}, U'A'},
      {"Ctrl+a", {17}, U'a'},
      {"Shift", {}, std::uint16_t{16}},
      {"Ctrl+Shift", {17}, std::uint16_t{16}},
      {"Shift+Ctrl+Shift", {16, 17}, std::uint16_t{16}},
      {"+", {}, U'+'},
      {"Ctrl++", {17}, U'+'},
      {"Ctrl+Alt++", {17, 18}, U'+'},
      {"F05", {}, std::uint16_t{116}},
      {"f24", {}, std::uint16_t{135}},
      {"F1", {}, std::uint16_t{112}},
      {"numpad07", {}, std::uint16_t{103}},
      {"NumPad0", {}, std::uint16_t{96}},
      {"f", {}, U'f'},
      {"F", {}, U'F'},
      {"é", {}, U'é'},
      {"日", {}, U'日'},
      {"😀", {}, U'😀'},
      {"ENTER", {}, std::uint16_t{13}},
      {"Enter", {}, std::uint16_t{13}},
      {"return", {}, std::uint16_t{13}},
      {"  Ctrl + End \t", {17}, std::uint16_t{35}},
      {"\u3000Esc\u00a0", {}, std::uint16_t{27}},
      {"control+menu_alt+Del", {17, 18}, std::uint16_t{46}},
      {"ctl+super+Right", {17, 91}, std::uint16_t{39}},
      {"Win+cmd+meta+windows+L", {91}, U'L'},
      {"bksp", {}, std::uint16_t{8}},
      {"spacebar", {}, std::uint16_t{32}},
      {"break", {}, std::uint16_t{19}},
      {"pgdn", {}, std::uint16_t{34}},
      {"prtsc", {}, std::uint16_t{44}},
      {"contextmenu", {}, std::uint16_t{93}},
      {"menu", {}, std::uint16_t{93}},
      {"scrolllock", {}, std::uint16_t{145}},
      {"playpause", {}, std::uint16_t{179}},
      {"mediaprev", {}, std::uint16_t{177}},
      {"volumeup", {}, std::uint16_t{175}},
      {"mute", {}, std::uint16_t{173}},
      {"Plus", {}, std::uint16_t{187}},
      {"comma", {}, std::uint16_t{188}},
      {"minus", {}, std::uint16_t{189}},
      {"period", {}, std::uint16_t{190}},
      {"1", {}, U'1'},
  };
  for (const auto& c : cases) {
    // Adds the input to any failure message, since the cases share the same assertions.
    SCOPED_TRACE(c.text);
    auto r = parse_key_combo(c.text);
    // Ends the whole test on failure, because the lines below read a value that a failed result
    // does not hold.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->mods, c.mods);
    EXPECT_EQ(r->key, c.key);
  }
}

// The messages show which text is quoted: an empty part quotes the whole trimmed combination, so "
// Ctrl+ " reports "Ctrl+", while an unknown key quotes only its own part, so "Ctrl+ab" reports
// "ab". "++" is refused because nothing stands before its final "+" key.
TEST(KeyCombo, RefusesBadCombinations) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty key"},
      {" \t\u3000", "empty key"},
      {"Ctrl+", "bad key \"Ctrl+\""},
      {" Ctrl+ ", "bad key \"Ctrl+\""},
      {"Ctrl++A", "bad key \"Ctrl++A\""},
      {"+A", "bad key \"+A\""},
      {"++", "bad key \"++\""},
      {"A+B", "\"A\" is not a modifier in \"A+B\""},
      {"Ctrl+F5+A", "\"F5\" is not a modifier in \"Ctrl+F5+A\""},
      {"F0", "unknown key \"F0\""},
      {"F25", "unknown key \"F25\""},
      {"numpad10", "unknown key \"numpad10\""},
      {"numpad", "unknown key \"numpad\""},
      {"F000000000000000000000000000000001x", "unknown key \"F000000000000000000000000000000001x\""},
      {"F99999999999999999999", "unknown key \"F99999999999999999999\""},
      {"Ctrl+ab", "unknown key \"ab\""},
      {"\xff", "unknown key \"\xff\""},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto r = parse_key_combo(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), message);
  }
}

// The limit on digits applies after the leading zeros are removed, so this is F12: 112 - 1 + 12 =
// 123.
TEST(KeyCombo, LeadingZerosStayNumbered) {
  auto r = parse_key_combo("F0000000000000000000000000000012");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->key, Key{std::uint16_t{123}});
}

// White space always separates in a list, so "Ctrl + A" is three combinations: Ctrl, "+" and "A".
// Wide and no-break spaces separate too, and a repeated key stays repeated.
TEST(KeyList, ParsesLists) {
  struct Case {
    std::string text;
    std::vector<KeyCombo> combos;
  };
  const Case cases[] = {
      {"Tab, Tab,Enter", {{{}, std::uint16_t{9}}, {{}, std::uint16_t{9}}, {{}, std::uint16_t{13}}}},
      {"Ctrl+A Delete", {{{17}, U'A'}, {{}, std::uint16_t{46}}}},
      {"Ctrl + A", {{{}, std::uint16_t{17}}, {{}, U'+'}, {{}, U'A'}}},
      {"\n a\u2003b\u00a0", {{{}, U'a'}, {{}, U'b'}}},
      {"日,本", {{{}, U'日'}, {{}, U'本'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_key_list(c.text);
    ASSERT_TRUE(r.ok()) << r.error();
    // Compares whole combinations in order, including the order of their modifiers.
    EXPECT_EQ(*r, c.combos);
  }
}

// Text holding only separators is an error, as is empty text. "Tab,F25" fails although Tab is
// valid, as no partial list is returned.
TEST(KeyList, RefusesLists) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "no keys given"},
      {" , ,,\t\n", "no keys given"},
      {"Tab A+B Enter", "\"A\" is not a modifier in \"A+B\""},
      {"Tab,F25", "unknown key \"F25\""},
      {"Ctrl+", "bad key \"Ctrl+\""},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto r = parse_key_list(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), message);
  }
}

// Steps by hand to show that a bad combination does not block the ones after it: the position
// moves past "bogus-key", and Enter still parses.
TEST(KeyList, StepsThroughCombinations) {
  std::string_view text = " Tab,bogus-key Enter ";
  std::size_t pos = 0;
  auto a = next_key_combo(text, pos);
  ASSERT_TRUE(a && a->ok());
  EXPECT_EQ((*a)->key, Key{std::uint16_t{9}});
  auto b = next_key_combo(text, pos);
  ASSERT_TRUE(b && !b->ok());
  EXPECT_EQ(b->error(), "unknown key \"bogus-key\"");
  auto c = next_key_combo(text, pos);
  ASSERT_TRUE(c && c->ok());
  EXPECT_EQ((*c)->key, Key{std::uint16_t{13}});
  EXPECT_FALSE(next_key_combo(text, pos));
  // Asked again at the end, it still answers nothing.
  EXPECT_FALSE(next_key_combo(text, pos));
}

TEST(KeyCombo, ExtendedKeys) {
  const std::uint16_t extended[] = {33, 34, 35, 36, 37, 38, 39, 40, 44, 45,
                                    46, 91, 92, 93, 111, 144, 163, 165};
  // Tries every 16-bit code, so an extra code in the switch fails as surely as one left out. The
  // counter is wider than 16 bits because a 16-bit one would wrap to 0 and never end the loop.
  for (unsigned code = 0; code <= 0xFFFF; ++code) {
    bool want = std::find(std::begin(extended), std::end(extended), code) != std::end(extended);
    EXPECT_EQ(needs_extended_key(static_cast<std::uint16_t>(code)), want) << code;
  }
}

// Pairs that differ in one part mark the borders: Ctrl+V edits but Ctrl+C does not, and
// Shift+Insert edits but Ctrl+Insert does not.
TEST(KeyCombo, WhichCombinationsEditText) {
  struct Case {
    const char* keys;
    bool edits;
  };
  for (const Case& c : {Case{"a", true}, Case{"Shift+a", true}, Case{"!", true}, Case{"Space", true},
                        Case{"Backspace", true}, Case{"Delete", true}, Case{"Enter", true},
                        Case{"Ctrl+V", true}, Case{"Ctrl+x", true}, Case{"Shift+Insert", true},
                        Case{"Ctrl+Backspace", true}, Case{"Ctrl+C", false}, Case{"Ctrl+A", false},
                        Case{"Left", false}, Case{"Shift+End", false}, Case{"Tab", false},
                        Case{"Alt+F4", false}, Case{"Alt+a", false}, Case{"Ctrl+Insert", false},
                        Case{"F5", false}}) {
    // The combinations come from the parser, so only the modifier codes it produces are tried
    // here.
    auto k = parse_key_combo(c.keys);
    ASSERT_TRUE(k.ok()) << c.keys;
    EXPECT_EQ(edits_text(*k), c.edits) << c.keys;
  }
}

}  // namespace
}  // namespace keys_tests
}  // namespace kolvane
