// The readers of a step's parameters. Content texts are expanded against the
// context's variables; names and choices are read raw; numbers accept JSON
// numbers and texts with "," for "."; bools accept bools, numbers and exactly
// "1", "yes" and "true".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/script.h"
#include "core/value.h"

namespace kolvane {

struct ExecContext;
class BrowserSession;
struct WinSel;
struct Target;

// A text as the number grammar reads it: optional sign, digits with an
// optional fraction, optional exponent, or inf, infinity, nan in any case.
// Not trimmed, no "," rule.
std::optional<double> parse_number(std::string_view text);

// The raw text of a JSON text; "" for anything else. Never expanded.
std::string param_str(const Step& step, std::string_view key);
// A JSON text expanded; absent or null ""; anything else its display text.
Result<std::string> param_text(const ExecContext& ctx, const Step& step, std::string_view key);
// A JSON number, or a text trimmed with "," read as "."; never expanded.
std::optional<double> param_number(const Step& step, std::string_view key);
// Like param_number, but a text holding "{{" is expanded and must then read.
Result<double> param_number_text(const ExecContext& ctx, const Step& step, std::string_view key,
                                 double fallback);
bool param_bool(const Step& step, std::string_view key, bool fallback);
// The "window" parameter; absent or null is the empty selector.
Result<WinSel> param_window(const ExecContext& ctx, const Step& step);
// The "target" parameter; absent, null or all-empty is none.
Result<std::optional<Target>> param_target(const ExecContext& ctx, const Step& step);
Result<Target> require_target(const ExecContext& ctx, const Step& step);
// param_text, trimmed, non-empty, joined to the base folder.
Result<std::string> param_path(const ExecContext& ctx, const Step& step, std::string_view key);
// Into the variable named by the raw "var" parameter, through set_var.
Status store_result(ExecContext& ctx, const Step& step, const Value& value);
Result<BrowserSession*> require_browser(ExecContext& ctx);

// Whether a selector names a window: one of title, process, class is set.
// An all-empty selector is the foreground window.
bool window_given(const WinSel& w);

// Numbers handed to the platform: truncated toward zero, clamped to the
// signed 32-bit range, not-a-number 0.
std::int32_t to_i32(double v);

}  // namespace kolvane
