/*
 * Builds the runner's JSON lines and sends them through one locked output. The *_value functions
 * make the objects; emit_json_line writes one at once, hold_json_line leaves it in the buffer for
 * a later write. Held lines go out before a direct line, on a flush, when too many bytes gather,
 * or from write_waiting once they have waited a look. Run events have two builders, EventLine for
 * a JSON value and EventText for the finished text, and these must agree byte for byte.
 */
#include "runner/lines.h"

#include "runner/system.h"

namespace kolvane {

namespace {

// Beyond this many held bytes the lines go out at once, so that a step that
// logs a great deal (a loop over an empty body) neither grows the buffer
// without bound nor keeps its parent waiting.
constexpr std::size_t kMaxHeldBytes = 1 << 16;

}  // namespace

SharedStdout::SharedStdout() : writer_(write_stdout) {}
SharedStdout::SharedStdout(Writer writer) : writer_(std::move(writer)) {}
SharedStdout::~SharedStdout() { flush(); }

// The caller holds lock_. The buffer is cleared whatever the writer returns, so lines of a failed
// write are dropped, not sent again.
void SharedStdout::write_held() {
  if (held_.empty()) return;
  (void)writer_(held_.text());
  held_.clear();
}

void SharedStdout::write_line(std::string_view line) {
  std::lock_guard<std::mutex> hold(lock_);
  // With nothing held the line goes straight to the writer without a copy. Otherwise it joins the
  // held text, which keeps the order and needs one write for all.
  if (held_.empty()) {
    (void)writer_(line);
    return;
  }
  held_.append(line);
  write_held();
}

void SharedStdout::hold_line(std::string_view line) {
  std::lock_guard<std::mutex> hold(lock_);
  held_.append(line);
  // The limit is 65536 bytes and is checked after appending: with 65500 held, a line of 40 makes
  // 65540 and everything goes out, this line included.
  if (held_.size() >= kMaxHeldBytes) write_held();
}

void SharedStdout::flush() {
  std::lock_guard<std::mutex> hold(lock_);
  write_held();
}

// Makes the same comparison as hold_line, but before the line is added. The lock is released on
// return, so another thread that holds or flushes lines can make the answer out of date.
bool SharedStdout::holding_writes(std::string_view line) {
  std::lock_guard<std::mutex> hold(lock_);
  return held_.size() + line.size() >= kMaxHeldBytes;
}

void SharedStdout::write_waiting(const std::function<void()>& before) {
  std::lock_guard<std::mutex> hold(lock_);
  // Each call counts as a look, so this belongs to one periodic caller. A line held before look 1
  // is only noted there and is written at look 2; if a flush came between and new lines followed,
  // they are a new batch and wait for look 3.
  if (!held_.waited_a_look()) return;
  // Runs with lock_ held, so it must not call back into this object: the mutex is not recursive.
  if (before) before();
  write_held();
}

std::string compact_json(const Value& value) {
  // The indent of -1 keeps the object on one line, which the line format depends on. The replace
  // handler matters because the library's default throws on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

void emit_json_line(SharedStdout& out, const Value& value) {
  std::string line = compact_json(value);
  line += '\n';
  out.write_line(line);
}

void hold_json_line(SharedStdout& out, const Value& value) {
  std::string line = compact_json(value);
  line += '\n';
  out.hold_line(line);
}

namespace {

// A missing text becomes null, so the member is present in either case.
Value text_or_null(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

// std::visit picks the overload by event type, so an event type without one does not compile. The
// order of the assignments is the order of members in the line, with kind() putting its own first.
struct EventLine {
  Value operator()(const ev::Start& e) const {
    Value v = kind("start");
    v["name"] = e.name;
    v["total"] = e.total;
    return v;
  }
  Value operator()(const ev::Step& e) const {
    Value v = kind("step");
    v["id"] = e.id;
    v["line"] = e.line;
    v["n"] = e.n;
    return v;
  }
  Value operator()(const ev::StepDone& e) const {
    Value v = kind("stepDone");
    v["id"] = e.id;
    v["ok"] = e.ok;
    v["ms"] = e.ms;
    v["error"] = text_or_null(e.error);
    return v;
  }
  Value operator()(const ev::Log& e) const {
    Value v = kind("log");
    v["level"] = e.level;
    v["text"] = e.text;
    return v;
  }
  Value operator()(const ev::Var& e) const {
    Value v = kind("var");
    v["name"] = e.name;
    v["value"] = e.value;
    return v;
  }
  Value operator()(const ev::Paused& e) const {
    Value v = kind("paused");
    v["id"] = e.id;
    return v;
  }
  Value operator()(const ev::Resumed&) const { return kind("resumed"); }
  Value operator()(const ev::End& e) const {
    Value v = kind("end");
    v["ok"] = e.ok;
    v["stopped"] = e.stopped;
    v["error"] = text_or_null(e.error);
    v["ms"] = e.ms;
    return v;
  }
  static Value kind(const char* k) {
    Value v = Value::object();
    v["kind"] = k;
    return v;
  }
};

}  // namespace

Value event_line_value(const RunEvent& event) { return std::visit(EventLine{}, event); }

namespace {

// A text as compact_json writes it. Printable ASCII without a quote or a
// backslash, the usual case, is copied between quotes; anything else goes
// through the JSON library, so the bytes are always the same.
void append_json_text(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    // Bytes from 0x7F up take the slow way too, which leaves judging and replacing invalid UTF-8
    // to the library.
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      out += compact_json(Value(std::string(text)));
      return;
    }
  }
  out += '"';
  out.append(text);
  out += '"';
}

void append_json_text_or_null(std::string& out, const std::optional<std::string>& text) {
  if (text) append_json_text(out, *text);
  else out += "null";
}

void append_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

// The same members in the same order as EventLine, written straight into
// the line: building a JSON object per line costs a step more than all the
// engine's own work.
struct EventText {
  // Refers to the caller's string, which must outlive the visitor. A member added to EventLine
  // must be added here in the same place, or the two forms differ.
  std::string& out;
  void operator()(const ev::Start& e) const {
    out += "{\"kind\":\"start\",\"name\":";
    append_json_text(out, e.name);
    out += ",\"total\":" + std::to_string(e.total) + "}";
  }
  void operator()(const ev::Step& e) const {
    out += "{\"kind\":\"step\",\"id\":";
    append_json_text(out, e.id);
    out += ",\"line\":";
    append_json_text(out, e.line);
    out += ",\"n\":" + std::to_string(e.n) + "}";
  }
  void operator()(const ev::StepDone& e) const {
    out += "{\"kind\":\"stepDone\",\"id\":";
    append_json_text(out, e.id);
    out += ",\"ok\":";
    append_bool(out, e.ok);
    out += ",\"ms\":" + std::to_string(e.ms) + ",\"error\":";
    append_json_text_or_null(out, e.error);
    out += '}';
  }
  void operator()(const ev::Log& e) const {
    out += "{\"kind\":\"log\",\"level\":";
    append_json_text(out, e.level);
    out += ",\"text\":";
    append_json_text(out, e.text);
    out += '}';
  }
  void operator()(const ev::Var& e) const {
    out += "{\"kind\":\"var\",\"name\":";
    append_json_text(out, e.name);
    out += ",\"value\":";
    // Only a string can take the quick way, read by reference without a copy; numbers, lists and
    // other values are dumped by the library.
    if (e.value.is_string()) append_json_text(out, e.value.get_ref<const std::string&>());
    else out += compact_json(e.value);
    out += '}';
  }
  void operator()(const ev::Paused& e) const {
    out += "{\"kind\":\"paused\",\"id\":";
    append_json_text(out, e.id);
    out += '}';
  }
  void operator()(const ev::Resumed&) const { out += "{\"kind\":\"resumed\"}"; }
  void operator()(const ev::End& e) const {
    out += "{\"kind\":\"end\",\"ok\":";
    append_bool(out, e.ok);
    out += ",\"stopped\":";
    append_bool(out, e.stopped);
    out += ",\"error\":";
    append_json_text_or_null(out, e.error);
    out += ",\"ms\":" + std::to_string(e.ms) + "}";
  }
};

}  // namespace

std::string event_line_text(const RunEvent& event) {
  std::string line;
  line.reserve(128);
  std::visit(EventText{line}, event);
  // The line feed is included because write_line and hold_line add none.
  line += '\n';
  return line;
}

Value outcome_value(bool ok, bool stopped, const std::optional<std::string>& error,
                    const std::optional<std::string>& failed_step, const VarStore& vars) {
  Value v = Value::object();
  v["kind"] = "outcome";
  v["ok"] = ok;
  v["stopped"] = stopped;
  v["error"] = text_or_null(error);
  v["failedStep"] = text_or_null(failed_step);
  // Starts as an object, so a run without variables gives {} and not null.
  Value members = Value::object();
  for (const auto& [name, value] : vars) members[name] = value;
  v["vars"] = std::move(members);
  return v;
}

// Has the same members in the same order as outcome_value, so a reader needs no special case for a
// run that never started.
Value fatal_outcome_value(std::string_view message) {
  Value v = Value::object();
  v["kind"] = "outcome";
  v["ok"] = false;
  v["stopped"] = false;
  v["error"] = std::string(message);
  v["failedStep"] = nullptr;
  v["vars"] = Value::object();
  return v;
}

Value error_answer_value(std::string_view message) {
  Value v = Value::object();
  v["error"] = std::string(message);
  return v;
}

// A null value still gives a member, as in {"window":null}, so "nothing picked" differs from an
// error answer.
Value one_member_value(std::string_view name, Value value) {
  Value v = Value::object();
  v[std::string(name)] = std::move(value);
  return v;
}

// The step is nested whole under its own member, so its members cannot clash with `kind`.
Value record_step_value(const Value& step) {
  Value v = Value::object();
  v["kind"] = "recordStep";
  v["step"] = step;
  return v;
}

Value record_end_value(std::uint64_t count) {
  Value v = Value::object();
  v["kind"] = "recordEnd";
  v["count"] = count;
  return v;
}

}  // namespace kolvane
