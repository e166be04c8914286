// Fuzzes the editor's reader of a runner's output: the same lines come out
// however the pipe delivers the bytes, each a UTF-8 line without its line
// end; a line that becomes an event is a JSON object with a text `kind`;
// a one-shot answer is found or refused with a message. (The pump's own
// check of a line against the library's has a fuzzer of its own.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/unicode.h"
#include "editor/runner_jobs.h"
#include "editor/runner_line.h"

namespace {

using namespace kolvane;

// A child whose output is the fuzzer's bytes, at most `chunk` per read.
class BytesChild final : public proc::ChildProcess {
 public:
  BytesChild(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    std::size_t n = std::min({chunk_, size, bytes_.size()});
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  void close_output() override {}
  Result<std::int32_t> wait() override { return 0; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

std::vector<std::string> lines_of(std::string_view bytes, std::size_t chunk) {
  BytesChild child(bytes, chunk);
  editor::LineReader reader(child);
  std::vector<std::string> lines;
  while (auto line = reader.next()) lines.emplace_back(*line);
  if (reader.next()) std::abort();  // an ended reader stays ended
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> lines = lines_of(bytes, 1 << 16);
  if (lines_of(bytes, data[0] % 13 + 1) != lines) std::abort();
  for (const std::string& line : lines) {
    if (line.find('\n') != std::string::npos || !is_valid_utf8(line)) std::abort();
    if (auto v = editor::parse_runner_line(line)) {
      if (!v->is_object() || !(*v)["kind"].is_string()) std::abort();
      (void)editor::record_count(*v);
    }
  }
  auto answer = editor::one_shot_answer(bytes);
  if (!answer && answer.error().empty()) std::abort();
  return 0;
}
