/*
 * Counts recorded steps, shows them on the overlay and writes each as a JSON line, draining the
 * channel at the end.
 */
#include "runner/record.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "core/script/script.h"
#include "core/script/summary.h"

namespace kolvane {

void emit_record_step(SharedStdout& out, RunOverlay* overlay, Lang lang, std::uint64_t& counter,
                      const Value& step) {
  ++counter;
  if (overlay) {
    Result<Step> parsed = step_from_value(step);
    std::string line = parsed ? step_summary(parsed.value(), lang) : std::string();
    overlay->update([&](OverlayState& s) {
      s.n = counter;
      s.line = line;
      return true;
    });
  }
  emit_json_line(out, record_step_value(step));
}

void run_record_loop(RecordLoop loop) {
  while (!is_stopped(loop.control) && !loop.overlay_closed()) {
    // The 100 ms limit lets the loop notice a stop or a closed overlay while no step arrives.
    std::optional<Value> step = loop.channel.receive_for(std::chrono::milliseconds(100));
    if (step) {
      loop.emit(*step);
    } else if (loop.channel.closed()) {
      break;
    }
  }
  // Comes before the drain, or steps sent after it would be lost.
  loop.stop_recorder();
  while (std::optional<Value> step = loop.channel.try_receive()) loop.emit(*step);
  loop.channel.close_receiver();
}

}  // namespace kolvane
