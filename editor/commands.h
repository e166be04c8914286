// The fifteen commands of the back end, matched on their exact names, with
// their JSON arguments read in order and checked for kind.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/script/value.h"
#include "editor/app_state.h"
#include "editor/window_host.h"

namespace kolvane::editor {

struct Editor {
  std::shared_ptr<WindowHost> window;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::vector<std::string> arguments;  // the command line without the program
};

inline constexpr const char* kCommandNames[] = {
    "open_url",     "runner_available", "startup_path", "step_types",   "open_script",
    "save_script",  "export_exe",       "run_script",   "run_control",  "set_breakpoints",
    "record_start", "record_stop",      "pick_element", "pick_window",  "test_target",
};

// Carries out a command and answers through `answer` (at once for the
// synchronous ones, from a task for pick_element, pick_window and
// test_target). False, without an answer, when the name is not one of the
// fifteen.
bool dispatch(const Editor& editor, std::string_view name, const Value& args, Answer answer);

// The first argument that is empty or does not begin with "-".
std::optional<std::string> startup_path(const std::vector<std::string>& arguments);
// Only "https://" links, opened with the system's handler for links.
Status open_url(std::string_view url);

}  // namespace kolvane::editor
