// The shell.run step.
#include <algorithm>
#include <cmath>

#include "core/engine/files.h"
#include "core/engine/step_params.h"
#include "core/engine/shell.h"
#include "core/steps/shell_steps.h"
#include "core/unicode.h"

namespace kolvane {

Result<Flow> shell_run_step(ExecContext& ctx, const Step& step, Timeout) {
  auto command = param_text(ctx, step, "command");
  if (!command) return command.take_error();
  if (trim_white_space(*command).empty()) return fail("no command given");

  auto cwd = param_text(ctx, step, "cwd");
  if (!cwd) return cwd.take_error();
  std::string_view folder = trim_white_space(*cwd);
  // A blank "cwd" means the base folder itself; any other is joined to the base folder without its
  // outer blanks.
  std::string dir = folder.empty() ? ctx.base_folder : join_path(ctx.base_folder, folder);
  std::string shell = param_str(step, "shell");
  bool show = param_bool(step, "show", false);
  bool wait = param_bool(step, "wait", true);
  // A limit that reads as not-a-number keeps the default.
  double secs = param_number(step, "timeout").value_or(600.0);
  if (std::isnan(secs)) secs = 600.0;
  // Not-a-number must be gone by now, since clamp would let it through. A limit of -5 becomes 0,
  // and anything above a day becomes 86400 seconds.
  Timeout limit = Timeout::from_seconds(std::clamp(secs, 0.0, 86400.0));

  auto result = run_shell(shell, *command, dir, show, wait, limit, *ctx.control->stop);
  if (!result) return result.take_error();
  // Success without an output, as when the step does not wait, leaves both variables untouched.
  if (!*result) return Flow::normal;

  const ShellOutput& out = **result;
  // Both variables are set before the exit code is judged, so a failing command still leaves its
  // output and code behind.
  if (std::string var = param_str(step, "var"); !var.empty()) set_var(ctx, var, Value(out.text));
  if (std::string var = param_str(step, "exitVar"); !var.empty()) set_var(ctx, var, Value(out.code));
  if (out.code == 0 || !param_bool(step, "failOnError", true)) return Flow::normal;
  return fail(exit_code_error(out.code, out.text));
}

}  // namespace kolvane
