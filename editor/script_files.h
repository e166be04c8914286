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
// The number of bytes written. A script whose text is longer than the
// runner reads from its end fails with payload_too_large, and nothing is
// written.
Result<std::uint64_t> export_exe(const std::string& path, const Value& script);

// Creates missing folders, then replaces the target the way the file steps
// do (replace_file): through a temporary file beside it, of a name that the
// next write of the same target recognises when a killed editor left it.
Status write_file_atomic(const std::string& path, std::string_view bytes);

std::string payload_too_large(std::uint64_t size, std::uint64_t limit);
// Tests only: a smaller limit for export_exe than the reader's (0: the
// reader's again), so that the limit is tried without 64 MiB scripts.
void set_payload_limit_for_tests(std::uint64_t limit);

// The runner's bytes without a payload they carry (when the trailer is
// valid), then the script text and its trailer.
std::string export_bytes(std::string_view runner, std::string_view script_json);

}  // namespace kolvane::editor
