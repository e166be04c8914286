// Fuzzes the reader behind script values from the editor's interface: any
// JSON (parsed by the library, so nesting far deeper than a file allows
// arrives too) reads as a script or fails with a message; a script that
// reads writes a value that reads back to the same script.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/script/script.h"
#include "core/script/target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Value value = Value::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;

  auto script = script_from_value(value);
  if (script) {
    std::string written = script_to_json(*script);
    auto again = script_from_value(script_to_value(*script));
    if (!again || script_to_json(*again) != written) {
      std::fprintf(stderr, "script value does not read back: %s\n%s\n",
                   again ? "differs" : again.error().c_str(), written.c_str());
      std::abort();
    }
  } else if (script.error().empty()) {
    std::abort();
  }

  // The same reader behind single steps and element targets.
  if (auto step = step_from_value(value)) {
    auto back = step_from_value(step_to_value(*step));
    if (!back || step_to_value(*back) != step_to_value(*step)) std::abort();
  }
  if (auto target = target_from_value(value)) {
    auto back = target_from_value(target_to_value(*target));
    if (!back || !(*back == *target)) std::abort();
  }
  return 0;
}
