// The runner's command line: what it asks for, the language of everything
// the runner shows, and which single mode runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang.h"

namespace kolvane {

struct RunnerOptions {
  std::vector<std::string> breakpoints;
  std::optional<std::string> script;
  std::optional<std::string> log;
  std::optional<std::string> flash;
  std::optional<std::string> base;
  std::optional<std::string> start_at;
  std::optional<std::string> lang;
  bool yes = false;
  bool overlay = true;
  bool events = false;
  bool pick = false;
  bool pick_window = false;
  bool record = false;
  bool edit = false;
  bool step_mode = false;
};

// Reads the arguments after the program name (UTF-8). Nothing here is an
// error: unknown options are skipped, a value option without a value is
// absent.
RunnerOptions parse_runner_args(const std::vector<std::string>& args);

// Step ids joined by ",", as "--breakpoints" and the "bp" control line carry
// them; empty pieces are dropped.
std::vector<std::string> split_ids(std::string_view text);

// The run's language. `ui_language` is the user's Windows interface
// language id, used when "--lang" gave no value.
Lang language_index(const std::optional<std::string>& lang, std::uint16_t ui_language);

enum class RunnerMode { pick, pick_window, flash, record, edit, run };

// The first mode the options ask for, in a fixed order of precedence.
RunnerMode choose_mode(const RunnerOptions& options);

}  // namespace kolvane
