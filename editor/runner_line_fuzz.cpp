// Fuzzes the run pump's check of a runner's output line against the
// library's reader: the same lines pass with the same kind, and the text
// the pump sends on is strict JSON of the same object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/unicode.h"
#include "editor/runner_line.h"

using namespace kolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // only what the line reader gives: one UTF-8 line without its line end
  if (line.find('\n') != std::string_view::npos || !is_valid_utf8(line)) return 0;
  auto read = editor::runner_line_text(line);
  auto whole = editor::parse_runner_line(line);
  if (read.has_value() != whole.has_value()) std::abort();
  if (read) {
    std::string_view json = read->json();
    if (read->kind != (*whole)["kind"].get<std::string>() || json.starts_with("\xEF\xBB\xBF") ||
        json.find('\0') != std::string_view::npos || Value::parse(json, nullptr, false) != *whole)
      std::abort();
  }
  return 0;
}
