// The table of step types that live outside the dispatcher. Each module that
// implements step types adds one line per type here.
#include "core/exec.h"
#include "core/browser_steps.h"
#include "core/shell_steps.h"

namespace kolvane {

const std::map<std::string, StepHandler, std::less<>>& external_step_handlers() {
  static const std::map<std::string, StepHandler, std::less<>> table = {
      {"browser.open", run_browser_open},
      {"browser.navigate", run_browser_navigate},
      {"browser.click", run_browser_click},
      {"browser.type", run_browser_type},
      {"browser.wait", run_browser_wait},
      {"browser.read", run_browser_read},
      {"browser.eval", run_browser_eval},
      {"browser.close", run_browser_close},
      {"shell.run", shell_run_step},
      {"file.copy", file_copy_step},
      {"file.move", file_move_step},
      {"file.delete", file_delete_step},
      {"file.read", file_read_step},
      {"file.write", file_write_step},
      {"file.exists", file_exists_step},
      {"clipboard.get", clipboard_get_step},
      {"clipboard.set", clipboard_set_step},
  };
  return table;
}

}  // namespace kolvane
