// The runner process's environment variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kolvane {

// The value of environment variable `name` as UTF-8; none when it is not set
// or its value is not valid Unicode. A variable set to "" gives "".
std::optional<std::string> get_env_var(std::string_view name);

}  // namespace kolvane
