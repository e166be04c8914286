// The few operating-system services that starting a browser needs: the
// environment, the profile folder, DevToolsActivePort and a detached start.
// Paths are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kolvane::browser_os {

std::string system_temp_dir();
// `rel` is written with "\" separators; each becomes the system's own.
std::string path_join(std::string base, std::string_view rel);
// Errors carry the system's text.
Status create_dirs(const std::string& path);
bool path_exists(const std::string& path);
std::optional<std::string> read_file_bytes(const std::string& path);
void remove_file(const std::string& path);
// Starts a program that outlives us: the null device for its standard
// input, output and error, and no other handle of ours.
Status start_detached(const std::string& exe, const std::vector<std::string>& args);

}  // namespace kolvane::browser_os
