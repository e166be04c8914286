// Starts the real kolvane-run.exe (found next to the test binary) with
// pipes on its standard input and output, for end-to-end tests.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/os/error.h"
#include "core/os/process.h"
#include "core/os/text.h"
#include "core/testing/remove_tree.h"

namespace kolvane::e2e {

inline std::wstring wide(const std::string& s) { return kolvane::widen(s); }
using kolvane::narrow;

inline std::filesystem::path exe_folder() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return std::filesystem::path(std::wstring(buf, n)).parent_path();
}

inline std::filesystem::path runner_exe() { return exe_folder() / L"kolvane-run.exe"; }

// A folder of its own for one test's files, removed at the end.
class TempDir {
 public:
  TempDir() {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    static int counter = 0;
    path_ = std::filesystem::path(std::wstring(buf, n)) /
            (L"kolvane-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++counter));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    kolvane::testing::remove_tree(path_);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return narrow(path_.wstring()); }
  // Writes a file in the folder and answers its full path.
  std::string write(const std::string& name, const std::string& content) const {
    std::filesystem::path p = path_ / wide(name);
    std::ofstream(p, std::ios::binary) << content;
    return narrow(p.wstring());
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(std::filesystem::path(wide(path)), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One argument of a command line, by the product's own quoting rule.
inline std::wstring quote_arg(const std::wstring& a) {
  return kolvane::widen(kolvane::quote_windows_arg(kolvane::narrow(a)));
}

// Why a start of `program` failed, in the form every helper that starts
// a program reports it. Written to the error output as well, so that the log
// says why even where the test goes on to compare what never came.
inline std::string start_failure(const std::string& program, const std::string& why) {
  std::string text = "cannot start " + program + ": " + why;
  std::fprintf(stderr, "%s\n", text.c_str());
  return text;
}

// The same for a start that failed just now (the system's last error).
inline std::string start_failure(const std::wstring& command_line) {
  std::string why = kolvane::last_os_error_text();
  return start_failure(narrow(command_line), why);
}

// One runner process with its input and output pipes; its error output
// goes to the null device.
class RunnerProcess {
 public:
  // Without `read_output` the output pipe is closed at once, as by a parent
  // that stopped reading.
  explicit RunnerProcess(const std::vector<std::string>& args, bool read_output = true) {
    const std::string exe = narrow(runner_exe().wstring());
    auto started = kolvane::proc::start_child(exe, args, true);
    if (!started) {
      start_error_ = start_failure(exe, started.error());
      output_closed_ = true;
      return;
    }
    started_ = true;
    out_->child = std::move(started->process);
    in_ = std::move(started->input);
    pid_ = out_->child->id();
    // for the waits with a time limit and for ending it as a kill would
    process_ = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid_);
    if (!process_) start_error_ = start_failure(exe, "its process cannot be opened: " + kolvane::last_os_error_text());
    if (!read_output) {
      out_->child->close_output();
      output_closed_ = true;
      return;
    }
    reader_ = std::thread([out = out_] {
      char buf[4096];
      for (;;) {
        auto got = out->child->read(buf, sizeof buf);
        if (!got || *got == 0) break;
        std::lock_guard<std::mutex> hold(out->lock);
        out->text.append(buf, *got);
        out->changed.notify_all();
      }
      out->child->close_output();
      std::lock_guard<std::mutex> hold(out->lock);
      out->closed = true;
      out->changed.notify_all();
    });
  }

  ~RunnerProcess() {
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
      WaitForSingleObject(process_, 5000);
    }
    close_input();
    if (reader_.joinable()) {
      // A program the runner started may still hold the output pipe: the
      // reader then never sees its end, and keeps its own state alive.
      if (output_ended(std::chrono::seconds(10))) reader_.join();
      else reader_.detach();
    }
    if (process_) CloseHandle(process_);
  }

  bool started() const { return started_; }
  // Why the start failed ("cannot start PROGRAM: the system's text"); empty
  // when it started.
  const std::string& start_error() const { return start_error_; }
  DWORD pid() const { return pid_; }

  // Ends the runner as a kill would: no clean-up of its own runs.
  void kill() {
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    if (process_) WaitForSingleObject(process_, 5000);
  }

  void write_line(const std::string& line) {
    if (in_) (void)in_->write_all(line + "\n");
  }

  void close_input() { in_.reset(); }

  // The next whole output line, or none when the output ended or the time
  // ran out.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> hold(out_->lock);
    out_->changed.wait_for(hold, timeout, [&] {
      return out_->text.find('\n', consumed_) != std::string::npos || out_->closed || output_closed_;
    });
    std::size_t nl = out_->text.find('\n', consumed_);
    if (nl == std::string::npos) return std::nullopt;
    std::string line = out_->text.substr(consumed_, nl - consumed_);
    consumed_ = nl + 1;
    return line;
  }

  // Whether every holder of the output pipe's write end has closed it.
  bool output_ended(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(out_->lock);
    return out_->changed.wait_for(hold, timeout, [&] { return out_->closed || output_closed_; });
  }

  // Every remaining line until the output ends (the process has exited).
  // The default bounds are what a run of a few steps may take on a loaded
  // two-core machine, where each cmd.exe start costs seconds.
  std::vector<std::string> read_rest(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    std::vector<std::string> lines;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
               until - std::chrono::steady_clock::now()))) {
      lines.push_back(*line);
    }
    return lines;
  }

  // The exit code, or -1 when the process has not ended within the time.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    if (!process_ ||
        WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
      return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }

 private:
  // What the reader thread shares with the test, owned by both.
  struct Output {
    std::unique_ptr<kolvane::proc::ChildProcess> child;
    std::mutex lock;
    std::condition_variable changed;
    std::string text;
    bool closed = false;
  };

  bool started_ = false;
  std::string start_error_;
  DWORD pid_ = 0;
  std::shared_ptr<Output> out_ = std::make_shared<Output>();
  std::unique_ptr<kolvane::proc::ChildInput> in_;
  HANDLE process_ = nullptr;
  std::thread reader_;
  std::size_t consumed_ = 0;
  bool output_closed_ = false;  // never read, or not started
};

// An output line with every "ms" member removed (they vary run to run);
// lines that are not JSON come back unchanged.
inline std::string strip_ms(const std::string& line) {
  auto v = nlohmann::ordered_json::parse(line, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return line;
  v.erase("ms");
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

inline std::vector<std::string> strip_ms(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(strip_ms(l));
  return out;
}

// Runs the runner to its end; answers the output lines (ms stripped) and
// the exit code. The input stays open until then unless asked otherwise
// (with "--events" its end stops a run).
struct Finished {
  std::vector<std::string> lines;
  int code;
};

inline Finished run_to_end(const std::vector<std::string>& args, bool close_input = false) {
  RunnerProcess p(args);
  if (close_input) p.close_input();
  Finished f;
  f.lines = strip_ms(p.read_rest());
  f.code = p.wait();
  return f;
}

}  // namespace kolvane::e2e
