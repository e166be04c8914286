// The handlers of the shell, file and clipboard step types, for the
// dispatcher's table of external steps.
#pragma once

#include "core/exec.h"

namespace kolvane {

// shell.run has a time limit of its own ("timeout", 600 s by default); the
// step's ordinary timeout does not apply.
Result<Flow> shell_run_step(ExecContext& ctx, const Step& step, Timeout timeout);

Result<Flow> file_copy_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> file_move_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> file_delete_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> file_read_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> file_write_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> file_exists_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> clipboard_get_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> clipboard_set_step(ExecContext& ctx, const Step& step, Timeout timeout);

}  // namespace kolvane
