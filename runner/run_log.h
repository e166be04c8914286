// The plain-text log of a run: one timed line per event.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/system.h"

namespace kolvane {

// "HH:MM:SS.mmm", the time of day in front of every log line.
std::string log_time(const LocalTime& t);

// The log file of a run that could not start: its whole content becomes one
// ERROR line. Every failure is ignored.
void write_fatal_log(const std::string& path, std::string_view message);

}  // namespace kolvane
