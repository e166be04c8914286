// The runner's event sink: every run event becomes an output line (with
// "--events"), a line of the run log and, for steps, log messages and halts,
// an update of the progress overlay. The lines of steps are held and go
// out together once they have waited a look or two of the HeldLineWriter
// (at most kHeldLinesWait), or at once when the engine hands control to
// something that may wait (flush_output) and when the run halts or ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/engine/run_control.h"
#include "runner/lines.h"
#include "runner/own_windows.h"
#include "runner/run_log.h"

namespace kolvane {

// `out`, `log` and the overlay (when given) must outlive the sink.
EventSink make_event_sink(bool events, SharedStdout& out, RunLog& log, RunOverlay* overlay = nullptr);

void render_event(const RunEvent& event, bool events, SharedStdout& out, RunLog& log, RunOverlay* overlay = nullptr);

// Writes every held line of both, the log first.
void flush_output(SharedStdout& out, RunLog& log);

// One look of the HeldLineWriter: writes the held lines of each that were
// held already at its previous look, the log first.
void write_waiting(SharedStdout& out, RunLog& log);

// The longest a held line waits: a parent sees a busy run (a loop that
// never ends a step) as it goes, and a run that is killed loses at most
// this much of its output and its log.
inline constexpr std::chrono::milliseconds kHeldLinesWait{50};

// Writes the held lines of both once they have waited, from a thread of its
// own, for as long as it exists. Both must outlive it.
class HeldLineWriter {
 public:
  HeldLineWriter(SharedStdout& out, RunLog& log);
  ~HeldLineWriter();
  HeldLineWriter(const HeldLineWriter&) = delete;
  HeldLineWriter& operator=(const HeldLineWriter&) = delete;

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kolvane
