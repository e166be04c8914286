// The runner's entry: one job per process.
#pragma once

#include <string>
#include <vector>

namespace kolvane {

// Takes the arguments after the program name (UTF-8), runs exactly one
// mode and returns its exit code.
int runner_main(const std::vector<std::string>& args);

}  // namespace kolvane
