// The shell.run step: one command line through the Command Processor or
// PowerShell, optionally waited for, with its output and exit code.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/platform.h"
#include "core/result.h"

namespace kolvane {

struct ShellOutput {
  std::string text;
  std::int32_t code = 0;  // the process exit code's 32 bits read as signed
};

// None when the command was not waited for (nothing is known about it).
using ShellResult = Result<std::optional<ShellOutput>>;

// Starts the command and, when `wait`, watches it until it ends, the stop
// flag is set or the time limit passes; a stopped or timed-out command is
// ended together with every process it started. A `cwd` that is not an
// existing folder fails; an empty one leaves the runner's current folder.
ShellResult run_shell(std::string_view shell, std::string_view command, const std::string& cwd,
                      bool show, bool wait, Timeout limit, const std::atomic<bool>& stop);

// Tests only: the wait for a command pauses so long after each look at the
// command, as a thread that a busy machine keeps from running does.
inline std::atomic<int> g_test_shell_look_pause_ms{0};

// ---- Pieces of run_shell, portable ------------------------------------------

// The whole command line for the shell: "powershell" selects PowerShell,
// any other text the Command Processor, which gets the command unquoted.
std::string shell_command_line(std::string_view shell, std::string_view command);

// The standard output, then the error output on a line of its own.
std::string join_shell_output(std::string_view out, std::string_view err);

// Decodes the command's output line by line: valid UTF-8 lines unchanged,
// others through `from_oem` (none when it refuses them) or else lossy UTF-8;
// then CR LF becomes LF and trailing white space goes.
using OemDecoder = std::optional<std::string> (*)(std::string_view bytes);
std::string decode_shell_output(std::string_view bytes, OemDecoder from_oem);

// The step's error for a non-zero exit code, with the output's last three
// lines as the detail.
std::string exit_code_error(std::int32_t code, std::string_view output);

}  // namespace kolvane
