// Fuzzes the script loader: whatever loads must write, load again and write
// the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/script/script.h"
#include "core/script/target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto script = kolvane::load_script(text);
  if (script) {
    std::string written = kolvane::script_to_json(*script);
    auto again = kolvane::load_script(written);
    if (!again) {
      std::fprintf(stderr, "written script does not load: %s\n%s\n", again.error().c_str(),
                   written.c_str());
      std::abort();
    }
    if (kolvane::script_to_json(*again) != written) {
      std::fprintf(stderr, "second write differs\n%s\n", written.c_str());
      std::abort();
    }
  }
  // The same reader behind element targets.
  auto target = kolvane::target_from_json(text);
  if (target) {
    auto back = kolvane::target_from_value(kolvane::target_to_value(*target));
    if (!back || !(*back == *target)) std::abort();
  }
  return 0;
}
