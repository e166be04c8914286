// Control lines: a parent steers a run by writing text lines to the
// runner's standard input.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/run_control.h"

namespace kolvane {

struct ControlLine {
  enum class Kind { ignored, pause, resume, step, stop, breakpoints };
  Kind kind = Kind::ignored;
  std::vector<std::string> ids;  // for `breakpoints`: the new set
};

// One input line, its line feed and carriage return already removed.
ControlLine parse_control_line(std::string_view line);

void apply_control_line(RunControl& rc, const ControlLine& line);

// Reads the bytes of the input: the count, 0 at the end, -1 on an error.
using ByteSource = std::function<long(char*, std::size_t)>;

// Splits the input into lines and hands each on; stops at the end of the
// input, a read error or a line that is not UTF-8.
void read_lines(const ByteSource& source, const std::function<void(std::string_view)>& on_line);

// Thread bodies. Both end by requesting a stop: the end of the input stops
// a run or a recording exactly as "stop" does.
void control_reader(RunControlPtr rc, ByteSource source);
void record_stop_reader(RunControlPtr rc, ByteSource source);

// The process's standard input.
ByteSource stdin_source();

}  // namespace kolvane
