#include "runner/run_mode.h"

#include "runner/system.h"

namespace kolvane {

// Until the script loader is part of the build, run mode refuses every
// script the way it refuses one it cannot load.
int run_script_mode(const RunnerOptions& o, int language, const std::vector<std::string>&) {
  SharedStdout out;
  if (!o.script) {
    report_fatal(o, out, no_script_text(language));
    return 2;
  }
  report_fatal(o, out, *o.script + "\n\nthis runner cannot load scripts yet");
  return 2;
}

}  // namespace kolvane
