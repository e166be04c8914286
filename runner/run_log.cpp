/*
 * Writes a run's log as lines stamped with the local time. Events become text in log_text(), while
 * hold() gathers lines in a buffer that goes to the file when it grows large, has waited, or is
 * flushed or closed. A fatal error takes another path: the open log is closed and the file is
 * created again with the error line alone.
 */
#include "runner/run_log.h"

#include <cstdio>

#include "core/engine/files.h"
#include "core/os/env.h"
#include "core/os/files.h"
#include "core/unicode.h"
#include "runner/lines.h"

namespace kolvane {
namespace {

// A failure shows when the file itself cannot be created.
void create_parent_folders(const std::string& file) {
  std::string parent = path_parent(file);
  if (!parent.empty()) (void)fsys::make_dirs(parent);
}

// Turns one event into its log text, std::visit picking the overload by the event's type. No value
// means that the event gets no line.
struct LogText {
  std::optional<std::string> operator()(const ev::Start&) const { return std::nullopt; }
  std::optional<std::string> operator()(const ev::Resumed&) const { return std::nullopt; }
  std::optional<std::string> operator()(const ev::Step& e) const {
    return "[" + std::to_string(e.n) + "] " + e.id + " " + e.line;
  }
  std::optional<std::string> operator()(const ev::StepDone& e) const {
    if (e.ok) return "    ok (" + std::to_string(e.ms) + " ms)";
    return "    FAILED " + e.id + ": " + e.error.value_or("");
  }
  std::optional<std::string> operator()(const ev::Log& e) const {
    return "    " + e.level + ": " + e.text;
  }
  std::optional<std::string> operator()(const ev::Var& e) const {
    return "    " + e.name + " = " + compact_json(e.value);
  }
  std::optional<std::string> operator()(const ev::Paused& e) const { return "paused before " + e.id; }
  std::optional<std::string> operator()(const ev::End& e) const {
    return std::string("end ok=") + (e.ok ? "true" : "false") + " stopped=" +
           (e.stopped ? "true" : "false") + " " + std::to_string(e.ms) + " ms " + e.error.value_or("");
  }
};

}  // namespace

// The remainders keep each field at its width: 9 h, 5 min, 7 s and 42 ms give "09:05:07.042".
std::string log_time(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t.hour % 100, t.minute % 100,
                t.second % 100, t.millisecond % 1000);
  return text;
}

// Largest unit first and padded with zeros, so logs of the same script sort by time. It holds no
// colon, which a Windows file name cannot contain.
std::string log_stamp(const LocalTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year % 10000, t.month % 100,
                t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

// The limit of 40 counts characters, not bytes, so a letter of several bytes is never cut.
// Whatever is no letter, digit or hyphen becomes an underscore: "a b/c" gives "a_b_c".
std::string log_safe_name(std::string_view name) {
  std::string safe;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size() && chars < 40; ++chars) {
    Utf8Char c = decode_utf8(name, i);
    if (c.valid && (c.cp == '-' || is_alphabetic(c.cp) || is_numeric(c.cp)))
      safe.append(name.substr(i, c.size));
    else
      safe += '_';
    i += c.size;
  }
  return safe.empty() ? "script" : safe;
}

std::string default_log_folder() {
  std::string root = get_env_var("LOCALAPPDATA").value_or(system_temp_dir());
  return fsys::path_join(root, "Kolvane\\logs");
}

void RunLog::hold(std::string_view text) {
  if (!file_.is_open()) return;
  // The stamp tells when the text came in, not when it reaches the file.
  std::string line = log_time(local_time());
  line += ' ';
  line.append(text);
  line += '\n';
  std::lock_guard<std::mutex> hold(lock_);
  held_.append(line);
  // A step that logs a great deal does not grow the buffer without bound.
  if (held_.size() >= (1 << 16)) write_held();
}

// Takes no lock itself: the caller must already hold lock_.
void RunLog::write_held() {
  if (held_.empty()) return;
  file_.write(held_.text());
  held_.clear();
}

void RunLog::flush() {
  std::lock_guard<std::mutex> hold(lock_);
  write_held();
}

void RunLog::close() {
  std::lock_guard<std::mutex> hold(lock_);
  // Must come before the file is replaced, or the held lines would miss it.
  write_held();
  file_ = OutFile();
}

void RunLog::write_waiting() {
  std::lock_guard<std::mutex> hold(lock_);
  if (held_.waited_a_look()) write_held();
}

// The lock is taken twice, in hold() and in flush(), so the caller must not hold it.
void RunLog::line(std::string_view text) {
  hold(text);
  flush();
}

RunLog open_run_log(const std::optional<std::string>& log_path, std::string_view display_name,
                    std::string_view script_path) {
  OutFile file;
  if (log_path) {
    create_parent_folders(*log_path);
    (void)file.create(*log_path, false);
  } else {
    std::string folder = default_log_folder();
    (void)fsys::make_dirs(folder);  // a failure shows when the file cannot be created
    std::string base = log_safe_name(display_name) + "-" + log_stamp(local_time());
    // A taken name gets a number: base.log, then base-2.log, up to base-100.log. If none can be
    // created, the log has no file and hold() drops its lines.
    for (int n = 1; n <= 100 && !file.is_open(); ++n) {
      std::string name = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".log";
      std::string p = fsys::path_join(folder, name);
      if (file.create(p, true)) break;
      // Only a name that is taken is worth another try.
      if (!fsys::exists(p)) break;
    }
  }
  RunLog log(std::move(file));
  log.line("Kolvane run: " + std::string(display_name) + " (" + std::string(script_path) + ")");
  return log;
}

std::optional<std::string> log_text(const RunEvent& event) { return std::visit(LogText{}, event); }

void write_fatal_log(const std::string& path, std::string_view message) {
  create_parent_folders(path);
  OutFile out;
  if (!out.create(path, false)) return;
  out.write(log_time(local_time()) + " ERROR " + std::string(message) + "\n");
}

void write_fatal_log(RunLog& open_log, const std::string& path, std::string_view message) {
  // The log lets go of the file before the same path is created again below.
  open_log.close();
  write_fatal_log(path, message);
}

}  // namespace kolvane
