// A run: the runner started on a temporary copy of the script, its input
// kept in the runner slot, and a pump that forwards its output as events.
#include <thread>

#include "core/engine/files.h"
#include "core/os/files.h"
#include "core/script/script.h"
#include "editor/event_batcher.h"
#include "editor/runner_jobs.h"
#include "editor/runner_line.h"

namespace kolvane::editor {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The length of a path's prefix and root ("C:\", "\\server\share\", "\").
std::size_t root_length(std::string_view p) {
  std::size_t i = 0;
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
    // "\\server\share" (also "\\?\..." and "\\.\..."): two components belong to the prefix.
    i = 2;
    for (int part = 0; part < 2 && i < p.size(); ++part) {
      while (i < p.size() && !is_sep(p[i])) ++i;
      if (part == 0 && i < p.size()) ++i;
    }
  } else if (p.size() >= 2 && p[1] == ':' &&
             ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    i = 2;
  }
  while (i < p.size() && is_sep(p[i])) ++i;
  return i;
}

}  // namespace

std::optional<std::string> path_parent_folder(std::string_view path) {
  std::size_t root = root_length(path);
  std::string_view rest = path.substr(root);
  // The start of the last component after the root; a "." counts only as
  // the first component of a relative path.
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < rest.size();) {
    while (i < rest.size() && is_sep(rest[i])) ++i;
    if (i >= rest.size()) break;
    std::size_t start = i;
    while (i < rest.size() && !is_sep(rest[i])) ++i;
    if (rest.substr(start, i - start) == "." && (last || root > 0)) continue;
    last = start;
  }
  if (!last) return std::nullopt;
  std::size_t end = root + *last;
  while (end > root && is_sep(path[end - 1])) --end;
  return std::string(path.substr(0, end));
}

std::vector<std::string> run_arguments(const std::string& script_file, const RunRequest& r) {
  std::vector<std::string> args = {"--events", script_file, "--yes", "--lang", r.lang};
  if (r.path) {
    if (auto base = path_parent_folder(*r.path)) {
      args.push_back("--base");
      args.push_back(*base);
    }
  }
  if (r.start_at) {
    args.push_back("--start-at");
    args.push_back(*r.start_at);
  }
  if (auto ids = sendable_breakpoints(r.breakpoints); !ids.empty()) {
    std::string joined;
    for (const auto& id : ids) {
      if (!joined.empty()) joined += ',';
      joined += id;
    }
    args.push_back("--breakpoints");
    args.push_back(joined);
  }
  if (r.step_mode) args.push_back("--step-mode");
  return args;
}

Status start_run(const std::shared_ptr<WindowHost>& window, const std::shared_ptr<AppState>& state,
                 const RunRequest& request) {
  auto script = script_from_value(request.script);
  if (!script) return script.take_error();
  RunWatch watch;
  {
    std::lock_guard<std::mutex> hold(state->runner.lock);
    if (state->runner.pipe) return fail("a script is already running");
    auto file = write_temp_file("brix", script_to_json(*script));
    if (!file) return file.take_error();
    auto exe = runner_path();
    if (!exe) return exe.take_error();
    auto started = proc::start_child(*exe, run_arguments(*file, request), true);
    if (!started) return fail("cannot start the runner: " + started.error());
    state->runner.pipe = std::move(started->input);
    watch.child = std::move(started->process);
    watch.temp_file = *file;
  }
  hide_editor(*window);
  watch.window = window;
  watch.state = state;
  std::thread(run_pump, std::move(watch)).detach();
  return {};
}

Value unexpected_run_end(std::int32_t exit_code) {
  Value v = Value::object();
  v["ok"] = false;
  v["stopped"] = false;
  v["error"] = "the runner stopped unexpectedly (exit code " + std::to_string(exit_code) + ")";
  v["failedStep"] = nullptr;
  v["vars"] = Value::object();
  return v;
}

void run_pump(RunWatch watch) {
  {
    EventBatcher events(watch.window, "run-event");
    LineReader lines(*watch.child);
    while (auto line = lines.next()) {
      // Every line but the last goes on to the page as the text it came
      // in, which is the object's JSON text: no object is built for it.
      auto read = runner_line_text(*line);
      if (!read) continue;
      const std::string& kind = read->kind;
      if (kind == "outcome") {
        // The run is over: its events first, then the window and the slot,
        // so that the page may start the next run as soon as it hears of
        // the end, while this pump still reaps the lingering runner. Its
        // later lines would land in that next run, so reading ends here.
        auto v = parse_runner_line(*line);
        events.flush();
        show_editor(*watch.window);
        empty_slot(watch.state->runner);
        watch.window->emit("run-end", *v);
        watch.run_end_sent = true;
        break;
      }
      if (kind == "paused" || kind == "resumed") {
        events.flush();
        if (kind == "paused") show_editor(*watch.window);
        else hide_editor(*watch.window);
      }
      events.push(read->json());
    }
  }
  watch.child->close_output();
  auto code = watch.child->wait();
  if (watch.run_end_sent) {
    (void)fsys::remove_file(watch.temp_file);
  } else {
    empty_slot(watch.state->runner);
    (void)fsys::remove_file(watch.temp_file);
    watch.window->emit("run-end", unexpected_run_end(code ? *code : -1));
    show_editor(*watch.window);
  }
  watch.child.reset();
}

}  // namespace kolvane::editor
