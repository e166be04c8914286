// The process's environment: its variables and the system's folder for
// temporary files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kolvane {

// The value of environment variable `name` as UTF-8; none when it is not set
// or its value is not valid Unicode. A variable set to "" gives "".
std::optional<std::string> get_env_var(std::string_view name);

// The folder for temporary files, without a trailing separator (a drive's
// root keeps its own).
std::string system_temp_dir();

}  // namespace kolvane
