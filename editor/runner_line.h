// A runner's output line read for its kind: the run pump forwards a line
// that is a JSON object with a text `kind`, and drops every other line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/script/value.h"

namespace kolvane::editor {

// The object of an output line when it is JSON with a text `kind`.
std::optional<Value> parse_runner_line(std::string_view line);
// Such a line's `kind` and a JSON text of its object, read without building
// the object for the common line: the same lines pass as with
// parse_runner_line, and the text reads as the same object.
struct RunnerLineText {
  std::string kind;
  std::string_view line;  // the JSON text within the line, when it is plain JSON
  std::string own;        // else the object written anew
  std::string_view json() const { return own.empty() ? line : std::string_view(own); }
};
std::optional<RunnerLineText> runner_line_text(std::string_view line);

}  // namespace kolvane::editor
