#include "core/engine/shell.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/os/files.h"
#include "core/os/process.h"
#include "core/os/text.h"
#include "core/engine/shell_text.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(30);
// Once the command has ended, all it wrote is in the pipes; only a process it
// left running (or Wine's console host of the command) can hold them open
// longer, and that one is not waited for. So the pipes' end is waited for so
// long after the last time they held output not read yet: a reader that a
// busy machine keeps waiting still takes everything the command wrote.
constexpr auto kDrainGrace = std::chrono::seconds(2);

bool is_done(proc::PipeBuffer* b) {
  if (!b) return true;
  std::lock_guard<std::mutex> g(b->lock);
  return b->done;
}

bool has_unread(proc::PipeBuffer* b) { return b && !is_done(b) && b->unread(); }

std::string take(proc::PipeBuffer* b) {
  if (!b) return {};
  std::lock_guard<std::mutex> g(b->lock);
  return b->bytes;
}

}  // namespace

std::string shell_command_line(std::string_view shell, std::string_view command) {
  if (shell == "powershell") {
    std::string line = "\"powershell.exe\"";
    std::string script =
        "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $OutputEncoding=[Text.Encoding]::UTF8; ";
    script += command;
    for (std::string_view a : {std::string_view("-NoProfile"), std::string_view("-NonInteractive"),
                               std::string_view("-ExecutionPolicy"), std::string_view("Bypass"),
                               std::string_view("-Command"), std::string_view(script)}) {
      line += ' ';
      line += quote_windows_arg(a);
    }
    return line;
  }
  std::string line = "\"cmd.exe\" /D /S /C \"chcp 65001>nul & ";
  line += command;
  line += '"';
  return line;
}

std::string join_shell_output(std::string_view out, std::string_view err) {
  std::string all(out);
  if (!err.empty()) {
    if (!all.empty() && all.back() != '\n') all += '\n';
    all += err;
  }
  return all;
}

std::string decode_shell_output(std::string_view bytes, OemDecoder from_oem) {
  std::string text;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    std::string_view piece = bytes.substr(0, end);
    bytes.remove_prefix(end);
    if (is_valid_utf8(piece)) {
      text += piece;
    } else if (auto converted = from_oem ? from_oem(piece) : std::nullopt) {
      text += *converted;
    } else {
      text += utf8_lossy(piece);
    }
  }
  return trim_trailing_white_space(normalize_newlines(text));
}

std::string exit_code_error(std::int32_t code, std::string_view output) {
  std::vector<std::string_view> lines;
  while (true) {
    std::size_t nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    output.remove_prefix(nl + 1);
  }
  // A final line feed ends the last line rather than starting another.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  std::size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  std::string detail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) detail += " | ";
    detail += lines[i];
  }
  std::string msg = "command exited with code " + std::to_string(code);
  if (!detail.empty()) msg += ": " + detail;
  return msg;
}

ShellResult run_shell(std::string_view shell, std::string_view command, const std::string& cwd,
                      bool show, bool wait, Timeout limit, const std::atomic<bool>& stop) {
  // Running the command somewhere else than asked could touch the wrong files.
  if (!cwd.empty() && !fsys::is_dir(cwd)) return fail("working folder " + cwd + " does not exist");

  auto started = proc::start_shell(shell_command_line(shell, command), command, cwd, show, wait);
  if (!started) return fail("cannot start " + std::string(shell) + ": " + started.error());
  if (!wait || !started->child) return std::optional<ShellOutput>{};

  proc::Child& child = *started->child;
  auto deadline = Clock::now() + limit.duration();
  std::int32_t code = 0;
  for (;;) {
    // The time is read before the look: a thread kept from running between
    // the two would otherwise find the limit passed and end a command that
    // had ended within it, and fail the step for a command that finished.
    const bool late = Clock::now() >= deadline;
    auto ended = child.poll();
    if (!ended) return ended.take_error();
    if (*ended) {
      code = **ended;
      break;
    }
    if (int ms = g_test_shell_look_pause_ms.load(); ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (stop.load()) {
      child.terminate();
      return fail("stopped");
    }
    if (late) {
      child.terminate();
      return fail("command did not finish within " + timeout_seconds_text(limit) + " s");
    }
    std::this_thread::sleep_for(kPoll);
  }

  proc::PipeBuffer* out = started->out.get();
  proc::PipeBuffer* err = started->err.get();
  // A process left running that writes on and on ends the wait at the
  // command's own limit, with what was read by then.
  auto quiet_since = Clock::now();
  auto drain_end = std::max(deadline, quiet_since + kDrainGrace);
  while (!(is_done(out) && is_done(err)) && Clock::now() < drain_end) {
    if (stop.load()) {
      child.terminate();
      return fail("stopped");
    }
    if (has_unread(out) || has_unread(err)) quiet_since = Clock::now();
    else if (Clock::now() - quiet_since >= kDrainGrace) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string bytes = join_shell_output(take(out), take(err));
  return std::optional<ShellOutput>{ShellOutput{decode_shell_output(bytes, from_oem), code}};
}

}  // namespace kolvane
