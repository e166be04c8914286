// Fuzzes the reader of a file's Zone.Identifier stream: any bytes give an
// answer, and since each line counts on its own, a line that marks a
// download keeps marking it whatever other lines are added after it,
// reading lines in a code page can only find more marks, and how the lines
// end (CR LF, LF or CR) never changes the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/unicode.h"
#include "runner/run_checks.h"

namespace {

std::optional<std::string> latin_text(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) kolvane::append_utf8(out, c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kolvane::zone_text_marks_download;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool plain = zone_text_marks_download(bytes, nullptr);
  bool latin = zone_text_marks_download(bytes, latin_text);
  if (plain && !latin) std::abort();
  // Bytes after a UTF-16 line may pair with its last byte: only 8-bit
  // streams (no byte-order mark, no zero byte) keep their lines whole.
  bool wide = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
              bytes.find('\0') != std::string_view::npos;
  if (wide) return 0;
  if (latin) {
    std::string more(bytes);
    more += "\n\xFF\xFE junk \xE9\r\n";
    if (!zone_text_marks_download(more, latin_text)) std::abort();
  }
  std::string lf;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      lf += bytes[i];
      continue;
    }
    lf += '\n';
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  if (zone_text_marks_download(lf, latin_text) != latin) std::abort();
  return 0;
}
