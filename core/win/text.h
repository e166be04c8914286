// Text conversions and system error texts for the Windows side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// widen, narrow and the system messages: one definition for the whole
// program, in the core.
#include "core/winapi.h"

namespace kolvane {

// The system's message for a Win32 or COM code, trailing white space removed,
// then a blank and the code as "(0x0000ABCD)"; the code alone when the
// system has no message for it.
std::string system_error_text(std::uint32_t code);
// system_error_text of the calling thread's last error.
std::string last_error_text();

}  // namespace kolvane
