// Windows text helpers shared by the core's Windows files: UTF-8 and UTF-16
// texts and the system's text for a Windows error number.
#pragma once

#include <string>
#include <string_view>

namespace kolvane {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view w);

// The system's message for a Win32 or COM code, trailing white space removed;
// empty when the system has none.
std::string system_message(unsigned long code);

// The system's message for the code, then " (os error N)"; "(os error N)"
// alone when the system has no message.
std::string os_error_text(unsigned long code);

}  // namespace kolvane
