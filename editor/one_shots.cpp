// Picks and target tests: the runner run once, its first JSON line the answer.
#include "core/os/files.h"
#include "core/unicode.h"
#include "editor/json_text.h"
#include "editor/runner_jobs.h"

namespace kolvane::editor {

// Goes through the output line by line and returns the first one that parses as JSON, skipping
// blank lines and other text. For "starting\n{\"found\":true}\n" the first line is discarded and
// the object is the answer.
Result<Value> one_shot_answer(std::string_view output) {
  // Bad bytes are replaced first; `rest` and `line` are views into this copy, so it must outlive
  // the loop.
  std::string text = utf8_lossy(output);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim_white_space(line).empty()) continue;
    // Parsing without exceptions marks a bad line as discarded instead of throwing.
    Value v = Value::parse(line, nullptr, false);
    if (v.is_discarded()) continue;
    if (v.is_object()) {
      // Only a text under "error" turns the answer into a failure; with any other kind there, the
      // object is returned as it is.
      auto e = v.find("error");
      if (e != v.end() && e->is_string()) return fail(e->get<std::string>());
    }
    return v;
  }
  return fail("the runner gave no answer");
}

// Blocks until the child has closed its output and ended, so it belongs on a task thread.
Result<Value> run_runner_once(const std::vector<std::string>& args) {
  auto exe = runner_path();
  if (!exe) return exe.take_error();
  auto started = proc::start_child(*exe, args, false);
  if (!started) return started.take_error();
  std::string output;
  char buf[8192];
  for (;;) {
    auto got = started->process->read(buf, sizeof buf);
    // A read error ends the loop like the end of the output, and what arrived before it is still
    // searched for an answer.
    if (!got || *got == 0) break;
    output.append(buf, *got);
  }
  started->process->close_output();
  // Only a failed wait is an error; the exit status is not looked at, since the answer comes from
  // the output.
  auto code = started->process->wait();
  if (!code) return code.take_error();
  return one_shot_answer(output);
}

namespace {

// A one-shot between hiding and showing the window. Picks and tests run
// on a task thread of their own, so the blocking work is already off the
// bridge.
Result<Value> one_shot(WindowHost& window, const std::vector<std::string>& args) {
  hide_editor(window);
  auto answer = run_runner_once(args);
  // Runs whether or not the runner succeeded, so a failure does not leave the editor hidden.
  show_editor(window);
  return answer;
}

// Gives null for a value that is not an object as well, so a bare number from the runner reads as
// nothing picked.
Value member_or_null(const Value& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto m = v.find(name);
  return m == v.end() ? Value(nullptr) : *m;
}

}  // namespace

Result<Value> pick_element(WindowHost& window) {
  auto answer = one_shot(window, {"--pick"});
  if (!answer) return answer;
  return member_or_null(*answer, "target");
}

Result<Value> pick_window(WindowHost& window) {
  auto answer = one_shot(window, {"--pick-window"});
  if (!answer) return answer;
  return member_or_null(*answer, "window");
}

Result<Value> test_target(WindowHost& window, const Value& target) {
  // The runner gets the target as a file path. The file may be removed only after one_shot
  // returns, when the runner no longer needs it.
  auto file = write_temp_file("json", dump(target));
  if (!file) return file.take_error();
  auto answer = one_shot(window, {"--flash", *file});
  (void)fsys::remove_file(*file);
  if (!answer) return answer;
  Value found = member_or_null(*answer, "found");
  // A missing "found", or one that is not a boolean, counts as not found.
  return Value(found.is_boolean() && found.get<bool>());
}

}  // namespace kolvane::editor
