/*
 * Turns the arguments into one mode and returns that mode's exit code.
 */
#include "runner/runner.h"

#include "runner/edit.h"
#include "runner/lines.h"
#include "runner/modes.h"
#include "runner/options.h"
#include "runner/run_mode.h"
#include "runner/system.h"

namespace kolvane {

int runner_main(const std::vector<std::string>& args) {
  set_dpi_awareness();
  RunnerOptions options = parse_runner_args(args);
  // The user's interface language is looked up only when no language option was given.
  Lang language = language_index(options.lang, options.lang ? 0 : user_ui_language());
  switch (choose_mode(options)) {
    case RunnerMode::pick: return pick_element_mode(language);
    case RunnerMode::pick_window: return pick_window_mode(language);
    case RunnerMode::flash: return flash_mode(options.flash.value_or(""), language);
    case RunnerMode::record: return record_mode(language);
    case RunnerMode::edit: return edit_mode(options.script, language);
    // Running a script is left for after the switch; it alone also needs the raw arguments, for an
    // elevated copy.
    case RunnerMode::run: break;
  }
  return run_script_mode(options, language, args);
}

}  // namespace kolvane
