// Windows helpers of the shell and file steps: UTF-8 and UTF-16 texts and
// the text of a Windows error number.
#pragma once

#include <string>
#include <string_view>

namespace kolvane {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view w);

// The system's message for the code, trailing white space removed, then
// " (os error N)".
std::string os_error_text(unsigned long code);

}  // namespace kolvane
