// The handlers of the eight browser step types.
#pragma once

#include <memory>

#include "core/engine/context.h"

namespace kolvane {

Result<Flow> run_browser_open(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> run_browser_navigate(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> run_browser_click(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> run_browser_type(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> run_browser_wait(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> run_browser_read(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> run_browser_eval(ExecContext& ctx, const Step& step, Timeout timeout);
Result<Flow> run_browser_close(ExecContext& ctx, const Step& step, Timeout timeout);

// Ends a context's connection politely (a close frame) and leaves the tab
// and the browser open: for the runner after the run.
void close_browser_connection(std::unique_ptr<BrowserSession> session);

}  // namespace kolvane
