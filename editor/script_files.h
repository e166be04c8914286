// The editor's file commands: opening a script file or an exported
// program, saving a script, exporting it as a copy of the runner with the
// script at its end, and replacing a file only once its new content is
// whole on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/script/value.h"

namespace kolvane::editor {

// The answer of open_script: {"path", "script", "embedded"}.
Result<Value> open_script(const std::string& path);
Status save_script(const std::string& path, const Value& script);
// The number of bytes written.
Result<std::uint64_t> export_exe(const std::string& path, const Value& script);

// Creates missing folders, writes a temporary file beside the target (a
// name of fixed length, so that any name the system allows for the target
// leaves room for it) and flushes it to the disk, then renames it over the
// target; a failed write or rename removes the temporary file.
Status write_file_atomic(const std::string& path, std::string_view bytes);

// The runner's bytes without a payload they carry (when the trailer is
// valid), then the script text and its trailer.
std::string export_bytes(std::string_view runner, std::string_view script_json);

}  // namespace kolvane::editor
