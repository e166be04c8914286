// Fuzzes the reader of a file's Zone.Identifier stream: any bytes give an
// answer, and since each line counts on its own, a line that marks a
// download keeps marking it whatever other lines are added after it, and
// reading lines in a code page can only find more marks.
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
  bool wide = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  if (latin && !wide) {
    std::string more(bytes);
    more += "\n\xFF\xFE junk \xE9\r\n";
    if (!zone_text_marks_download(more, latin_text)) std::abort();
  }
  return 0;
}
