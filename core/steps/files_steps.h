// The handlers of the file and clipboard step types.
#pragma once

#include "core/engine/context.h"

namespace kolvane {

// The handlers declared here share one signature, so the dispatcher can keep them in a single
// table keyed by step type. Each must accept the timeout for that reason, though none of these
// handlers uses it.
Result<Flow> file_copy_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> file_move_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> file_delete_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> file_read_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> file_write_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> file_exists_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> clipboard_get_step(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> clipboard_set_step(ExecContext& ctx, const Step& step, Timeout timeout);

}  // namespace kolvane
