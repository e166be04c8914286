// The table of step types that live outside the dispatcher. Each module that
// implements step types adds one line per type here.
#include "core/exec.h"

#include "core/browser_steps.h"

namespace kolvane {

const std::map<std::string, StepHandler, std::less<>>& external_step_handlers() {
  static const std::map<std::string, StepHandler, std::less<>> table = {
      // {"shell.run", run_shell_step},
      {"browser.open", run_browser_open},
      {"browser.navigate", run_browser_navigate},
      {"browser.click", run_browser_click},
      {"browser.type", run_browser_type},
      {"browser.wait", run_browser_wait},
      {"browser.read", run_browser_read},
      {"browser.eval", run_browser_eval},
      {"browser.close", run_browser_close},
  };
  return table;
}

}  // namespace kolvane
