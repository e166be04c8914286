// Fuzzes the reader of a DevToolsActivePort file: a port is read only from
// UTF-8 text, only from its first line, and reads the same written plainly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/browser/browser.h"
#include "core/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvane;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<std::uint16_t> port = parse_devtools_port(bytes);
  if (!port) return 0;
  if (!is_valid_utf8(bytes)) std::abort();
  std::string_view first = bytes.substr(0, bytes.find('\n'));
  // What follows the first line never matters.
  if (parse_devtools_port(first) != port) std::abort();
  if (parse_devtools_port(std::string(first) + "\n65535\n") != port) std::abort();
  // The port written plainly reads as itself.
  if (parse_devtools_port(std::to_string(*port)) != port) std::abort();
  return 0;
}
