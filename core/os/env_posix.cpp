#include <cstdlib>

#include "core/os/env.h"
#include "core/unicode.h"

namespace kolvane {

std::optional<std::string> get_env_var(std::string_view name) {
  // getenv would stop at an embedded NUL and read a different name.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const char* value = std::getenv(std::string(name).c_str());
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string system_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

}  // namespace kolvane
