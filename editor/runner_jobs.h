// The runner's five jobs as child processes of the editor: a run and a
// recording are long-lived children whose input pipe is kept in AppState
// and whose output a pump thread turns into events; a pick, a window pick
// and a target test are one-shot children whose first JSON line answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/script/value.h"
#include "editor/app_state.h"
#include "core/os/process.h"
#include "editor/window_host.h"

namespace kolvane::editor {

inline constexpr std::string_view kRunnerMissing = "kolvane-run.exe was not found next to Kolvane";

// The folder in which find_runner looks instead of the executable's own;
// a test hook (empty: the executable's folder).
void set_runner_folder_for_tests(std::string folder);

// The runner next to the editor: "kolvane-run.exe", else
// "kolvane-run-x86_64-pc-windows-gnu.exe"; nothing when neither exists.
std::optional<std::string> find_runner();
Result<std::string> runner_path();

// The folder that "--base" names for a script path: the path without its
// last component; nothing for a root or an empty path; "" for a bare name.
std::optional<std::string> path_parent_folder(std::string_view path);

struct RunRequest {
  Value script;
  std::optional<std::string> path;
  std::optional<std::string> start_at;
  std::vector<std::string> breakpoints;
  bool step_mode = false;
  std::string lang;
};

// The breakpoint ids that can go to the runner: one with a line break
// would carry a control line, one with a comma would be split in two by
// the runner's list; those are left out.
std::vector<std::string> sendable_breakpoints(const std::vector<std::string>& ids);

// The runner's arguments for a run of the script copy at `script_file`.
std::vector<std::string> run_arguments(const std::string& script_file, const RunRequest& request);

// "kolvane-{pid}-{counter}.{ext}"
std::string temp_file_name(std::uint32_t pid, std::uint32_t counter, std::string_view ext);
// Writes the bytes to a new file of that name in the temporary folder.
Result<std::string> write_temp_file(std::string_view ext, std::string_view bytes);
// The counter's next value, for tests of the names (it starts at 0).
std::uint32_t peek_temp_counter();

// Removes the temporary files ("kolvane-{pid}-{counter}.brix" or ".json",
// nothing else) in `folder` whose editor no longer runs, as `may_be_running`
// tells; our own are kept. Gives how many went. The second form looks in
// the temporary folder and asks the system about editors of our own name.
std::size_t remove_stale_temp_files(const std::string& folder,
                                    const std::function<bool(std::uint32_t pid)>& may_be_running);
void remove_stale_temp_files();

// Minimise and wait 250 ms; unminimise, show and focus.
void hide_editor(WindowHost& window);
void show_editor(WindowHost& window);

Status start_run(const std::shared_ptr<WindowHost>& window, const std::shared_ptr<AppState>& state,
                 const RunRequest& request);
Status record_start(const std::shared_ptr<WindowHost>& window, const std::shared_ptr<AppState>& state,
                    const std::string& lang);
inline constexpr std::string_view kLineBreakInLine = "a control line cannot hold a line break";
// Writes the text and "\n" to the slot's pipe: kLineBreakInLine when the
// text holds a line break ("\r" or "\n"), "nothing is running" when the
// slot is empty, the system's text when the write fails.
Status send_line(Slot& slot, std::string_view text);
// Takes the kept pipe out of the slot under its lock and closes it after;
// from then on the job may start again.
void empty_slot(Slot& slot);

// Reads a child's output line by line through an 8192-byte buffer. A line
// ends at "\n" ("\r" before it removed); the last line needs none. Reading
// ends at the end, at a read error and at a line that is not UTF-8.
class LineReader {
 public:
  explicit LineReader(proc::ChildProcess& child) : child_(child) {}
  // The next line, valid until the next call: lines are not copied out.
  std::optional<std::string_view> next();

 private:
  proc::ChildProcess& child_;
  std::string pending_;
  std::size_t start_ = 0;  // where the next line begins in `pending_`
  // How far `pending_` is known to hold no line break: a line of 100 MB
  // comes in thousands of reads, and a search from its start after each
  // took the editor minutes.
  std::size_t scanned_ = 0;
  bool ended_ = false;
};

// The editor's run-end when the output ended without an "outcome" line.
Value unexpected_run_end(std::int32_t exit_code);

struct RunWatch {
  std::unique_ptr<proc::ChildProcess> child;
  std::string temp_file;
  std::shared_ptr<WindowHost> window;
  std::shared_ptr<AppState> state;
  bool run_end_sent = false;
};
struct RecordWatch {
  std::unique_ptr<proc::ChildProcess> child;
  std::shared_ptr<WindowHost> window;
  std::shared_ptr<AppState> state;
  std::uint64_t count = 0;
};

// The pump bodies; they return when the child has ended and the slot is
// empty again.
void run_pump(RunWatch watch);
void record_pump(RecordWatch watch);

// The count of a "recordEnd" line: a non-negative integer, else 0.
std::uint64_t record_count(const Value& line);

// A one-shot's answer from its whole output: the first line that parses
// as JSON; its text `error` fails. "the runner gave no answer" without one.
Result<Value> one_shot_answer(std::string_view output);
Result<Value> run_runner_once(const std::vector<std::string>& args);

// The bodies of pick_element, pick_window and test_target (blocking).
Result<Value> pick_element(WindowHost& window);
Result<Value> pick_window(WindowHost& window);
Result<Value> test_target(WindowHost& window, const Value& target);

}  // namespace kolvane::editor
