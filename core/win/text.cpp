#include "core/win/text.h"

#include <windows.h>

#include <cstdio>

namespace kolvane {

// Appends the code in hex, so that 5 ends in "(0x00000005)"; a code without a message gives the
// hex alone.
std::string system_error_text(std::uint32_t code) {
  std::string msg = system_message(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  if (msg.empty()) return hex;
  return msg + " (" + hex + ")";
}

std::string last_error_text() { return system_error_text(GetLastError()); }

}  // namespace kolvane
