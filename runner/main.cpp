// kolvane-run: runs one script, records, or picks; one job per process.
#include <windows.h>

#include <string>
#include <vector>

#include "core/os/text.h"
#include "runner/runner.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  // A lone surrogate cannot be UTF-8; it becomes U+FFFD.
  for (int i = 1; i < argc; ++i) args.push_back(kolvane::narrow(argv[i]));
  int code = kolvane::runner_main(args);
  // The control reader may still be blocked on its input: end the process
  // without waiting for any thread.
  ExitProcess(static_cast<UINT>(code));
}
