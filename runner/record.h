// Record mode's main-thread side, apart from the desktop: writing recorded
// steps as they arrive from the recorder thread (which records nothing
// while the recording is paused), until the recording ends.
#pragma once

#include <cstdint>
#include <functional>

#include "core/lang.h"
#include "core/engine/run_control.h"
#include "core/desktop/step_channel.h"
#include "core/script/value.h"
#include "runner/lines.h"
#include "runner/own_windows.h"

namespace kolvane {

// One recordStep line: the counter goes up by one and the overlay (when
// there is one) shows it with the step's summary in the language.
void emit_record_step(SharedStdout& out, RunOverlay* overlay, Lang lang, std::uint64_t& counter,
                      const Value& step);

struct RecordLoop {
  StepChannel& channel;
  RunControl& control;
  // The overlay has been closed (or was never made): the recording ends.
  std::function<bool()> overlay_closed;
  // Tells the recorder to stop and waits until it has ended (and so sent
  // everything it recorded).
  std::function<void()> stop_recorder;
  std::function<void(const Value&)> emit;
};

// Until a stop request, the overlay's closing or the recorder's end: each
// step is written as it arrives; one that arrives after a pause began was
// done before it. Then the recorder is stopped and what it sent meanwhile
// is written.
void run_record_loop(RecordLoop loop);

}  // namespace kolvane
