// One-line step summaries in the run language: a label for the step's type
// and a short detail from its parameters as written (never expanded), as in
// "Wait · 2 s". They go into the run's step events, the run log, the
// overlay and the recorder's list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/lang.h"
#include "core/script/script.h"

namespace kolvane {

std::string step_summary(const Step& step, Lang language);

// The text on one line: every carriage return and line feed becomes a blank;
// over `max_chars` characters it is cut to max_chars - 1 followed by "…".
std::string one_line(std::string_view text, std::size_t max_chars);

}  // namespace kolvane
