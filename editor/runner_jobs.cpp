// What the runner's jobs share: finding the runner, temporary files, the
// window around runner activity, the slots' control lines and reading the
// child's output lines.
#include "editor/runner_jobs.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/os/env.h"
#include "core/engine/files.h"
#include "core/os/files.h"
#include "core/unicode.h"

namespace kolvane::editor {
namespace {

std::mutex g_runner_folder_lock;
std::string g_runner_folder;

std::atomic<std::uint32_t> g_temp_counter{0};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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

Status send_line(Slot& slot, std::string_view text) {
  std::lock_guard<std::mutex> hold(slot.lock);
  if (!slot.pipe) return fail("nothing is running");
  std::string line(text);
  line += '\n';
  return slot.pipe->write_all(line);
}

void empty_slot(Slot& slot) {
  std::unique_ptr<proc::ChildInput> pipe;
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    pipe = std::move(slot.pipe);
  }
  // closed here, outside the lock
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
}  // namespace kolvane::editor
