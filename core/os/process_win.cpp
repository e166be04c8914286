// Starting processes on Windows. Each child inherits exactly the handles
// meant for it; a waited command runs in a job object so that a stop or a
// time-out ends whatever it started as well.
#include <windows.h>

#include <thread>
#include <vector>

#include "core/os/error.h"
#include "core/os/handles_win.h"
#include "core/os/process.h"
#include "core/os/text.h"

namespace kolvane::proc {
namespace {

using Handle = UniqueHandle;

Error last_error() { return Error{last_os_error_text()}; }

// The body of a reader thread: the pipe to its end, then closed. A read
// error ends the reading with what was read so far.
void drain_pipe(HANDLE raw, std::shared_ptr<PipeBuffer> buf) {
  Handle pipe(raw);
  char chunk[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(pipe.get(), chunk, sizeof chunk, &n, nullptr) || n == 0) break;
    std::lock_guard<std::mutex> g(buf->lock);
    buf->bytes.append(chunk, n);
  }
  pipe.reset();
  std::lock_guard<std::mutex> g(buf->lock);
  buf->done = true;
}

class WinChild : public Child {
 public:
  WinChild(Handle process, Handle job) : process_(std::move(process)), job_(std::move(job)) {}

  Result<std::optional<std::int32_t>> poll() override {
    DWORD w = WaitForSingleObject(process_.get(), 0);
    if (w == WAIT_TIMEOUT) return std::optional<std::int32_t>{};
    if (w != WAIT_OBJECT_0) return last_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return last_error();
    return std::optional<std::int32_t>{static_cast<std::int32_t>(code)};
  }

  void terminate() override {
    if (job_) TerminateJobObject(job_.get(), 1);
    TerminateProcess(process_.get(), 1);
  }

 private:
  Handle process_;
  Handle job_;
};

// The null device, inheritable, for the standard handles a child must not
// share with the runner.
Handle open_null_with(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                            0, nullptr));
}

Handle open_null(bool write) { return open_null_with(write ? GENERIC_WRITE : GENERIC_READ); }

// One null device for reading and writing, for a program that outlives us.
Handle open_null_both() { return open_null_with(GENERIC_READ | GENERIC_WRITE); }

// A pipe whose write end alone is inheritable.
Status make_pipe(Handle& read, Handle& write) {
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, nullptr, 0)) return last_error();
  read = Handle(r);
  write = Handle(w);
  if (!SetHandleInformation(w, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return last_error();
  return {};
}

class AttributeList {
 public:
  Status init(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return last_error();
    ready_ = true;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr))
      return last_error();
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
  }
  ~AttributeList() {
    if (ready_) DeleteProcThreadAttributeList(get());
  }

 private:
  std::vector<char> buf_;
  bool ready_ = false;
};

}  // namespace

Result<Started> start_shell(std::string_view command_line, std::string_view, const std::string& cwd,
                            bool show, bool wait) {
  std::wstring line = widen(command_line);
  std::wstring dir = widen(cwd);
  bool capture = wait && !show;

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  Handle in, out_r, out_w, err_r, err_w, null_out;
  std::vector<HANDLE> inherit;
  // A visible console keeps its own input and output; a hidden command gets
  // the null device for input and for whatever is not captured, so it never
  // writes into the runner's own output (the event pipe of the editor).
  if (!show) {
    in = open_null(false);
    if (!in) return last_error();
    if (capture) {
      if (auto st = make_pipe(out_r, out_w); !st) return st.take_error();
      if (auto st = make_pipe(err_r, err_w); !st) return st.take_error();
      si.StartupInfo.hStdOutput = out_w.get();
      si.StartupInfo.hStdError = err_w.get();
      inherit = {in.get(), out_w.get(), err_w.get()};
    } else {
      null_out = open_null(true);
      if (!null_out) return last_error();
      si.StartupInfo.hStdOutput = si.StartupInfo.hStdError = null_out.get();
      inherit = {in.get(), null_out.get()};
    }
    si.StartupInfo.hStdInput = in.get();
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  }

  AttributeList attrs;
  DWORD flags = show ? CREATE_NEW_CONSOLE : CREATE_NO_WINDOW;
  if (!inherit.empty()) {
    if (auto st = attrs.init(inherit); !st) return st.take_error();
    si.lpAttributeList = attrs.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  // Held until it is in its job, so that nothing it starts escapes the job.
  if (wait) flags |= CREATE_SUSPENDED;

  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit.empty() ? FALSE : TRUE,
                      flags, nullptr, dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi))
    return last_error();
  Handle process(pi.hProcess), thread(pi.hThread);
  // The child holds its own copies now; ours would keep the pipes open.
  out_w.reset();
  err_w.reset();

  Started started;
  if (!wait) return started;

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
  ResumeThread(thread.get());

  if (capture) {
    started.out = std::make_shared<PipeBuffer>();
    started.err = std::make_shared<PipeBuffer>();
    std::thread(drain_pipe, out_r.release(), started.out).detach();
    std::thread(drain_pipe, err_r.release(), started.err).detach();
  }
  started.child = std::make_unique<WinChild>(std::move(process), std::move(job));
  return started;
}

Status start_detached(const std::string& exe, const std::vector<std::string>& args) {
  Handle nul = open_null_both();
  if (!nul) return last_error();

  // Only the null device is inherited: a browser that outlives the run must
  // not hold the runner's pipes, or the editor never sees the run end.
  std::vector<HANDLE> inherit = {nul.get()};
  AttributeList attrs;
  if (auto st = attrs.init(inherit); !st) return st.take_error();

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul.get();
  si.StartupInfo.hStdOutput = nul.get();
  si.StartupInfo.hStdError = nul.get();
  si.lpAttributeList = attrs.get();

  std::wstring wexe = widen(exe);
  std::wstring cmd = widen(windows_command_line(exe, args));
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(wexe.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi))
    return last_error();
  // Neither waited for nor ended here: the browser runs on after us.
  Handle process(pi.hProcess), thread(pi.hThread);
  return {};
}

}  // namespace kolvane::proc
