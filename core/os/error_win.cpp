/*
 * Fetches Windows' own message for a code and trims the line break that such messages usually end
 * with.
 */
#include <windows.h>

#include <cwctype>

#include "core/os/error.h"
#include "core/os/handles_win.h"
#include "core/os/text.h"

namespace kolvane {

std::string system_message(std::uint32_t code) {
  wchar_t* buf = nullptr;
  // No arguments are passed, so inserts such as %1 must stay unexpanded. The system allocates buf.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  UniqueLocal owned(buf);
  std::wstring msg = n && buf ? std::wstring(buf, n) : std::wstring();
  while (!msg.empty() && std::iswspace(msg.back())) msg.pop_back();
  return narrow(msg);
}

std::uint32_t last_os_error() { return GetLastError(); }

}  // namespace kolvane
