// Processes: starting a shell command that is watched to its end, starting
// a program that outlives us, and the one rule for quoting Windows command
// lines. One implementation for Windows and a native one (the POSIX shell)
// for testing the callers' logic.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kolvane {

// One argument by the standard Windows quoting rules (as the C runtime's
// command-line parser reads it back).
std::string quote_windows_arg(std::string_view arg);

// The program and its arguments as one Windows command line.
std::string windows_command_line(std::string_view exe, const std::vector<std::string>& args);

}  // namespace kolvane

namespace kolvane::proc {

// What a reader thread has read from one pipe so far; `done` once the pipe
// has ended (or failed) and been closed.
struct PipeBuffer {
  std::mutex lock;
  std::string bytes;
  bool done = false;
};

// A started command that is being waited for.
class Child {
 public:
  virtual ~Child() = default;
  // The exit code once the command has ended; none while it runs.
  virtual Result<std::optional<std::int32_t>> poll() = 0;
  // Ends the command and every process it started.
  virtual void terminate() = 0;
};

struct Started {
  std::unique_ptr<Child> child;            // none when not waited for
  std::shared_ptr<PipeBuffer> out, err;    // none when not captured
};

// Starts a shell command: on Windows the whole `command_line`, natively
// `command` under /bin/sh (where `show` has no meaning). The error is the
// system's error text alone. When `wait` and not `show`, the output and
// error are captured by two reader threads started here.
Result<Started> start_shell(std::string_view command_line, std::string_view command,
                            const std::string& cwd, bool show, bool wait);

// Starts a program that outlives us: the null device for its standard
// input, output and error, and no other handle of ours.
Status start_detached(const std::string& exe, const std::vector<std::string>& args);

}  // namespace kolvane::proc
