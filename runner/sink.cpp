#include "runner/sink.h"

namespace kolvane {

namespace {

// Events after which the lines so far go out at once: the start, and the
// events a parent acts on while the run waits or ends. The lines of steps
// are held: a fast run's lines go out together, at most one write per look
// of the HeldLineWriter, and the engine hands off before a step that waits.
bool writes_now(const RunEvent& event) {
  return std::holds_alternative<ev::Start>(event) || std::holds_alternative<ev::Paused>(event) ||
         std::holds_alternative<ev::Resumed>(event) || std::holds_alternative<ev::End>(event);
}

// The log is always written before the output lines that show the same
// events: a parent that acts on a line it has read (and may kill the run at
// once) then finds the log at least as far along, however late the thread
// that writes them runs on a busy machine, and however fast the run is.
// Either side may write its held lines at any moment (the engine's events,
// the writer thread's looks, the output's own limit), so one lock orders
// every decision to write for both: whenever output lines go out, the
// whole log goes out just before them.
std::mutex& write_order() {
  static std::mutex m;
  return m;
}

}  // namespace

void flush_output(SharedStdout& out, RunLog& log) {
  std::lock_guard<std::mutex> order(write_order());
  log.flush();
  out.flush();
}

void write_waiting(SharedStdout& out, RunLog& log) {
  std::lock_guard<std::mutex> order(write_order());
  out.write_waiting([&] { log.flush(); });
  log.write_waiting();
}

void render_event(const RunEvent& event, bool events, SharedStdout& out, RunLog& log, RunOverlay* overlay) {
  const bool now = writes_now(event);
  {
    std::lock_guard<std::mutex> order(write_order());
    if (auto text = log_text(event)) log.hold(*text);
    if (events) {
      std::string line = event_line_text(event);
      if (now || out.holding_writes(line)) log.flush();
      if (now) out.write_line(line);
      else out.hold_line(line);
    } else if (now) {
      log.flush();
    }
  }
  if (overlay) overlay->update([&](OverlayState& s) { return apply_event_to_overlay(s, event); });
}

// A line held at one look is written at the next but one; a look every
// 15 ms keeps that within the wait where the system timer ticks every
// 15.6 ms, without a clock read per line.
constexpr auto kHeldLinesLook = kHeldLinesWait * 3 / 10;

HeldLineWriter::HeldLineWriter(SharedStdout& out, RunLog& log) {
  thread_ = std::thread([this, &out, &log] {
    std::unique_lock<std::mutex> hold(lock_);
    while (!wake_.wait_for(hold, kHeldLinesLook, [this] { return stop_; })) {
      write_waiting(out, log);
    }
  });
}

HeldLineWriter::~HeldLineWriter() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

EventSink make_event_sink(bool events, SharedStdout& out, RunLog& log, RunOverlay* overlay) {
  return [events, &out, &log, overlay](RunEvent event) { render_event(event, events, out, log, overlay); };
}

}  // namespace kolvane
