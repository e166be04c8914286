#include "runner/sink.h"

namespace kolvane {

void render_event(const RunEvent& event, bool events, SharedStdout& out, RunLog& log, RunOverlay* overlay) {
  if (events) emit_json_line(out, event_line_value(event));
  if (auto text = log_text(event)) log.line(*text);
  if (overlay) overlay->update([&](OverlayState& s) { return apply_event_to_overlay(s, event); });
}

EventSink make_event_sink(bool events, SharedStdout& out, RunLog& log, RunOverlay* overlay) {
  return [events, &out, &log, overlay](RunEvent event) { render_event(event, events, out, log, overlay); };
}

}  // namespace kolvane
