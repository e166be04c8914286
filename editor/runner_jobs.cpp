#include "editor/runner_jobs.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/os/env.h"
#include "core/engine/files.h"
#include "core/os/files.h"
#include "core/script/script.h"
#include "core/unicode.h"

namespace kolvane::editor {
namespace {

std::mutex g_runner_folder_lock;
std::string g_runner_folder;

std::atomic<std::uint32_t> g_temp_counter{0};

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

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void empty_slot(Slot& slot) {
  std::unique_ptr<proc::ChildInput> pipe;
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    pipe = std::move(slot.pipe);
  }
  // closed here, outside the lock
}

}  // namespace

void set_runner_folder_for_tests(std::string folder) {
  std::lock_guard<std::mutex> hold(g_runner_folder_lock);
  g_runner_folder = std::move(folder);
}

std::optional<std::string> find_runner() {
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(g_runner_folder_lock);
    folder = g_runner_folder;
  }
  if (folder.empty()) {
    std::string exe = proc::own_exe_path();
    if (exe.empty()) return std::nullopt;
    std::size_t cut = exe.find_last_of(fsys::kWindows ? "\\/" : "/");
    if (cut == std::string::npos) return std::nullopt;
    folder = exe.substr(0, cut);
  }
  for (const char* name : {"kolvane-run.exe", "kolvane-run-x86_64-pc-windows-gnu.exe"}) {
    std::string candidate = folder + (fsys::kWindows ? "\\" : "/") + name;
    if (fsys::look(candidate).exists) return candidate;
  }
  return std::nullopt;
}

Result<std::string> runner_path() {
  if (auto p = find_runner()) return *p;
  return fail(std::string(kRunnerMissing));
}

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
  if (!r.breakpoints.empty()) {
    std::string joined;
    for (const auto& id : r.breakpoints) {
      if (!joined.empty()) joined += ',';
      joined += id;
    }
    args.push_back("--breakpoints");
    args.push_back(joined);
  }
  if (r.step_mode) args.push_back("--step-mode");
  return args;
}

std::string temp_file_name(std::uint32_t pid, std::uint32_t counter, std::string_view ext) {
  return "kolvane-" + std::to_string(pid) + "-" + std::to_string(counter) + "." + std::string(ext);
}

std::uint32_t peek_temp_counter() { return g_temp_counter.load(); }

Result<std::string> write_temp_file(std::string_view ext, std::string_view bytes) {
  std::uint32_t n = g_temp_counter.fetch_add(1);
  std::string path = join_path(system_temp_dir(), temp_file_name(proc::current_process_id(), n, ext));
  if (auto written = fsys::write_file(path, bytes, false); !written) return written.take_error();
  return path;
}

void hide_editor(WindowHost& window) {
  window.minimize();
  sleep_ms(250);
}

void show_editor(WindowHost& window) {
  window.unminimize();
  window.show();
  window.focus();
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

Status record_start(const std::shared_ptr<WindowHost>& window, const std::shared_ptr<AppState>& state,
                    const std::string& lang) {
  RecordWatch watch;
  {
    std::lock_guard<std::mutex> hold(state->recorder.lock);
    if (state->recorder.pipe) return fail("already recording");
    auto exe = runner_path();
    if (!exe) return exe.take_error();
    auto started = proc::start_child(*exe, {"--record", "--lang", lang}, true);
    if (!started) return fail("cannot start the recorder: " + started.error());
    state->recorder.pipe = std::move(started->input);
    watch.child = std::move(started->process);
  }
  hide_editor(*window);
  watch.window = window;
  watch.state = state;
  std::thread(record_pump, std::move(watch)).detach();
  return {};
}

Status send_line(Slot& slot, std::string_view text) {
  std::lock_guard<std::mutex> hold(slot.lock);
  if (!slot.pipe) return fail("nothing is running");
  std::string line(text);
  line += '\n';
  return slot.pipe->write_all(line);
}

std::optional<std::string> LineReader::next() {
  for (;;) {
    std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos || (ended_ && !pending_.empty())) {
      std::string line;
      if (nl != std::string::npos) {
        line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
      } else {
        line = std::move(pending_);
        pending_.clear();
      }
      if (!is_valid_utf8(line)) {
        ended_ = true;
        pending_.clear();
        return std::nullopt;
      }
      return line;
    }
    if (ended_) return std::nullopt;
    char buf[8192];
    auto got = child_.read(buf, sizeof buf);
    if (!got || *got == 0) {
      ended_ = true;
      continue;
    }
    pending_.append(buf, *got);
  }
}

std::optional<Value> parse_runner_line(std::string_view line) {
  Value v = Value::parse(line, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  auto kind = v.find("kind");
  if (kind == v.end() || !kind->is_string()) return std::nullopt;
  return v;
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
    LineReader lines(*watch.child);
    while (auto line = lines.next()) {
      auto v = parse_runner_line(*line);
      if (!v) continue;
      const std::string& kind = (*v)["kind"].get_ref<const std::string&>();
      if (kind == "outcome") {
        watch.window->emit("run-end", *v);
        watch.run_end_sent = true;
        continue;
      }
      if (kind == "paused") show_editor(*watch.window);
      else if (kind == "resumed") hide_editor(*watch.window);
      watch.window->emit("run-event", *v);
    }
  }
  watch.child->close_output();
  auto code = watch.child->wait();
  empty_slot(watch.state->runner);
  (void)fsys::remove_file(watch.temp_file);
  if (!watch.run_end_sent) watch.window->emit("run-end", unexpected_run_end(code ? *code : -1));
  show_editor(*watch.window);
  watch.child.reset();
}

std::uint64_t record_count(const Value& line) {
  auto c = line.find("count");
  if (c == line.end() || !c->is_number_integer()) return 0;
  if (c->is_number_unsigned()) return c->get<std::uint64_t>();
  std::int64_t i = c->get<std::int64_t>();
  return i >= 0 ? static_cast<std::uint64_t>(i) : 0;
}

void record_pump(RecordWatch watch) {
  {
    LineReader lines(*watch.child);
    while (auto line = lines.next()) {
      auto v = parse_runner_line(*line);
      if (!v) continue;
      const std::string& kind = (*v)["kind"].get_ref<const std::string&>();
      if (kind == "recordStep") {
        auto step = v->find("step");
        watch.window->emit("record-step", step == v->end() ? Value(nullptr) : *step);
      } else if (kind == "recordEnd") {
        watch.count = record_count(*v);
      }
    }
  }
  watch.child->close_output();
  (void)watch.child->wait();
  empty_slot(watch.state->recorder);
  show_editor(*watch.window);
  watch.window->emit("record-end", Value(watch.count));
  watch.child.reset();
}

Result<Value> one_shot_answer(std::string_view output) {
  std::string text = utf8_lossy(output);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim_white_space(line).empty()) continue;
    Value v = Value::parse(line, nullptr, false);
    if (v.is_discarded()) continue;
    if (v.is_object()) {
      auto e = v.find("error");
      if (e != v.end() && e->is_string()) return fail(e->get<std::string>());
    }
    return v;
  }
  return fail("the runner gave no answer");
}

Result<Value> run_runner_once(const std::vector<std::string>& args) {
  auto exe = runner_path();
  if (!exe) return exe.take_error();
  auto started = proc::start_child(*exe, args, false);
  if (!started) return started.take_error();
  std::string output;
  char buf[8192];
  for (;;) {
    auto got = started->process->read(buf, sizeof buf);
    if (!got || *got == 0) break;
    output.append(buf, *got);
  }
  started->process->close_output();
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
  show_editor(window);
  return answer;
}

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
  auto file = write_temp_file("json", target.dump(-1, ' ', false, Value::error_handler_t::replace));
  if (!file) return file.take_error();
  auto answer = one_shot(window, {"--flash", *file});
  (void)fsys::remove_file(*file);
  if (!answer) return answer;
  Value found = member_or_null(*answer, "found");
  return Value(found.is_boolean() && found.get<bool>());
}

}  // namespace kolvane::editor
