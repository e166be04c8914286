// What the runner's jobs share: finding the runner, temporary files, the
// window around runner activity, the slots' control lines and reading the
// child's output lines.
#include "editor/runner_jobs.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/os/env.h"
#include "core/engine/files.h"
#include "core/os/files.h"
#include "core/unicode.h"

namespace kolvane::editor {
namespace {

// Serves the runner's jobs with shared helpers. find_runner locates the executable,
// write_temp_file makes files whose names carry our process id, and remove_stale_temp_files uses
// that id to clear what ended editors left. A job's input pipe sits in a Slot: send_line writes to
// it and empty_slot takes it out, both under the slot's lock. LineReader cuts a child's output
// into lines for the pump threads.
std::mutex g_runner_folder_lock;
std::string g_runner_folder;

// Atomic, so that jobs on different threads get different file names.
std::atomic<std::uint32_t> g_temp_counter{0};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void set_runner_folder_for_tests(std::string folder) {
  std::lock_guard<std::mutex> hold(g_runner_folder_lock);
  g_runner_folder = std::move(folder);
}

// The folder is copied under the lock and the disk is looked at after it is released. Without a
// set folder the executable's own is used: "/opt/k/editor" gives "/opt/k".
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

std::string temp_file_name(std::uint32_t pid, std::uint32_t counter, std::string_view ext) {
  return "kolvane-" + std::to_string(pid) + "-" + std::to_string(counter) + "." + std::string(ext);
}

std::uint32_t peek_temp_counter() { return g_temp_counter.load(); }

Result<std::string> write_temp_file(std::string_view ext, std::string_view bytes) {
  // fetch_add gives the value before the increment, so the first file has counter 0. A number is
  // used up even when the write then fails.
  std::uint32_t n = g_temp_counter.fetch_add(1);
  std::string path = join_path(system_temp_dir(), temp_file_name(proc::current_process_id(), n, ext));
  if (auto written = fsys::write_file(path, bytes, false); !written) return written.take_error();
  return path;
}

std::vector<std::string> sendable_breakpoints(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const std::string& id : ids)
    if (id.find_first_of(",\r\n") == std::string::npos) out.push_back(id);
  return out;
}

namespace {

// The process id in a name "kolvane-{pid}-{counter}.{brix|json}", exactly
// that pattern (decimal numbers, no sign, no leading zero but "0").
std::optional<std::uint32_t> temp_file_owner(std::string_view name) {
  // Takes a decimal number off the front of `rest`. Ten digits are enough for 4294967295 and
  // cannot overflow 64 bits; the range of the process id is checked by the caller. "0" passes,
  // "007" does not.
  auto number = [&](std::string_view& rest) -> std::optional<std::uint64_t> {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 0 || n > 10 || (n > 1 && rest[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v * 10 + static_cast<std::uint64_t>(rest[i] - '0');
    rest.remove_prefix(n);
    return v;
  };
  if (!name.starts_with("kolvane-")) return std::nullopt;
  name.remove_prefix(8);
  // For "kolvane-42-7.brix" this reads 42 and leaves "-7.brix"; the counter then takes 7, and
  // ".brix" must be all that remains, so "kolvane-42-7.brix.bak" is nobody's file.
  auto pid = number(name);
  if (!pid || *pid > 0xFFFFFFFFu || !name.starts_with('-')) return std::nullopt;
  name.remove_prefix(1);
  auto counter = number(name);
  if (!counter || (name != ".brix" && name != ".json")) return std::nullopt;
  return static_cast<std::uint32_t>(*pid);
}

}  // namespace

// A folder that cannot be read gives 0, and a file that cannot be removed is skipped without being
// counted.
std::size_t remove_stale_temp_files(const std::string& folder,
                                    const std::function<bool(std::uint32_t pid)>& may_be_running) {
  auto entries = fsys::read_dir(folder);
  if (!entries) return 0;
  std::size_t removed = 0;
  for (const fsys::Entry& e : *entries) {
    if (e.dir || e.surrogate) continue;
    auto pid = temp_file_owner(e.name);
    // Our own id is ruled out before the callback is asked, so the files of this editor stay
    // whatever it answers.
    if (!pid || *pid == proc::current_process_id() || may_be_running(*pid)) continue;
    if (fsys::remove_file(join_path(folder, e.name))) ++removed;
  }
  return removed;
}

void remove_stale_temp_files() {
  std::string exe = proc::own_exe_path();
  std::string_view name = exe;
  if (auto cut = name.find_last_of(fsys::kWindows ? "\\/" : "/"); cut != std::string_view::npos)
    name.remove_prefix(cut + 1);
  if (name.empty()) return;  // without our own name no owner can be told apart
  std::string own(name);
  (void)remove_stale_temp_files(system_temp_dir(),
                                [&](std::uint32_t pid) { return proc::may_be_running(pid, own); });
}

// The wait blocks the calling thread, so call this without holding a slot's lock, as record_start
// does.
void hide_editor(WindowHost& window) {
  window.minimize();
  sleep_ms(250);
}

void show_editor(WindowHost& window) {
  window.unminimize();
  window.show();
  window.focus();
}

Status send_line(Slot& slot, std::string_view text) {
  // A line break would end the line early and make the rest a control
  // line of its own ("stop" hidden in a step id).
  if (text.find_first_of("\r\n") != std::string_view::npos) return fail(std::string(kLineBreakInLine));
  // Held during the write too: lines from two threads cannot mix, and empty_slot cannot take the
  // pipe away in the middle of one.
  std::lock_guard<std::mutex> hold(slot.lock);
  if (!slot.pipe) return fail("nothing is running");
  std::string line(text);
  line += '\n';
  return slot.pipe->write_all(line);
}

void empty_slot(Slot& slot) {
  // Declared outside the inner block so that it outlives the lock. Emptying an empty slot just
  // moves a null pointer.
  std::unique_ptr<proc::ChildInput> pipe;
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    pipe = std::move(slot.pipe);
  }
  // closed here, outside the lock
}

// With "ab\r\ncd" in the buffer the first call gives "ab" and sets `start_` to 4. The second finds
// no line break, drops the 4 bytes taken, reads on and, at the end of the output, gives "cd".
std::optional<std::string_view> LineReader::next() {
  for (;;) {
    // After a line is taken `start_` lies past `scanned_`; after a read without a line break it is
    // the other way round. The larger one is the first place not yet searched.
    std::size_t nl = pending_.find('\n', std::max(start_, scanned_));
    scanned_ = nl == std::string::npos ? pending_.size() : nl;
    if (nl != std::string::npos || (ended_ && start_ < pending_.size())) {
      std::string_view line(pending_);
      if (nl != std::string::npos) {
        line = line.substr(start_, nl - start_);
        start_ = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      } else {
        line = line.substr(start_);
        start_ = pending_.size();
      }
      // The buffer is thrown away as well, so later calls give nothing even if whole lines had
      // followed.
      if (!is_valid_utf8(line)) {
        ended_ = true;
        pending_.clear();
        start_ = scanned_ = 0;
        return std::nullopt;
      }
      return line;
    }
    if (ended_) return std::nullopt;
    // The lines taken go only before a read, not one by one.
    pending_.erase(0, start_);
    // Cannot go below zero: the failed search above has just set `scanned_` to the size of the
    // buffer.
    scanned_ -= start_;
    start_ = 0;
    char buf[8192];
    auto got = child_.read(buf, sizeof buf);
    // A read error ends the output like a real end does. Going round once more gives out an
    // unfinished last line first.
    if (!got || *got == 0) {
      ended_ = true;
      continue;
    }
    pending_.append(buf, *got);
  }
}

}  // namespace kolvane::editor
