// The process calls behind run_shell: one implementation for Windows and a
// native one (the POSIX shell) for testing run_shell's logic.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kolvane::shell_sys {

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

// Starts the command; the error is the system's error text alone. When
// `wait` and not `show`, the output and error are captured by two reader
// threads started here.
Result<Started> start(std::string_view shell, std::string_view command, const std::string& cwd,
                      bool show, bool wait);

// Bytes in the system's OEM code page as UTF-8; none when refused.
std::optional<std::string> from_oem(std::string_view bytes);

}  // namespace kolvane::shell_sys
