/*
 * Each conversion calls the system twice: first without a buffer to learn the length, then to fill
 * a string of exactly that size. The error texts build on this: os_error_text adds the number to
 * what system_message returns, which passes through narrow.
 */
#include "core/winapi.h"

#include <windows.h>

#include <cwctype>

namespace kolvane {

std::wstring widen(std::string_view s) {
  // The system call treats a length of zero as an error, so empty text never reaches it.
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string system_message(unsigned long code) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in buf, hence the cast; the
  // text is copied before LocalFree.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring msg = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  while (!msg.empty() && std::iswspace(msg.back())) msg.pop_back();
  return narrow(msg);
}

std::string os_error_text(unsigned long code) {
  std::string text = system_message(code);
  if (!text.empty()) text += ' ';
  return text + "(os error " + std::to_string(code) + ")";
}

}  // namespace kolvane
