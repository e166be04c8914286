/*
 * Converts text by way of UTF-16, since the Windows calls convert only between UTF-16 and a code
 * page. to_wide and to_utf8 do the work, and the public functions choose the code page and whether
 * bad input is refused or replaced. Bytes in the OEM or ANSI code page pass through both in turn.
 */
#include "core/os/text.h"

#include <windows.h>

namespace kolvane {
namespace {

std::optional<std::wstring> to_wide(UINT code_page, DWORD flags, std::string_view s) {
  // An empty text must return here: the system calls fail on a length of 0, which would read as a
  // refusal.
  if (s.empty()) return std::wstring();
  // Called without a buffer, this only counts the units needed. The length is passed, so no
  // terminator is counted.
  int n = MultiByteToWideChar(code_page, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, flags, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::optional<std::string> to_utf8(DWORD flags, std::wstring_view w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, flags, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

}  // namespace

std::wstring widen(std::string_view s) { return to_wide(CP_UTF8, 0, s).value_or(std::wstring()); }

std::string narrow(std::wstring_view w) { return to_utf8(0, w).value_or(std::string()); }

std::optional<std::wstring> widen_strict(std::string_view s) {
  return to_wide(CP_UTF8, MB_ERR_INVALID_CHARS, s);
}

std::optional<std::string> narrow_strict(std::wstring_view w) {
  return to_utf8(WC_ERR_INVALID_CHARS, w);
}

std::optional<std::string> from_oem(std::string_view bytes) {
  auto w = to_wide(CP_OEMCP, MB_ERR_INVALID_CHARS, bytes);
  if (!w) return std::nullopt;
  return narrow(*w);
}

std::optional<std::string> from_ansi(std::string_view bytes) {
  auto w = to_wide(CP_ACP, MB_ERR_INVALID_CHARS, bytes);
  if (!w) return std::nullopt;
  return narrow(*w);
}

}  // namespace kolvane
