// The table of step types that live outside the dispatcher. Each module that
// implements step types adds one line per type here.
#include "core/exec.h"

namespace kolvane {

const std::map<std::string, StepHandler, std::less<>>& external_step_handlers() {
  static const std::map<std::string, StepHandler, std::less<>> table = {
      // {"shell.run", run_shell_step},
  };
  return table;
}

}  // namespace kolvane
