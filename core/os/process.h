// Processes: starting a shell command that is watched to its end, starting
// a program that outlives us, a child whose input and output we hold (the
// editor's runner jobs), the few facts about our own process, and the one
// rule for quoting Windows command lines. One implementation for Windows and
// a native one (the POSIX shell, posix_spawn) for testing the callers' logic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// has ended (or failed).
struct PipeBuffer {
  std::mutex lock;
  std::string bytes;
  bool done = false;
  // Whether the pipe holds bytes that the reader has not taken yet. A reader
  // kept waiting by a busy machine can be that far behind the writer.
  std::function<bool()> unread = [] { return false; };
};

// Tests only: every reader thread started after this waits so long before
// its first read, as a reader on a busy machine may.
inline std::atomic<int> g_test_read_delay_ms{0};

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

// The same for a command line written out whole (a script's argument text is
// passed on as written) in a working folder ("" for ours). When `exe` cannot
// be started as given, the system's search for the program's name on the
// command line is tried too. Windows only.
Status start_detached_line(const std::string& exe, const std::string& command_line,
                           const std::string& cwd);

// Our write end of a child's standard input; closed when destroyed.
class ChildInput {
 public:
  virtual ~ChildInput() = default;
  // Every byte, or the system's error text.
  virtual Status write_all(std::string_view bytes) = 0;
};

// A started child with the read end of its standard output. Destroying it
// closes the output and releases the process without ending it.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Up to `size` bytes of output; 0 at its end (a broken pipe included);
  // the system's error text on another read failure.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
  virtual void close_output() = 0;
  // Waits for the child to end: its exit status as a signed 32-bit number.
  virtual Result<std::int32_t> wait() = 0;
  // The child's process id (0 for none). This object holds the process, so
  // the id names no other process while it lives.
  virtual std::uint32_t id() const { return 0; }
};

struct StartedChild {
  std::unique_ptr<ChildProcess> process;
  std::unique_ptr<ChildInput> input;  // none when the input is the null device
};

// Starts `exe` with each argument passed whole. The output is a new pipe and
// the error output the null device; the input is a new pipe when
// `input_pipe`, else the null device. The child gets its own ends of the
// pipes only, and ours are closed in it (so children started at once never
// hold each other's pipes open). The child never outlives us: on Windows it
// runs in a job that ends it when our process ends, however that happens
// (what the child starts in turn is not held). Errors are the system's error
// text alone.
Result<StartedChild> start_child(const std::string& exe, const std::vector<std::string>& args,
                                 bool input_pipe);

// A program that lives only as long as we do (the editor's browser), and a
// byte channel to it that only we hold. It runs in a job of its own that
// ends it, and everything it starts, when our process ends however it ends.
// Its standard input is one end of a loopback connection whose other end
// only we hold. A Windows program also gets two pipes as its descriptors 3
// (it reads) and 4 (it writes), the way the C runtime hands on descriptors
// beyond the standard three; the channel is then those pipes. A program
// that no job can hold and that gets no pipes (under Wine, a Linux program
// started through a launcher script) has only the connection: it is the
// channel, and the launcher gives it to the program as 3 and 4 as well.
// Either way the program sees the end of the channel when we end.
class BoundProgram {
 public:
  virtual ~BoundProgram() = default;
  // Waits up to `ms` for the program to end (its process, or its end of
  // the channel where there is no process to wait for); true when it has
  // ended. Never while a read of the channel is under way: two waits on
  // one socket can miss its end under Wine.
  virtual bool wait_end(int ms) = 0;
  // Writes all the bytes to the program's descriptor 3.
  virtual Status write(std::string_view bytes) = 0;
  // Reads what the program wrote to its descriptor 4: 0 at its end.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
  // Ends our writing side (the program sees the end of its input, once a
  // write under way on another thread has ended), which also ends a read
  // under way once the program goes. A write after it fails.
  virtual void close_input() = 0;
  // The program's process id; 0 where the system gives none (a program of
  // the host system under Wine).
  virtual std::uint32_t process_id() const { return 0; }
};

Result<std::unique_ptr<BoundProgram>> start_bound(const std::string& exe, const std::vector<std::string>& args);

// Starts a program found by the system's search (e.g. "rundll32.exe") with
// the null device for its standard handles, and lets it go.
Status start_program(const std::string& program, const std::vector<std::string>& args);

std::uint32_t current_process_id();
// Whether the process `pid` may be a running instance of the program whose
// file name is `exe_name` (compared without letter case): false only when
// it is surely not (no such process, or another program under that id).
bool may_be_running(std::uint32_t pid, std::string_view exe_name);
// The full path of our own executable as UTF-8; empty when it cannot be had.
std::string own_exe_path();
// The process's command-line arguments without the program, as UTF-8 (on
// Windows read from the system's wide command line, not from argv).
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace kolvane::proc
