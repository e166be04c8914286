// The runner's event sink: every run event becomes an output line (with
// "--events"), a line of the run log and, for steps, log messages and halts,
// an update of the progress overlay.
#pragma once

#include "core/run_control.h"
#include "runner/lines.h"
#include "runner/own_windows.h"
#include "runner/run_log.h"

namespace kolvane {

// `out`, `log` and the overlay (when given) must outlive the sink.
EventSink make_event_sink(bool events, SharedStdout& out, RunLog& log, RunOverlay* overlay = nullptr);

void render_event(const RunEvent& event, bool events, SharedStdout& out, RunLog& log, RunOverlay* overlay = nullptr);

}  // namespace kolvane
