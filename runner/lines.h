// The runner's output lines: one compact JSON object per line on standard
// output, written whole under one lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/engine/run_control.h"
#include "core/script/value.h"
#include "runner/held_text.h"

namespace kolvane {

// The one lock around the process's standard output. The writer is the OS
// handle by default; tests give their own.
//
// Lines may be held back and sent together: each write to a pipe costs far
// more than making a line (under Wine more than a whole engine step), so a
// fast run's lines go out together once they have waited a moment
// (write_waiting), or when the run hands off to something that may wait
// (flush). Only whole lines are ever held, and held lines always go out in
// front of the next line that is written at once.
class SharedStdout {
 public:
  using Writer = std::function<bool(std::string_view)>;
  SharedStdout();
  explicit SharedStdout(Writer writer);
  // Held lines are written, not lost.
  ~SharedStdout();
  SharedStdout(const SharedStdout&) = delete;
  SharedStdout& operator=(const SharedStdout&) = delete;

  // Writes one whole line now, behind any held lines, in one write; a
  // failed write is ignored, so a parent that stops reading does not stop
  // a run.
  void write_line(std::string_view line_with_newline);
  // Keeps one whole line for the next write (written at once when many
  // lines are held).
  void hold_line(std::string_view line_with_newline);
  // Writes the held lines, if any, in one write.
  void flush();
  // Writes the held lines if they were held already at the last call, so
  // that called at an interval no line waits longer than two intervals;
  // `before` runs first when they are written.
  void write_waiting(const std::function<void()>& before = {});
  // Whether holding this line writes the held lines at once (too many are
  // held).
  bool holding_writes(std::string_view line_with_newline);

 private:
  void write_held();  // under lock_

  std::mutex lock_;
  Writer writer_;
  HeldText held_;
};

// Compact JSON, UTF-8 written as it is (invalid bytes become U+FFFD).
std::string compact_json(const Value& value);

// Written at once (with any held lines in front of it).
void emit_json_line(SharedStdout& out, const Value& value);
// Held for the next write.
void hold_json_line(SharedStdout& out, const Value& value);

// The output line of one run event: `kind` first, members in a fixed order.
Value event_line_value(const RunEvent& event);
// That line's text with its line feed, exactly compact_json of
// event_line_value, made without building the JSON value.
std::string event_line_text(const RunEvent& event);

// The last line of a run: its result and every variable of the store.
Value outcome_value(bool ok, bool stopped, const std::optional<std::string>& error,
                    const std::optional<std::string>& failed_step, const VarStore& vars);

// The only line of a run that could not start.
Value fatal_outcome_value(std::string_view message);

// The one-shot answer of a pick or flash mode that failed.
Value error_answer_value(std::string_view message);
// The one-shot answers: {"target": ...}, {"window": ...} (null when nothing
// was picked) and {"found": ...}.
Value one_member_value(std::string_view name, Value value);

// The lines of a recording: one per recorded step, then the count.
Value record_step_value(const Value& step);
Value record_end_value(std::uint64_t count);

}  // namespace kolvane
