#include "core/unicode.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace unicode_tests {
namespace {

TEST(Unicode, CaseMapping) {
  struct Case {
    const char* in;
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {
      {"straße", "STRASSE", "straße"},
      {"Héllo Wörld", "HÉLLO WÖRLD", "héllo wörld"},
      {"İ", "İ", "i\xCC\x87"},              // dotted capital I lowers to i and a combining dot
      {"ﬁ", "FI", "ﬁ"},                     // ligature
      {"ΣΑΣ ΟΔΟΣ.", "ΣΑΣ ΟΔΟΣ.", "σας οδος."},  // final sigma at the ends of words
      {"Σ", "Σ", "σ"},                      // alone it is no word end
      {"ǅ", "Ǆ", "ǆ"},                      // title case letter
      {"日本 123", "日本 123", "日本 123"},
      {"a\xFF" "b", "A\xFF" "B", "a\xFF" "b"},  // an invalid byte is kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
  }
}

TEST(Unicode, Classes) {
  for (char32_t cp : {U'\t', U'\n', U'\r', U'\v', U'\f', U' ', U'\u0085', U'\u00A0', U'\u1680',
                      U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'a', U'_', U'\u200B', U'\uFEFF', U'\u180E'}) {
    EXPECT_FALSE(is_white_space(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'a', U'Z', U'é', U'ß', U'Ω', U'日', U'\u0905', U'\U00020000'}) {
    EXPECT_TRUE(is_alphabetic(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'1', U'_', U' ', U'½', U'\u0300'}) {
    EXPECT_FALSE(is_alphabetic(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'0', U'9', U'½', U'\u0663', U'Ⅻ', U'²'}) {
    EXPECT_TRUE(is_numeric(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'a', U'.', U'日'}) EXPECT_FALSE(is_numeric(cp)) << static_cast<unsigned>(cp);
}

TEST(Unicode, DecodingAndCounting) {
  struct Case {
    std::string text;
    std::size_t count;
    bool valid;
  };
  const Case cases[] = {
      {"", 0, true},
      {"héllo", 5, true},
      {"日本語", 3, true},
      {"\xF0\x9F\x98\x80", 1, true},  // outside the basic plane
      {"\xC0\xAF", 2, false},         // overlong "/"
      {"\xED\xA0\x80", 3, false},     // a surrogate
      {"\xF4\x90\x80\x80", 4, false}, // above U+10FFFF
      {"a\xE6\x97", 3, false},        // cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(char_count(c.text), c.count) << c.text;
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
  }
  std::string out;
  for (char32_t cp : {U'a', U'é', U'日', U'\U0001F600'}) append_utf8(out, cp);
  EXPECT_EQ(out, "aé日\xF0\x9F\x98\x80");
}

TEST(Unicode, DecodedCodePoints) {
  const std::pair<std::string, char32_t> cases[] = {
      {"A", U'A'}, {"\xC3\xA9", U'é'}, {"\xE6\x97\xA5", U'日'},
      {"\xF0\x9F\x98\x80", U'\U0001F600'}, {"\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
      {"\xC1\xBF", U'\uFFFD'},  // overlong
  };
  for (const auto& [text, cp] : cases) EXPECT_EQ(decode_utf8(text, 0).cp, cp) << text;
}

// One U+FFFD stands for each maximal ill-formed subpart, never for a
// well-formed character that follows it.
TEST(Unicode, LossyReplacesMaximalSubparts) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE6\x97", "\xEF\xBF\xBD"},  // cut short: one character
      {"\xE6\x97z", "\xEF\xBF\xBDz"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate: byte by byte
      {"\xF0\x9F\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9"},
      {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(utf8_lossy(bytes), text) << bytes;
}

TEST(Unicode, TrimWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\u3000a b\u00A0\r\n"), "a b");
  EXPECT_EQ(trim_white_space("\u2028\u2029"), "");
  EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");  // zero width space is no blank
}

}  // namespace
}  // namespace unicode_tests
}  // namespace kolvane
