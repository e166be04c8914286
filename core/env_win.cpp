/*
 * Looks up one variable through the wide-character API: the UTF-8 name becomes UTF-16, the value
 * is read into a buffer that grows until it fits, and the result is converted back to UTF-8.
 */
#include <windows.h>

#include <vector>

#include "core/env.h"

namespace kolvane {

std::optional<std::string> get_env_var(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::wstring wname;
  if (!name.empty()) {
    // The length is passed explicitly, so n counts no NUL; a zero length would make the call fail,
    // hence the check for an empty name.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                static_cast<int>(name.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    wname.resize(n);
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                        wname.data(), n);
  }
  std::vector<wchar_t> buf(256);
  DWORD len;
  for (;;) {
    // A variable set to "" also answers 0; only the error code tells it apart.
    SetLastError(ERROR_SUCCESS);
    len = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (len == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // On success len leaves out the NUL, otherwise it includes it: a 300-character value answers
    // 301, then 300 in the grown buffer.
    if (len < buf.size()) break;
    buf.resize(len);  // the size needed, with the terminating NUL
  }
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buf.data(), static_cast<int>(len),
                              nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;  // lone surrogates: not valid Unicode
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buf.data(), static_cast<int>(len), out.data(),
                      n, nullptr, nullptr);
  return out;
}

}  // namespace kolvane
