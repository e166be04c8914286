#include <windows.h>

#include <cwctype>

#include "core/os/lock.h"
#include "core/os/text.h"

namespace kolvane {

std::optional<ProcessLock> ProcessLock::acquire(const std::string& path,
                                                std::chrono::steady_clock::time_point deadline) {
  // A mutex name holds no backslash and is at most MAX_PATH long: the name
  // is a hash of the path, spelled as the file system compares it.
  std::wstring w = widen(path);
  std::uint64_t h = 1469598103934665603ull;
  for (wchar_t c : w) {
    h ^= static_cast<std::uint64_t>(std::towlower(c == L'/' ? L'\\' : c));
    h *= 1099511628211ull;
  }
  wchar_t name[64];
  swprintf(name, 64, L"Local\\Kolvane-lock-%016llx", static_cast<unsigned long long>(h));
  HANDLE m = CreateMutexW(nullptr, FALSE, name);
  if (!m) return std::nullopt;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  DWORD ms = left.count() <= 0 ? 0 : left.count() >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left.count());
  // An owner that died holding it has given it up.
  DWORD r = WaitForSingleObject(m, ms);
  if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
    CloseHandle(m);
    return std::nullopt;
  }
  return ProcessLock(reinterpret_cast<std::intptr_t>(m));
}

ProcessLock::~ProcessLock() {
  if (handle_ == -1) return;
  HANDLE m = reinterpret_cast<HANDLE>(handle_);
  ReleaseMutex(m);
  CloseHandle(m);
}

}  // namespace kolvane
