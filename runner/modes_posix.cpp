#include "runner/lines.h"
#include "runner/modes.h"

namespace kolvane {
namespace {

// Natively there is no desktop to point at.
int unavailable(std::string_view what) {
  SharedStdout out;
  emit_json_line(out, error_answer_value(std::string(what) + " is not available in this build"));
  return 1;
}

}  // namespace

int pick_element_mode(int) { return unavailable("element picking"); }
int pick_window_mode(int) { return unavailable("window picking"); }
int flash_mode(const std::string&, int) { return unavailable("target testing"); }
int record_mode(int) { return unavailable("recording"); }

}  // namespace kolvane
