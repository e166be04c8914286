// The JSON value model shared by variables, step parameters and every
// JSON text the programs read or write. Objects keep their member order.
//
// Also the one display text of every value and the "{{ }}" templates that
// are expanded inside text parameters:
//   "{{name}}"            the display text of variable name
//   "{{list.1}}"          element 1 of an array, or line 1 of a text
//   "{{obj.member}}"      an object's member
//   "{{env.PATH}}"        an environment variable (unless a variable is named env)
//   "{{file.stem}}"       a property: len upper lower trim name stem ext dir
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kolvane {

using Value = nlohmann::ordered_json;

// Variables of a run, by name in name order.
using VarStore = std::map<std::string, Value>;

// The display text: null "", bools "true"/"false", integers exactly, other
// numbers in the shortest decimal form that reads back (never an exponent),
// texts themselves, arrays their elements' display texts one per line,
// objects their compact JSON.
std::string value_to_text(const Value& value);

// Expands every "{{reference}}" of `text` in one pass (what a reference
// gives is not expanded again). Errors: 'unclosed "{{" in "..."' and those
// of resolve_reference.
Result<std::string> interpolate(std::string_view text, const VarStore& vars);

// A copy of `value` with every text inside it (not member names) expanded by
// interpolate; the first error ends it.
Result<Value> resolve_params(const Value& value, const VarStore& vars);

// The value of a reference: a name and "."-separated segments (index,
// member or property). Errors: 'variable "..." has no value',
// 'environment variable "..." is not set', 'unknown property ".name"'.
Result<Value> resolve_reference(std::string_view reference, const VarStore& vars);

}  // namespace kolvane
