/*
 * Both helpers scan the text once from front to back and return a new string.
 */
#include "core/engine/shell_text.h"

#include "core/unicode.h"

namespace kolvane {

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string trim_trailing_white_space(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    i += c.size;
    // An invalid byte counts as content and is kept; text of white space alone leaves end at 0.
    if (!c.valid || !is_white_space(c.cp)) end = i;
  }
  return std::string(text.substr(0, end));
}

}  // namespace kolvane
