// The checks and texts around a run: what refuses a script, the download
// mark, the elevated restart's parameters and the outcome's report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/exec.h"
#include "core/lang.h"
#include "core/os/text.h"
#include "core/script/script.h"
#include "runner/exit_code.h"
#include "runner/lines.h"
#include "runner/options.h"
#include "runner/run_log.h"

namespace kolvane {

// An error that prevents the run: the only output line with "--events",
// else the whole "--log" file, else a message box.
void report_fatal(const RunnerOptions& options, SharedStdout& out, std::string_view message);
// After the run log was opened: with "--log" the error line goes into that
// file, as the whole of it.
void report_fatal(const RunnerOptions& options, SharedStdout& out, std::string_view message, RunLog& log);

// The texts of run mode in the three languages.
std::string_view no_script_text(Lang language);
std::string_view editor_missing_text(Lang language);

// Step types of the tree (disabled steps and else branches included) that
// the catalog does not know, each once, in the order first met.
std::vector<std::string> unknown_step_types(const Script& script);

// The script's name, else the stem of its path, else empty.
std::string display_name(const Script& script, std::string_view script_path);

// Bytes in a code page as UTF-8; none when they do not decode.
using CodePageText = std::optional<std::string> (*)(std::string_view bytes);

// Whether the bytes of a Zone.Identifier stream mark a file from the
// Internet: a line "ZoneId=3" or "ZoneId=4". Lines end in CR, LF or both.
// Each line is read on its own (UTF-16 when the stream begins with its
// byte-order mark, else UTF-8, else the `ansi` code page; a stream with
// zero bytes also as UTF-16 of either byte order), so what other lines
// hold never hides the zone.
bool zone_text_marks_download(std::string_view bytes, CodePageText ansi = from_ansi);
bool is_downloaded(const std::string& script_path);
// "{path}:Zone.Identifier", the stream that carries the mark.
std::string zone_stream_path(const std::string& path);
void remove_zone_identifier(const std::string& path);

// The parameter text of the elevated restart: every argument quoted so the
// new process reads back the same list, with "--yes" added when missing.
std::string elevation_parameters(const std::vector<std::string>& args);

struct RunReport {
  bool ok = false;
  bool stopped = false;
  std::optional<std::string> error;
  std::optional<std::string> failed_step;
  int exit_code = kolvane::exit_code::failed;
};
RunReport run_report(const RunResult& result);

}  // namespace kolvane
