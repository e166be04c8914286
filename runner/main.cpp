// kolvane-run: runs one script, records, or picks; one job per process.
#include <windows.h>

#include <string>
#include <vector>

#include "runner/runner.h"

namespace {

// A lone surrogate cannot be UTF-8; it becomes U+FFFD.
std::string utf8(const wchar_t* w) {
  int wn = static_cast<int>(wcslen(w));
  if (wn == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, wn, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, wn, s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
  int code = kolvane::runner_main(args);
  // The control reader may still be blocked on its input: end the process
  // without waiting for any thread.
  ExitProcess(static_cast<UINT>(code));
}
