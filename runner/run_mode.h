// Run mode: find the script, refuse what cannot run, run it through the
// engine, report the outcome.
#pragma once

#include <string_view>

#include "runner/lines.h"
#include "runner/options.h"

namespace kolvane {

int run_script_mode(const RunnerOptions& options, int language);

// An error that prevents the run: the only output line with "--events",
// else the whole "--log" file, else a message box.
void report_fatal(const RunnerOptions& options, SharedStdout& out, std::string_view message);

// The texts of run mode in the three languages.
std::string_view no_script_text(int language);
std::string_view editor_missing_text(int language);

}  // namespace kolvane
