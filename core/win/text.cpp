#include "core/win/text.h"

#include <windows.h>

#include <cstdio>

namespace kolvane {

std::string system_error_text(std::uint32_t code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring msg;
  if (n > 0 && buf) msg.assign(buf, n);
  if (buf) LocalFree(buf);
  while (!msg.empty() && iswspace(msg.back())) msg.pop_back();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  if (msg.empty()) return hex;
  return narrow(msg) + " (" + hex + ")";
}

std::string last_error_text() { return system_error_text(GetLastError()); }

}  // namespace kolvane
