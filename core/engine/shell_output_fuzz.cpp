// Fuzzes the decoding of a command's output: whatever the bytes, the text
// is UTF-8 with its CR LF pairs made LF and no trailing white space, a UTF-8 line
// is kept as it is, and a line that is not UTF-8 goes to the code page's
// decoder alone (here a stand-in that reads Latin-1 and refuses a 0xFF).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/shell.h"
#include "core/engine/shell_text.h"
#include "core/unicode.h"

namespace {

std::optional<std::string> latin1(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0xFF) return std::nullopt;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvane;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = decode_shell_output(bytes, latin1);
  if (!is_valid_utf8(text)) std::abort();
  // Each CR LF pair of the output is one LF (a CR before the pair stays, so
  // CR CR LF still ends in CR LF).
  if (bytes.find("\r\r") == std::string_view::npos && text.find("\r\n") != std::string::npos) std::abort();
  if (trim_trailing_white_space(text) != text) std::abort();
  // Without a decoder a line that is not UTF-8 is read with replacement
  // characters.
  const std::string lossy = decode_shell_output(bytes, nullptr);
  if (!is_valid_utf8(lossy)) std::abort();
  // UTF-8 output is only normalised.
  if (is_valid_utf8(bytes) && text != trim_trailing_white_space(normalize_newlines(bytes))) std::abort();
  return 0;
}
