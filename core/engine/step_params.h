// The readers of a step's parameters that expand content texts against the
// run's variables or act on the run's context.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/script/params.h"
#include "core/result.h"
#include "core/script/script.h"
#include "core/script/value.h"

namespace kolvane {

struct ExecContext;
class BrowserSession;
struct WinSel;
struct Target;

// A JSON text expanded; absent or null ""; anything else its display text.
Result<std::string> param_text(const ExecContext& ctx, const Step& step, std::string_view key);
// Like param_number, but a text holding "{{" is expanded and must then read.
Result<double> param_number_text(const ExecContext& ctx, const Step& step, std::string_view key,
                                 double fallback);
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

}  // namespace kolvane
