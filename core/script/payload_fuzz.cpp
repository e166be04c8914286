// Fuzzes the reader of the script that an exported program carries: any
// file's end reads as a payload or as none, and a payload appended to any
// bytes reads back exactly.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/script/payload.h"
#include "core/unicode.h"

namespace {

// The file that read_payload reads, removed when the fuzzer ends.
struct Scratch {
  std::string path = "/tmp/kolvane-payload-fuzz-" + std::to_string(getpid()) + ".exe";
  ~Scratch() { std::remove(path.c_str()); }
};

const std::string& scratch_path() {
  static const Scratch scratch;
  return scratch.path;
}

void write_scratch(std::string_view bytes) {
  std::FILE* f = std::fopen(scratch_path().c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvane;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (bytes.size() >= PayloadTrailer::kSize) {
    PayloadTrailer t = PayloadTrailer::from_bytes(bytes.substr(bytes.size() - PayloadTrailer::kSize));
    if (t.to_bytes() != bytes.substr(bytes.size() - PayloadTrailer::kSize)) std::abort();
  }
  write_scratch(bytes);
  auto found = read_payload(scratch_path());
  if (!found) std::abort();  // the file is there and readable
  if (*found && (!is_valid_utf8(**found) || (*found)->size() + PayloadTrailer::kSize > bytes.size()))
    std::abort();

  // The input as the program, its second half as the script.
  std::string script(bytes.substr(bytes.size() / 2));
  if (is_valid_utf8(script)) {
    std::string exported(bytes);
    exported += script;
    exported += PayloadTrailer::for_length(script.size()).to_bytes();
    write_scratch(exported);
    auto back = read_payload(scratch_path());
    if (!back || !*back || **back != script) std::abort();
    auto text = load_script_file(scratch_path());
    if (!text || *text != script) std::abort();
  }
  return 0;
}
