// The system's text for an error code, in the two forms the messages use:
// "{message} (os error {code})" for files, processes, sockets and the
// environment, and "{message} (0x{code})" for the desktop's Win32 and COM
// calls. Both are built here and nowhere else.
#pragma once

#include <cstdint>
#include <string>

namespace kolvane {

// The system's message for a code (a Win32 or COM code on Windows, an errno
// value natively), trailing white space removed; empty when it has none.
std::string system_message(std::uint32_t code);

// The message, then " (os error N)"; "(os error N)" alone when the system
// has no message.
std::string os_error_text(std::uint32_t code);

// The message, then a blank and the code as "(0x0000ABCD)"; the code alone
// when the system has no message for it.
std::string system_error_text(std::uint32_t code);

// The calling thread's last error code: GetLastError on Windows, errno
// natively.
std::uint32_t last_os_error();

// os_error_text and system_error_text of last_os_error().
std::string last_os_error_text();
std::string last_error_text();

}  // namespace kolvane
