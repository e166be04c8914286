// Child processes of the editor (the runner for its five jobs) and the few
// other system services of the back end. One implementation for Windows
// and one for the native build, so that the back end tests natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace kolvane::editor {

// The editor's write end of a child's standard input; closed when
// destroyed.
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
};

struct StartedChild {
  std::unique_ptr<ChildProcess> process;
  std::unique_ptr<ChildInput> input;  // none when the input is the null device
};

// Starts `exe` with each argument passed whole. The output is a new pipe and
// the error output the null device; the input is a new pipe when
// `input_pipe`, else the null device. The pipes are never inheritable: the
// child gets its own ends only, and ours are closed in it. Errors are the
// system's error text alone.
Result<StartedChild> start_child(const std::string& exe, const std::vector<std::string>& args,
                                 bool input_pipe);

// Starts a program found by the system's search (e.g. "rundll32.exe") with
// the null device for its standard handles, and lets it go.
Status start_program(const std::string& program, const std::vector<std::string>& args);

std::uint32_t current_process_id();
// The full path of the editor's executable; empty when it cannot be had.
std::string own_executable_path();
// The system's temporary folder, as it reports it.
std::string temp_folder();
// The process's command-line arguments without the program, as UTF-8.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace kolvane::editor
