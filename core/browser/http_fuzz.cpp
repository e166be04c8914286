// Fuzzes the readers of a DevTools HTTP answer's head: its status line and
// its Content-Length, whatever the head holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/browser/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvane;
  std::string_view head(reinterpret_cast<const char*>(data), size);
  Status ok = http_status_ok(head);
  // A refusal names the first line, never more of the head.
  if (!ok && ok.error().find('\n') != std::string::npos) std::abort();
  std::optional<std::uint64_t> length = http_content_length(head);
  // A header the reader found reads the same in front of other headers.
  if (length) {
    std::string more = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(*length) + "\r\n";
    more.append(head);
    if (http_content_length(more) != length) std::abort();
  }
  return 0;
}
