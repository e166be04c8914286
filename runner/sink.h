// The runner's event sink: every run event becomes an output line (with
// "--events"), a line of the run log and, for steps, log messages and halts,
// an update of the progress overlay. The lines of a step are held and go
// out together when the step ends (or when the engine hands control to
// something that may take a while, through flush_output).
#pragma once

#include "core/engine/run_control.h"
#include "runner/lines.h"
#include "runner/own_windows.h"
#include "runner/run_log.h"

namespace kolvane {

// `out`, `log` and the overlay (when given) must outlive the sink.
EventSink make_event_sink(bool events, SharedStdout& out, RunLog& log, RunOverlay* overlay = nullptr);

void render_event(const RunEvent& event, bool events, SharedStdout& out, RunLog& log, RunOverlay* overlay = nullptr);

// Writes every held line of both.
void flush_output(SharedStdout& out, RunLog& log);

}  // namespace kolvane
