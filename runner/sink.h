// The runner's event sink: every run event becomes an output line (with
// "--events") and a line of the run log.
#pragma once

#include "core/run_control.h"
#include "runner/lines.h"
#include "runner/run_log.h"

namespace kolvane {

// Both `out` and `log` must outlive the sink.
EventSink make_event_sink(bool events, SharedStdout& out, RunLog& log);

void render_event(const RunEvent& event, bool events, SharedStdout& out, RunLog& log);

}  // namespace kolvane
