// Variables of a script context: the set-up of the declared ones and every
// assignment during the run.
#include "core/engine/exec.h"

namespace kolvane {

void set_var(ExecContext& ctx, const std::string& name, const Value& value) {
  ctx.vars[name] = value;
  ctx.emit(ev::Var{name, value});
}

RunResult init_vars(ExecContext& ctx) {
  for (const VarDef& def : ctx.script->vars) {
    auto preset = ctx.presets.find(def.name);
    Value value = preset != ctx.presets.end() ? preset->second : def.value;
    if (def.ask && ctx.ask_vars && preset == ctx.presets.end()) {
      Result<std::optional<std::string>> answer = ctx.platform->ask(
          ctx.script->name, def.prompt.empty() ? def.name : def.prompt, value_to_text(value));
      if (!answer) return RunResult::failed(answer.error(), "");
      if (!*answer) return RunResult::stopped();
      value = std::move(**answer);
    }
    ctx.vars[def.name] = std::move(value);
  }
  for (const auto& [name, value] : ctx.presets) ctx.vars.try_emplace(name, value);
  return RunResult::ran();
}

}  // namespace kolvane
