// The reference of tools/bench-start: the browser started as the editor
// starts its window's, from a Windows program under Wine, with the same
// arguments on a profile of the same kind ("bench-reference" beside the
// editor's), showing the page given. Holds the browser's DevTools pipe, as
// the editor does, until the browser has ended.
//   kolvane-bench-browser.exe URL
#include <cstdio>

#include "core/os/files.h"
#include "core/os/process.h"
#include "core/os/text.h"
#include "editor/cdp_host.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kolvane-bench-browser URL\n");
    return 2;
  }
  auto exe = kolvane::editor::find_browser();
  if (!exe) {
    std::fprintf(stderr, "no browser\n");
    return 1;
  }
  const std::string profile = kolvane::editor::window_profile("bench-reference");
  if (auto made = kolvane::fsys::make_dirs(profile); !made) {
    std::fprintf(stderr, "cannot create %s: %s\n", profile.c_str(), made.error().c_str());
    return 1;
  }
  (void)kolvane::fsys::remove_file(kolvane::fsys::path_join(profile, "DevToolsActivePort"));
  auto started = kolvane::proc::start_bound(
      *exe, kolvane::editor::window_browser_args(profile, 1440, 900, kolvane::narrow(argv[1]), true));
  if (!started) {
    std::fprintf(stderr, "cannot start %s: %s\n", exe->c_str(), started.error().c_str());
    return 1;
  }
  while (!(*started)->wait_end(60000)) {
  }
  return 0;
}
