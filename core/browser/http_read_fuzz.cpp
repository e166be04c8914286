// Fuzzes the read loop of a DevTools HTTP answer over a stub connection:
// whatever the bytes and however they arrive (in pieces, with reads that
// time out between them), the answer is the same, and no body is longer
// than its Content-Length or the size cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/browser/http.h"
#include "core/unicode.h"

namespace {

using namespace kolvane;

// The answer when `bytes` arrive in pieces of at most `piece` bytes, with a
// read that times out after every `idle`-th piece (never when `idle` is 0), and
// the stream ending (or failing, with `fails`) after the last byte.
Result<std::string> read_all(std::string_view bytes, std::size_t piece, unsigned idle, bool fails) {
  std::size_t fed = 0;
  unsigned pieces = 0;
  bool pause = false;
  HttpRead read = [&](char* buf, std::size_t max, SteadyClock::time_point) {
    RecvResult r;
    if (pause) {
      pause = false;
      r.kind = RecvResult::timed_out;
      return r;
    }
    if (fed == bytes.size()) {
      r.kind = fails ? RecvResult::failed : RecvResult::end;
      r.error = "reset";
      return r;
    }
    std::size_t n = std::min({piece, max, bytes.size() - fed});
    std::memcpy(buf, bytes.data() + fed, n);
    fed += n;
    pause = idle != 0 && ++pieces % idle == 0;
    r.kind = RecvResult::data;
    r.size = n;
    return r;
  };
  return read_http_response(read, SteadyClock::now() + std::chrono::hours(1), nullptr);
}

bool same(const Result<std::string>& a, const Result<std::string>& b) {
  if (a.ok() != b.ok()) return false;
  return a ? *a == *b : a.error() == b.error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = data[0] % 17 + 1;
  const unsigned idle = data[1] % 5;
  const bool fails = (data[1] & 0x80) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  Result<std::string> whole = read_all(bytes, bytes.size() + 1, 0, fails);
  if (!same(read_all(bytes, piece, idle, fails), whole)) std::abort();
  if (whole) {
    if (!is_valid_utf8(*whole)) std::abort();
    std::size_t head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string_view::npos) std::abort();  // no body without a whole head
    head_end += 4;
    std::string_view raw = bytes.substr(head_end);
    if (auto len = http_content_length(utf8_lossy(bytes.substr(0, head_end)))) {
      if (raw.size() > *len) raw = raw.substr(0, static_cast<std::size_t>(*len));
    }
    if (*whole != utf8_lossy(raw)) std::abort();
  }
  return 0;
}
