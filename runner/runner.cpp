#include "runner/runner.h"

#include "runner/lines.h"
#include "runner/options.h"
#include "runner/run_mode.h"
#include "runner/system.h"

namespace kolvane {
namespace {

// Modes that this build does not carry yet answer a plain error line.
int unavailable_mode(std::string_view what, int code) {
  SharedStdout out;
  emit_json_line(out, error_answer_value(std::string(what) + " is not available in this build"));
  return code;
}

}  // namespace

int runner_main(const std::vector<std::string>& args) {
  set_dpi_awareness();
  RunnerOptions options = parse_runner_args(args);
  int language = language_index(options.lang, options.lang ? 0 : user_ui_language());
  switch (choose_mode(options)) {
    case RunnerMode::pick: return unavailable_mode("element picking", 1);
    case RunnerMode::pick_window: return unavailable_mode("window picking", 1);
    case RunnerMode::flash: return unavailable_mode("target testing", 1);
    case RunnerMode::record: return unavailable_mode("recording", 1);
    case RunnerMode::edit: return unavailable_mode("starting the editor", 2);
    case RunnerMode::run: break;
  }
  return run_script_mode(options, language, args);
}

}  // namespace kolvane
