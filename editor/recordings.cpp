// A recording: the runner in record mode, its input kept in the recorder
// slot, and a pump that forwards each recorded step.
#include <thread>

#include "editor/runner_jobs.h"
#include "editor/runner_line.h"

namespace kolvane::editor {

// Starts the runner in record mode and hands it to a detached thread, which turns its lines into
// events for the window. The input pipe in the recorder slot marks a recording as active:
// record_start fills it and record_pump empties it after the child has ended.
Status record_start(const std::shared_ptr<WindowHost>& window, const std::shared_ptr<AppState>& state,
                    const std::string& lang) {
  RecordWatch watch;
  {
    std::lock_guard<std::mutex> hold(state->recorder.lock);
    // The check and the filling of the slot share one lock, so two starts at once cannot both
    // pass.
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

// Gives 0 for a missing, negative or non-integer count: 3 gives 3, while -1 and 1.5 give 0.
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
  // Reading can stop at a bad line while the child still prints. Closing our end first keeps it
  // from blocking on a full pipe, which would make wait() hang.
  watch.child->close_output();
  (void)watch.child->wait();
  // Emptied before "record-end" goes out, so that a new recording can start as soon as the page
  // hears of the end.
  empty_slot(watch.state->recorder);
  show_editor(*watch.window);
  watch.window->emit("record-end", Value(watch.count));
  watch.child.reset();
}

}  // namespace kolvane::editor
