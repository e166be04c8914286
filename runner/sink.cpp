#include "runner/sink.h"

namespace kolvane {

void render_event(const RunEvent& event, bool events, SharedStdout& out, RunLog& log) {
  if (events) emit_json_line(out, event_line_value(event));
  if (auto text = log_text(event)) log.line(*text);
}

EventSink make_event_sink(bool events, SharedStdout& out, RunLog& log) {
  return [events, &out, &log](RunEvent event) { render_event(event, events, out, log); };
}

}  // namespace kolvane
