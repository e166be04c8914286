// The handler of the shell.run step type.
#pragma once

#include "core/engine/context.h"

namespace kolvane {

// shell.run has a time limit of its own ("timeout", 600 s by default); the
// step's ordinary timeout does not apply.
Result<Flow> shell_run_step(ExecContext& ctx, const Step& step, Timeout timeout);

}  // namespace kolvane
