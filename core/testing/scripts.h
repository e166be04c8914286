// Small scripts and steps that several tests build.
#pragma once

#include <string>
#include <utility>

#include "core/script/script.h"
#include "core/script/value.h"

namespace kolvane {

// A "set" step with the id "s1" and these parameters.
inline Step step_with(Value params) {
  Step s;
  s.id = "s1";
  s.type = "set";
  s.params = std::move(params);
  return s;
}

// A script's JSON text whose arrays and objects nest `levels` deep through
// steps' children: the script and its list are two levels, each step with
// its children list two more. The innermost step has no params, or, for an
// even depth, params with one member (an empty list or object is no level).
inline std::string nested_script(int levels) {
  std::string open = R"({"steps":[)", close = "]}";
  for (int depth = 2; depth < levels; depth += 2) {
    if (depth + 1 == levels) {
      open += R"({"type":"loop"})";
      break;
    }
    if (depth + 2 == levels) {
      open += R"({"type":"loop","params":{"count":1}})";
      break;
    }
    open += R"({"type":"loop","children":[)";
    close = "]}" + close;
  }
  return open + close;
}

}  // namespace kolvane
