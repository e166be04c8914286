// Fuzzes the reader of a DevToolsActivePort file: a port is read only from
// UTF-8 text, only from its first line, and reads the same written plainly;
// the browser named on the second line never changes the port.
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
  // The file's reader agrees on the port; the browser it names is a path
  // of the browser's own endpoint or nothing.
  auto file = parse_devtools_port_file(bytes);
  if (file.has_value() != port.has_value()) std::abort();
  if (!port) return 0;
  if (file->port != *port) std::abort();
  if (!file->browser_path.empty() && file->browser_path.rfind("/devtools/browser/", 0) != 0) std::abort();
  if (!is_valid_utf8(bytes)) std::abort();
  std::string_view first = bytes.substr(0, bytes.find('\n'));
  // What follows the first line never matters.
  if (parse_devtools_port(first) != port) std::abort();
  if (parse_devtools_port(std::string(first) + "\n65535\n") != port) std::abort();
  // The port written plainly reads as itself.
  if (parse_devtools_port(std::to_string(*port)) != port) std::abort();
  return 0;
}
