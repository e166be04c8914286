#include "core/os/text.h"

namespace kolvane {

// Native text is UTF-8 already; other bytes have no code page to come from.
std::optional<std::string> from_oem(std::string_view) { return std::nullopt; }
std::optional<std::string> from_ansi(std::string_view) { return std::nullopt; }

}  // namespace kolvane
