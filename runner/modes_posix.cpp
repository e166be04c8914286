/*
 * Answers every short job with one error line and the failed exit code, ignoring the arguments.
 */
#include "runner/exit_code.h"
#include "runner/lines.h"
#include "runner/modes.h"

namespace kolvane {
namespace {

// Natively there is no desktop to point at.
int unavailable(std::string_view what) {
  SharedStdout out;
  // For record_mode the line is {"error":"recording is not available in this build"}, with no
  // recordEnd after it.
  emit_json_line(out, error_answer_value(std::string(what) + " is not available in this build"));
  return exit_code::failed;
}

}  // namespace

int pick_element_mode(Lang) { return unavailable("element picking"); }
int pick_window_mode(Lang) { return unavailable("window picking"); }
int flash_mode(const std::string&, Lang) { return unavailable("target testing"); }
int record_mode(Lang) { return unavailable("recording"); }

}  // namespace kolvane
