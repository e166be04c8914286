// Fuzzes the reader of control lines on the runner's input: the same lines
// come out however the bytes arrive, each one a UTF-8 line without its line
// end, and whatever they say only sets the run's shared control.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/unicode.h"
#include "runner/control.h"

namespace {

using namespace kolvane;

std::vector<std::string> lines_of(std::string_view bytes, std::size_t chunk) {
  std::size_t fed = 0;
  ByteSource source = [&](char* out, std::size_t room) -> long {
    std::size_t n = std::min({chunk, room, bytes.size() - fed});
    std::memcpy(out, bytes.data() + fed, n);
    fed += n;
    return static_cast<long>(n);
  };
  std::vector<std::string> lines;
  read_lines(source, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> lines = lines_of(bytes, bytes.size() + 1);
  if (lines_of(bytes, data[0] % 7 + 1) != lines) std::abort();

  RunControlPtr rc = new_run_control();
  for (const std::string& line : lines) {
    if (line.find('\n') != std::string::npos || !is_valid_utf8(line)) std::abort();
    ControlLine c = parse_control_line(line);
    if (c.kind != ControlLine::Kind::breakpoints && !c.ids.empty()) std::abort();
    for (const std::string& id : c.ids)
      if (id.empty()) std::abort();
    apply_control_line(*rc, c);
  }
  return 0;
}
