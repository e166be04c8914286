/*
 * Decodes, checks and maps UTF-8 text one character at a time. utf8_prefix holds the rules for
 * well-formed bytes, and decode_utf8, utf8_lossy and is_valid_utf8 build on it; the remaining text
 * functions step through their input with decode_utf8. Character classes and case mappings are
 * binary searches in the generated tables, which must therefore be sorted. No state is kept
 * between calls.
 */
#include "core/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/unicode_tables.h"

namespace kolvane {
namespace {

using unicode_tables::Mapping;
using unicode_tables::Range;

// upper_bound finds the first range that starts after `cp`, so only the range before it can hold
// `cp`. With ranges 41-5A and 61-7A, 5B lands on the second; the first ends at 5A, so the answer
// is false. If `it` is the table's start, there is no range before it to read.
bool in_ranges(const Range* table, std::size_t count, char32_t cp) {
  const Range* end = table + count;
  const Range* it = std::upper_bound(table, end, cp,
                                     [](char32_t c, const Range& r) { return c < r.first; });
  return it != table && cp <= (it - 1)->last;
}

const Mapping* find_mapping(const Mapping* table, std::size_t count, char32_t cp) {
  const Mapping* end = table + count;
  const Mapping* it = std::lower_bound(table, end, cp,
                                       [](const Mapping& m, char32_t c) { return m.from < c; });
  return it != end && it->from == cp ? it : nullptr;
}

void append_mapped(std::string& out, const Mapping* table, std::size_t count, char32_t cp) {
  const Mapping* m = find_mapping(table, count, cp);
  // A character without an entry maps to itself, so the tables need only those that change.
  if (!m) {
    append_utf8(out, cp);
    return;
  }
  for (char32_t c : m->to) {
    // Unused places are zero, so the first zero ends a mapping shorter than three.
    if (c == 0) break;
    append_utf8(out, c);
  }
}

bool is_cased(char32_t cp) {
  return in_ranges(unicode_tables::kCased, unicode_tables::kCasedCount, cp);
}
bool is_case_ignorable(char32_t cp) {
  return in_ranges(unicode_tables::kCaseIgnorable, unicode_tables::kCaseIgnorableCount, cp);
}

// Gives to_lower random access to the characters, which it needs to look both ways from a sigma.
std::vector<Utf8Char> decode_all(std::string_view text) {
  std::vector<Utf8Char> chars;
  for (std::size_t i = 0; i < text.size();) {
    chars.push_back(decode_utf8(text, i));
    i += chars.back().size;
  }
  return chars;
}

constexpr char32_t kCapitalSigma = 0x3A3;

// A capital sigma ends a word when a cased letter comes before it and none
// after it, skipping case-ignorable characters both ways.
bool sigma_is_final(const std::vector<Utf8Char>& chars, std::size_t at) {
  // The first character that is not case-ignorable decides. An invalid byte, or the end of the
  // text, counts as no cased letter.
  auto cased_after_ignorable = [&](auto first, auto last) {
    for (auto it = first; it != last; ++it) {
      if (!it->valid) return false;
      if (!is_case_ignorable(it->cp)) return is_cased(it->cp);
    }
    return false;
  };
  // The reverse range starts at the character just before `at`: with 5 characters and `at` 3,
  // rbegin() + 2 is index 2. For `at` 0 it is empty, so a sigma that starts the text is not final.
  bool before = cased_after_ignorable(chars.rbegin() + (chars.size() - at), chars.rend());
  bool after = cased_after_ignorable(chars.begin() + at + 1, chars.end());
  return before && !after;
}

// How far the bytes at `pos` follow the well-formed UTF-8 table: `len`
// bytes, of which `whole` says whether they make a complete character. For
// an ill-formed start `len` is its longest prefix that could still have begun
// a character (0 for a byte that never can), which is what one replacement
// character stands for.
struct Utf8Prefix {
  std::size_t len;
  bool whole;
};

// `i` must be inside `s`, since the first byte is read unchecked.
Utf8Prefix utf8_prefix(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {1, true};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;  // no overlong forms
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // A continuation byte or a byte that starts no character. Callers must still move on by one
    // byte, or their loops would not end.
    return {0, false};
  }
  std::size_t len = 1;
  // Stops at the end of the text or at the first byte that does not fit, which is left for the
  // next call. E6 97 at the end gives {2, false}; ED A0 80 gives {1, false}, because A0 is above
  // 9F.
  while (len < need && i + len < s.size()) {
    unsigned char n = b(i + len);
    bool ok = len == 1 ? (n >= lo && n <= hi) : (n >= 0x80 && n <= 0xBF);
    if (!ok) break;
    ++len;
  }
  return {len, len == need};
}

}  // namespace

Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
  const Utf8Char invalid{0xFFFD, 1, false};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  Utf8Prefix q = utf8_prefix(text, pos);
  // Just one byte is consumed even when the prefix is longer, so a cut-short E6 97 counts as two
  // characters here but becomes one U+FFFD in utf8_lossy.
  if (!q.whole) return invalid;
  // The mask keeps the payload bits of the first byte, and each further byte adds six. For E6 97
  // A5 the mask is 0F: 6, then 197, then 65E5.
  char32_t cp = b0 & (0x7F >> q.len);
  for (std::size_t i = 1; i < q.len; ++i) cp = (cp << 6) | (byte(pos + i) & 0x3F);
  return {cp, q.len, true};
}

// Picks the shortest form by size, so 3C2 becomes CF 82. Nothing is checked: the caller must not
// pass surrogates or values above 10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Utf8Prefix q = utf8_prefix(bytes, i);
    if (q.whole) {
      out.append(bytes.substr(i, q.len));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    // A length of 0 still has to consume the offending byte.
    i += std::max<std::size_t>(q.len, 1);
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    // Runs of ASCII, the bulk of a script, eight bytes at a time.
    while (n - i >= 8) {
      std::uint64_t word;
      // memcpy allows a read from any address, aligned or not.
      std::memcpy(&word, text.data() + i, 8);
      // Tests the top bit of all eight bytes at once, so byte order does not matter. The code
      // below then goes byte by byte up to the non-ASCII one.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i == n) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Prefix q = utf8_prefix(text, i);
    if (!q.whole) return false;
    i += q.len;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += decode_utf8(text, i).size;
  return n;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x2000 && cp <= 0x200A);
  }
}

bool is_alphabetic(char32_t cp) {
  return in_ranges(unicode_tables::kAlphabetic, unicode_tables::kAlphabeticCount, cp);
}

bool is_numeric(char32_t cp) {
  return in_ranges(unicode_tables::kNumeric, unicode_tables::kNumericCount, cp);
}

// The result is a view into the caller's bytes and is valid only as long as they are. Invalid
// bytes are not white space, so they stop the trimming.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    Utf8Char c = decode_utf8(text, begin);
    if (!c.valid || !is_white_space(c.cp)) break;
    begin += c.size;
  }
  // `end` is moved past each character that is not white space, so the last such move wins. For "
  // a b " `begin` is 1 and `end` goes to 2, then 4, giving "a b"; a text of blanks leaves both
  // equal.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    i += c.size;
    if (!c.valid || !is_white_space(c.cp)) end = i;
  }
  return text.substr(begin, end - begin);
}

std::string to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    if (c.valid) {
      append_mapped(out, unicode_tables::kUpper, unicode_tables::kUpperCount, c.cp);
    } else {
      out += text[i];
    }
    i += c.size;
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::vector<Utf8Char> chars = decode_all(text);
  std::string out;
  out.reserve(text.size());
  // The byte offset of chars[k], needed because a decoded invalid byte carries U+FFFD and not the
  // byte to copy.
  std::size_t pos = 0;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const Utf8Char& c = chars[k];
    if (!c.valid) {
      out += text[pos];
    } else if (c.cp == kCapitalSigma && sigma_is_final(chars, k)) {
      append_utf8(out, 0x3C2);
    } else {
      append_mapped(out, unicode_tables::kLower, unicode_tables::kLowerCount, c.cp);
    }
    pos += c.size;
  }
  return out;
}

}  // namespace kolvane
