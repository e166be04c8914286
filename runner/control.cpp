/*
 * Turns the bytes of an input into changes of a run's shared control. read_lines gathers chunks
 * into whole lines, parse_control_line finds the command in a line and apply_control_line carries
 * it out on the RunControl. The two thread bodies differ in what they obey: control_reader acts on
 * each command, record_stop_reader on the stop words alone. Both stay in read_lines until it
 * returns.
 */
#include "runner/control.h"

#include "core/unicode.h"
#include "runner/options.h"
#include "runner/system.h"

namespace kolvane {

ControlLine parse_control_line(std::string_view raw) {
  std::string_view line = trim_white_space(raw);
  ControlLine c;
  using K = ControlLine::Kind;
  // Words must match whole and in lower case; "Pause" or "bpx" leaves the kind at ignored.
  if (line == "pause") c.kind = K::pause;
  else if (line == "resume") c.kind = K::resume;
  else if (line == "step") c.kind = K::step;
  else if (line == "stop" || line == "eof") c.kind = K::stop;
  else if (line == "bp") c.kind = K::breakpoints;
  else if (line.size() > 3 && line.substr(0, 3) == "bp ") {
    c.kind = K::breakpoints;
    // Only the three characters "bp " are cut off, so "bp  c" gives the id " c", blank included.
    c.ids = split_ids(line.substr(3));
  }
  return c;
}

void apply_control_line(RunControl& rc, const ControlLine& line) {
  switch (line.kind) {
    case ControlLine::Kind::pause: pause_run(rc); break;
    case ControlLine::Kind::resume: resume_run(rc); break;
    case ControlLine::Kind::step: request_step(rc); break;
    case ControlLine::Kind::stop: request_stop(rc); break;
    case ControlLine::Kind::breakpoints: replace_breakpoints(rc, line.ids); break;
    case ControlLine::Kind::ignored: break;
  }
}

void read_lines(const ByteSource& source, const std::function<void(std::string_view)>& on_line) {
  std::string pending;
  char buffer[4096];
  auto deliver = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // False ends the whole reading, not just this line: what follows a bad line is dropped.
    if (!is_valid_utf8(line)) return false;
    on_line(line);
    return true;
  };
  for (;;) {
    long got = source(buffer, sizeof buffer);
    if (got <= 0) {
      // A last line without its line feed still counts, unless the read failed.
      if (got == 0 && !pending.empty()) deliver(pending);
      return;
    }
    // Only the bytes that arrived can hold a line feed: a long line is
    // scanned once, not again after every read.
    std::size_t scan = pending.size();
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', scan)) != std::string::npos; start = scan = nl + 1) {
      if (!deliver(std::string_view(pending).substr(start, nl - start))) return;
    }
    // Keeps only the unfinished line. After "pause\r\nst", seven bytes go and "st" stays; the next
    // read, "ep\n", is scanned from offset 2 and completes "step".
    pending.erase(0, start);
  }
}

void control_reader(RunControlPtr rc, ByteSource source) {
  read_lines(source, [&](std::string_view line) { apply_control_line(*rc, parse_control_line(line)); });
  // Reached however the reading ended, a line of bad UTF-8 included.
  request_stop(*rc);
}

void record_stop_reader(RunControlPtr rc, ByteSource source) {
  read_lines(source, [&](std::string_view line) {
    std::string_view t = trim_white_space(line);
    if (t == "stop" || t == "eof") request_stop(*rc);
  });
  request_stop(*rc);
}

ByteSource stdin_source() { return read_stdin; }

}  // namespace kolvane
