// Run mode: find the script, refuse what cannot run, run it through the
// engine, report the outcome.
#pragma once

#include <string>
#include <vector>

#include "core/lang.h"
#include "runner/options.h"
#include "runner/run_checks.h"

namespace kolvane {

// `args` are the arguments after the program name as received, passed on
// to an elevated copy. Gives the exit code (runner/exit_code.h).
int run_script_mode(const RunnerOptions& options, Lang language,
                    const std::vector<std::string>& args);

}  // namespace kolvane
