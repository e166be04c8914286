// The readers of a step's parameters that need no run: names and choices are
// read raw; numbers accept JSON numbers and texts with "," for "."; bools
// accept bools, numbers and exactly "1", "yes" and "true". The readers that
// expand templates against a run's variables are in step_params.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/script/script.h"
#include "core/script/value.h"

namespace kolvane {

struct WinSel;

// A text as the number grammar reads it: optional sign, digits with an
// optional fraction, optional exponent, or inf, infinity, nan in any case.
// Not trimmed, no "," rule.
std::optional<double> parse_number(std::string_view text);

// The parameter named `key`, or null when there is none.
const Value* find_param(const Step& step, std::string_view key);
// The number of a text under the number rule of parameters: trimmed, ","
// read as ".".
std::optional<double> read_param_number_text(std::string_view text);

// The raw text of a JSON text; "" for anything else. Never expanded.
std::string param_str(const Step& step, std::string_view key);
// A JSON number, or a text trimmed with "," read as "."; never expanded.
std::optional<double> param_number(const Step& step, std::string_view key);
bool param_bool(const Step& step, std::string_view key, bool fallback);

// Whether a selector names a window: one of title, process, class is set.
// An all-empty selector is the foreground window.
bool window_given(const WinSel& w);

// Numbers handed to the platform: truncated toward zero, clamped to the
// signed 32-bit range, not-a-number 0.
std::int32_t to_i32(double v);

}  // namespace kolvane
