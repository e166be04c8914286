// The expression language of `if`, `loop` (mode while) and `set` with
// `expr`: literals (numbers, '...' and "..." texts, true, false, null),
// variable references as in templates (list.0, file.ext, env.HOME),
// - * / % +, comparisons (= == != < <= > >=), ! not, && and, || or, and the
// functions len num trim lower upper exists contains startsWith endsWith.
// An expression is evaluated while it is parsed and only reads: variables,
// the environment and, for exists(), the file system.
#pragma once

#include <optional>
#include <string_view>

#include "core/result.h"
#include "core/script/value.h"

namespace kolvane {

// The value of an expression, or its error text.
Result<Value> eval_expression(std::string_view text, const VarStore& vars);

// truthy() of the expression's value; errors become 'condition "TEXT": ERROR'.
Result<bool> eval_condition(std::string_view text, const VarStore& vars);

// null false; bools themselves; numbers unless zero; texts unless "", "0" or
// "false"; arrays and objects when not empty.
bool truthy(const Value& value);

// The number a value stands for: numbers, bools as 1 or 0, and texts that
// read as decimal floating point once trimmed; none for anything else.
std::optional<double> as_number(const Value& value);

// as_number, or the error '"TEXT" is not a number' with the display text.
Result<double> to_number(const Value& value);

// A computed number as a Value: integral results below 1e15 in magnitude
// become integers (unsigned unless negative), other finite ones floats,
// infinities and not-a-number null.
Value make_number(double x);

}  // namespace kolvane
