/*
 * Cleans up raw bytes and text: it makes valid UTF-8, shortens line ends and cuts trailing white
 * space. utf8_lossy walks forward with utf8_sequence, while trim_trailing_white_space walks
 * backward with last_code_point. The backward walk does not validate, so bytes of unknown encoding
 * must go through utf8_lossy first.
 */
#include "core/shell_text.h"

#include <cstdint>

#include "core/unicode.h"

namespace kolvane {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid; `sub`
// receives the length of its longest valid prefix (at least 1), the part
// that one U+FFFD replaces.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& sub) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  sub = 1;
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // The first continuation byte has a narrower range after four lead bytes: E0 and F0 exclude
    // overlong forms, ED the surrogates, F4 values above U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char d = b(i + k);
    if (d < lo || d > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // For E2 82 41 this leaves sub at 2, so one U+FFFD replaces E2 82 and the 41 is read again as
    // "A".
    sub = k + 1;
  }
  return len;
}

// The code point ending at s[end) and its start, for a valid UTF-8 text.
std::uint32_t last_code_point(std::string_view s, std::size_t end, std::size_t& start) {
  // Needs end > 0; the caller's loop condition ensures it.
  start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  auto c = static_cast<unsigned char>(s[start]);
  std::uint32_t cp;
  std::size_t n;
  if (c < 0x80) {
    return c;
  } else if (c >= 0xF0) {
    cp = c & 0x07;
    n = 3;
  } else if (c >= 0xE0) {
    cp = c & 0x0F;
    n = 2;
  } else {
    cp = c & 0x1F;
    n = 1;
  }
  for (std::size_t k = 1; k <= n && start + k < end; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[start + k]) & 0x3F);
  return cp;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t sub;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence(bytes, i, sub);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // sub is at least 1, so the loop always advances.
      i += sub;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops only a CR directly before an LF; a lone CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string trim_trailing_white_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start;
    if (!is_white_space(last_code_point(text, end, start))) break;
    end = start;
  }
  return std::string(text.substr(0, end));
}

}  // namespace kolvane
