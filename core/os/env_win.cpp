#include <windows.h>

#include <vector>

#include "core/os/env.h"
#include "core/os/text.h"

namespace kolvane {

std::optional<std::string> get_env_var(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::wstring> wname = widen_strict(name);
  if (!wname) return std::nullopt;
  std::vector<wchar_t> buf(256);
  DWORD len;
  for (;;) {
    // A variable set to "" also answers 0; only the error code tells it apart.
    SetLastError(ERROR_SUCCESS);
    len = GetEnvironmentVariableW(wname->c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (len == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (len < buf.size()) break;
    buf.resize(len);  // the size needed, with the terminating NUL
  }
  // Lone surrogates are not valid Unicode.
  return narrow_strict(std::wstring_view(buf.data(), len));
}

std::string system_temp_dir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  std::wstring w(buf, n);
  while (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
  return narrow(w);
}

}  // namespace kolvane
