// Unicode text helpers on UTF-8 strings: decoding, character classes and
// full case mapping from the Unicode data tables, identical in every build
// whatever the C library's locale support.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvane {

// One decoded character of a UTF-8 text.
struct Utf8Char {
  char32_t cp;       // the code point; U+FFFD for an invalid sequence
  std::size_t size;  // bytes consumed (1 for an invalid byte)
  bool valid;
};

// Decodes the character that starts at byte `pos` (< text.size()). Overlong
// forms, surrogates and code points above U+10FFFF are invalid.
Utf8Char decode_utf8(std::string_view text, std::size_t pos);
void append_utf8(std::string& out, char32_t cp);
bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8, each invalid sequence (maximal subpart) replaced by
// U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Number of characters; each invalid byte counts as one.
std::size_t char_count(std::string_view text);

// Unicode White_Space.
bool is_white_space(char32_t cp);
// Unicode Alphabetic.
bool is_alphabetic(char32_t cp);
// Unicode numeric characters (general categories Nd, Nl and No).
bool is_numeric(char32_t cp);

// The text without Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);

// Full Unicode case mapping ("straße" gives "STRASSE"), with the final form
// of sigma in lower case. Invalid bytes are copied unchanged.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace kolvane
