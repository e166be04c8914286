// The readers of the window and target parameters.
#include "core/exec.h"
#include "core/params.h"
#include "core/target.h"

namespace kolvane {

namespace {

const Value* find_param(const Step& step, std::string_view key) {
  if (!step.params.is_object()) return nullptr;
  auto it = step.params.find(key);
  return it == step.params.end() ? nullptr : &*it;
}

}  // namespace

bool window_given(const WinSel& w) {
  return !w.title.empty() || !w.process.empty() || !w.cls.empty();
}

Result<WinSel> param_window(const ExecContext& ctx, const Step& step) {
  const Value* v = find_param(step, "window");
  if (!v || v->is_null()) return WinSel{};
  // Expansion comes before parsing, so that winsel_from_value reads fields whose variables are
  // already filled in. Its errors pass on without the "bad window" prefix.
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
  // Judged on the expanded target, so one whose title comes from an empty variable, with no path
  // or point, counts as none rather than as an error.
  if (!window_given(t->window) && t->path.empty() && !t->point) return std::optional<Target>();
  return std::optional<Target>(std::move(*t));
}

Result<Target> require_target(const ExecContext& ctx, const Step& step) {
  Result<std::optional<Target>> t = param_target(ctx, step);
  // There are two levels to check: the outer one fails on a bad target, the inner one is empty
  // when none was given. The double dereference below needs both.
  if (!t) return t.take_error();
  if (!*t) return fail("no target element chosen");
  return std::move(**t);
}

}  // namespace kolvane
