// Fuzzes the WebSocket frame reader with what a browser (or anything else
// on the port) may send: frames come out the same however the bytes are
// split between reads, a reader that takes no frame always asks for more
// than it holds (else its caller would wait forever), and a frame we encode
// reads back as sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/browser/websocket.h"

namespace {

using namespace kolvane;

// Every frame of `bytes` fed `chunk` bytes at a time, as a session reads;
// stops where the reader refuses a frame.
std::vector<WsFrame> frames_of(std::string_view bytes, std::size_t chunk) {
  std::vector<WsFrame> out;
  std::string buf;
  std::size_t fed = 0;
  for (;;) {
    std::uint64_t need = 0;
    std::optional<WsFrame> f = ws_take_frame(buf, need);
    if (f) {
      if (need != 0) std::abort();
      out.push_back(std::move(*f));
      continue;
    }
    if (need <= buf.size()) std::abort();
    if (need > kWsMaxFrame + 14 || fed == bytes.size()) return out;
    std::size_t n = std::min(chunk, bytes.size() - fed);
    buf.append(bytes.substr(fed, n));
    fed += n;
  }
}

bool same(const std::vector<WsFrame>& a, const std::vector<WsFrame>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].fin != b[i].fin || a[i].opcode != b[i].opcode || a[i].payload != b[i].payload) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t chunk = data[0] % 16 + 1;
  if (!same(frames_of(bytes, chunk), frames_of(bytes, bytes.size() + 1))) std::abort();

  (void)ws_check_handshake_reply(bytes);

  const std::uint8_t opcode = data[0] & 0x0F;
  const std::uint32_t key = 0x9E3779B9u * (static_cast<std::uint32_t>(size) + 1);
  std::string buf = ws_encode_frame(opcode, bytes, key);
  std::uint64_t need = 0;
  std::optional<WsFrame> f = ws_take_frame(buf, need);
  if (!f || !f->fin || f->opcode != opcode || f->payload != bytes || !buf.empty()) std::abort();
  return 0;
}
