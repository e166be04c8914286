// The plain-text log of a run: one timed line per event.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/os/files.h"
#include "core/engine/run_control.h"
#include "runner/held_text.h"
#include "runner/system.h"

namespace kolvane {

// "HH:MM:SS.mmm", the time of day in front of every log line.
std::string log_time(const LocalTime& t);

// The display name cut to 40 characters, each character that is not a
// letter, a digit or "-" replaced by "_"; "script" when nothing is left.
std::string log_safe_name(std::string_view display_name);

// "YYYYMMDD-HHMMSS".
std::string log_stamp(const LocalTime& t);

// The folder of the logs that no "--log" names: Kolvane\logs under
// LOCALAPPDATA, else under the temporary folder.
std::string default_log_folder();

// An open run log; every write of an absent log is skipped. Lines may be
// held and written together (the event sink writes a step's lines when the
// step ends, or once they have waited a moment); each keeps the time at
// which it was made. The held lines may be written from another thread
// (write_waiting); opening, closing and moving are the owner's alone.
class RunLog {
 public:
  RunLog() = default;
  explicit RunLog(OutFile file) : file_(std::move(file)) {}
  RunLog(RunLog&& other) noexcept : file_(std::move(other.file_)), held_(std::move(other.held_)) {}
  RunLog& operator=(RunLog&& other) noexcept {
    flush();
    file_ = std::move(other.file_);
    held_ = std::move(other.held_);
    return *this;
  }
  // Held lines are written, not lost.
  ~RunLog() { flush(); }
  bool is_open() const { return file_.is_open(); }
  // The time of day, a blank, the text and a line feed, written now (behind
  // any held lines).
  void line(std::string_view text);
  // The same line, held for the next flush.
  void hold(std::string_view text);
  // Writes the held lines in one write.
  void flush();
  // Writes the held lines if they were held already at the last call (as
  // SharedStdout::write_waiting does).
  void write_waiting();
  // Held lines are written first.
  void close();

 private:
  void write_held();  // under lock_

  std::mutex lock_;
  OutFile file_;
  HeldText held_;
};

// With "--log": exactly that file, emptied. Otherwise a new file named
// after the display name and the time stamp in the default folder; a run
// that starts in the same second as another of the same name gets a name of
// its own ("-2", "-3", ...) instead of emptying the other's log. The header
// line names the display name and the script path. Nothing is reported
// when the file cannot be created.
RunLog open_run_log(const std::optional<std::string>& log_path, std::string_view display_name,
                    std::string_view script_path);

// The run log's text for an event; none for events that write no line.
std::optional<std::string> log_text(const RunEvent& event);

// The log file of a run that could not start: its whole content becomes one
// ERROR line. Every failure is ignored.
void write_fatal_log(const std::string& path, std::string_view message);
// The same for a run whose log was already opened: that log is closed first
// (Windows lets no second writer open it), then replaced.
void write_fatal_log(RunLog& open_log, const std::string& path, std::string_view message);

}  // namespace kolvane
