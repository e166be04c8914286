/*
 * Puts the system's message and the error code together in two layouts, decimal and hexadecimal.
 */
#include "core/os/error.h"

#include <cstdio>

namespace kolvane {

std::string os_error_text(std::uint32_t code) {
  std::string text = system_message(code);
  if (!text.empty()) text += ' ';
  return text + "(os error " + std::to_string(code) + ")";
}

std::string system_error_text(std::uint32_t code) {
  std::string msg = system_message(code);
  char hex[16];
  // Zero-padded to eight digits: code 5 gives 0x00000005, ten characters plus the NUL.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  if (msg.empty()) return hex;
  return msg + " (" + hex + ")";
}

std::string last_os_error_text() { return os_error_text(last_os_error()); }

std::string last_error_text() { return system_error_text(last_os_error()); }

}  // namespace kolvane
