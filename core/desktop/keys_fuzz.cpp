// Key lists come straight from script files: no text may crash the parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/desktop/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto list = kolvane::parse_key_list(text);
  if (list.ok()) {
    for (const auto& combo : *list)
      if (combo.is_code()) (void)kolvane::needs_extended_key(combo.code());
  }
  (void)kolvane::parse_key_combo(text);
  return 0;
}
