// Fuzzes the readers of the browser's DevTools traffic: the pipe's framing
// gives the same messages however the bytes arrive, none longer than its
// limit; each message reads as an answer, an event or nothing without
// failing; a long text cut into parts comes back whole from them, each
// part within its size and, for UTF-8 text, UTF-8 itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/unicode.h"
#include "editor/cdp_messages.h"

namespace {

using namespace kolvane::editor;

std::vector<std::string> messages_of(std::string_view bytes, std::size_t chunk, std::size_t max,
                                     std::size_t& skipped) {
  PipeFramer f(max);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) {
    f.feed(bytes.substr(i, chunk));
    while (auto m = f.take()) out.push_back(std::move(*m));
  }
  skipped = f.skipped();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = data[0] % 17 + 1;
  const std::size_t max = data[1] % 64 + 4;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::size_t skipped_whole = 0, skipped_chunked = 0;
  auto whole = messages_of(bytes, bytes.size() + 1, max, skipped_whole);
  auto chunked = messages_of(bytes, chunk, max, skipped_chunked);
  if (whole != chunked || skipped_whole != skipped_chunked) std::abort();
  for (const std::string& m : whole)
    if (m.size() > max || m.find('\0') != std::string::npos) std::abort();

  for (const std::string& m : messages_of(bytes, bytes.size() + 1, kMaxPipeMessage, skipped_whole)) {
    CdpMessage msg = read_cdp_message(m);
    if (msg.kind == CdpMessage::Kind::event && (msg.method.empty() && m.find("\"method\"") == std::string::npos))
      std::abort();
    if (msg.kind == CdpMessage::Kind::answer && !msg.reply && msg.reply.error().empty() &&
        m.find("\"error\"") == std::string::npos)
      std::abort();
  }

  std::string joined;
  for (std::string_view p : utf8_parts(bytes, max)) {
    if (p.size() > max || (p.empty() && !bytes.empty())) std::abort();
    if (kolvane::is_valid_utf8(bytes) && !kolvane::is_valid_utf8(p)) std::abort();
    joined += p;
  }
  if (joined != bytes) std::abort();
  return 0;
}
