/*
 * Turns a step's raw parameters into values ready for use, expanding templates against the run's
 * variables at the time of the call. Bad input comes back as an error in the Result. The stricter
 * readers build on the looser ones: param_path on param_text, require_target on param_target.
 */
#include "core/engine/step_params.h"

#include "core/engine/context.h"
#include "core/engine/files.h"
#include "core/script/target.h"
#include "core/unicode.h"

namespace kolvane {

Result<std::string> param_text(const ExecContext& ctx, const Step& step, std::string_view key) {
  const Value* v = find_param(step, key);
  if (!v || v->is_null()) return std::string();
  if (v->is_string()) return interpolate(v->get_ref<const std::string&>(), ctx.vars);
  return value_to_text(*v);
}

Result<double> param_number_text(const ExecContext& ctx, const Step& step, std::string_view key,
                                 double fallback) {
  const Value* v = find_param(step, key);
  // Only a text holding "{{" can fail here; other values go to param_number below, where an
  // unreadable one gives the fallback.
  if (v && v->is_string() && v->get_ref<const std::string&>().find("{{") != std::string::npos) {
    Result<std::string> text = interpolate(v->get_ref<const std::string&>(), ctx.vars);
    if (!text) return text.take_error();
    if (auto n = read_param_number_text(*text)) return *n;
    return fail("\"" + std::string(key) + "\" = \"" + *text + "\" is not a number");
  }
  return param_number(step, key).value_or(fallback);
}

Result<WinSel> param_window(const ExecContext& ctx, const Step& step) {
  const Value* v = find_param(step, "window");
  if (!v || v->is_null()) return WinSel{};
  Result<Value> expanded = resolve_params(*v, ctx.vars);
  if (!expanded) return expanded.take_error();
  Result<WinSel> w = winsel_from_value(*expanded);
  if (!w) return fail("bad window: " + w.error());
  return w;
}

Result<std::optional<Target>> param_target(const ExecContext& ctx, const Step& step) {
  const Value* v = find_param(step, "target");
  if (!v || v->is_null()) return std::optional<Target>();
  Result<Value> expanded = resolve_params(*v, ctx.vars);
  if (!expanded) return expanded.take_error();
  Result<Target> t = target_from_value(*expanded);
  if (!t) return fail("bad target: " + t.error());
  // Tested after expansion and parsing, so a malformed target is an error and does not pass as one
  // not given.
  if (!window_given(t->window) && t->path.empty() && !t->point) return std::optional<Target>();
  return std::optional<Target>(std::move(*t));
}

Result<Target> require_target(const ExecContext& ctx, const Step& step) {
  Result<std::optional<Target>> t = param_target(ctx, step);
  if (!t) return t.take_error();
  if (!*t) return fail("no target element chosen");
  // The first star opens the Result, the second the optional; both were checked above.
  return std::move(**t);
}

Result<std::string> param_path(const ExecContext& ctx, const Step& step, std::string_view key) {
  Result<std::string> text = param_text(ctx, step, key);
  if (!text) return text;
  // Trimming follows expansion, so blanks that came from a variable go too, and a template giving
  // only blanks fails as empty.
  std::string_view trimmed = trim_white_space(*text);
  if (trimmed.empty()) return fail("\"" + std::string(key) + "\" is empty");
  return join_path(ctx.base_folder, trimmed);
}

Status store_result(ExecContext& ctx, const Step& step, const Value& value) {
  std::string name = param_str(step, "var");
  // Checked before set_var, so an unnamed result leaves the variables as they were.
  if (name.empty()) return fail("no variable to store the result in");
  set_var(ctx, name, value);
  return {};
}

Result<BrowserSession*> require_browser(ExecContext& ctx) {
  if (!ctx.browser) return fail("no browser is open: add an \"Open browser\" step first");
  // The pointer is borrowed: ctx.browser keeps ownership, so it is valid only while that session
  // stays there.
  return ctx.browser.get();
}

}  // namespace kolvane
