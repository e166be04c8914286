#include "runner/lines.h"

#include "runner/system.h"

namespace kolvane {

SharedStdout::SharedStdout() : writer_(write_stdout) {}
SharedStdout::SharedStdout(Writer writer) : writer_(std::move(writer)) {}

void SharedStdout::write_line(std::string_view line) {
  std::lock_guard<std::mutex> hold(lock_);
  (void)writer_(line);
}

std::string compact_json(const Value& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

void emit_json_line(SharedStdout& out, const Value& value) {
  std::string line = compact_json(value);
  line += '\n';
  out.write_line(line);
}

Value fatal_outcome_value(std::string_view message) {
  Value v = Value::object();
  v["kind"] = "outcome";
  v["ok"] = false;
  v["stopped"] = false;
  v["error"] = std::string(message);
  v["failedStep"] = nullptr;
  v["vars"] = Value::object();
  return v;
}

Value error_answer_value(std::string_view message) {
  Value v = Value::object();
  v["error"] = std::string(message);
  return v;
}

}  // namespace kolvane
