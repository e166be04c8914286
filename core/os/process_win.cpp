// Starting processes on Windows. Each child inherits exactly the handles
// meant for it and no other: every start names its child's standard handles
// in a handle list. A waited shell command runs in a job object so that a
// stop or a time-out ends whatever it started as well.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/os/error.h"
#include "core/os/handles_win.h"
#include "core/os/process.h"
#include "core/os/socket.h"
#include "core/os/start_fault_win.h"
#include "core/os/text.h"

namespace kolvane::proc {
namespace {

std::atomic<testing::StartFault> start_fault{nullptr};

using Handle = UniqueHandle;

Error last_error() { return Error{last_os_error_text()}; }

// The body of a reader thread: the pipe to its end. A read error ends the
// reading with what was read so far. The read end stays open while `pipe`
// lives, so that the pipe can still be asked what it holds.
void drain_pipe(std::shared_ptr<const Handle> pipe, std::shared_ptr<PipeBuffer> buf) {
  if (int ms = g_test_read_delay_ms.load(); ms > 0) Sleep(static_cast<DWORD>(ms));
  char chunk[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(pipe->get(), chunk, sizeof chunk, &n, nullptr) || n == 0) break;
    std::lock_guard<std::mutex> g(buf->lock);
    buf->bytes.append(chunk, n);
  }
  std::lock_guard<std::mutex> g(buf->lock);
  buf->done = true;
}

// Starts the reader thread of a pipe's read end, which it owns from here.
std::shared_ptr<PipeBuffer> read_pipe(Handle read_end) {
  auto pipe = std::make_shared<const Handle>(std::move(read_end));
  auto buf = std::make_shared<PipeBuffer>();
  buf->unread = [pipe] {
    DWORD avail = 0;
    return PeekNamedPipe(pipe->get(), nullptr, 0, nullptr, &avail, nullptr) && avail > 0;
  };
  std::thread(drain_pipe, pipe, buf).detach();
  return buf;
}

class ShellChild : public Child {
 public:
  ShellChild(Handle process, Handle job) : process_(std::move(process)), job_(std::move(job)) {}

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

// The null device, for the standard handles a child must not share with us.
Handle open_null(DWORD access) {
  return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
}

// A pipe whose both ends are not inheritable; create_process hands the
// child its end. `size` 0 is the system's own buffer size.
Status make_pipe(Handle& read, Handle& write, DWORD size = 0) {
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, nullptr, size)) return last_error();
  read = Handle(r);
  write = Handle(w);
  return {};
}

// The handles a start hands to its child, and no others: each is
// inheritable only while this lives, and the start names them in its
// handle list, so no other child started meanwhile can take them (a run, a
// recording and picks started at once never hold each other's pipes open).
class InheritOnly {
 public:
  Status init(std::initializer_list<HANDLE> handles) {
    for (HANDLE h : handles)
      if (std::find(handles_.begin(), handles_.end(), h) == handles_.end()) handles_.push_back(h);
    for (HANDLE h : handles_) {
      if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return last_error();
      ++inheritable_;
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf_.resize(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) return last_error();
    ready_ = true;
    if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return last_error();
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
  }
  ~InheritOnly() {
    if (ready_) DeleteProcThreadAttributeList(list());
    for (std::size_t i = 0; i < inheritable_; ++i)
      SetHandleInformation(handles_[i], HANDLE_FLAG_INHERIT, 0);
  }

 private:
  std::vector<HANDLE> handles_;
  std::size_t inheritable_ = 0;
  std::vector<char> buf_;
  bool ready_ = false;
};

// The C runtime's block of inherited descriptors (STARTUPINFO's
// lpReserved2): a 32-bit count, a flag byte per descriptor, then a HANDLE
// per descriptor, packed. Descriptors 0-2 are the standard handles, the
// rest pipes.
std::vector<BYTE> crt_fd_block(std::initializer_list<HANDLE> fds) {
  constexpr BYTE kOpen = 0x01, kPipe = 0x08, kDevice = 0x40;
  const auto n = static_cast<std::uint32_t>(fds.size());
  std::vector<BYTE> block(sizeof n + n + n * sizeof(HANDLE));
  std::memcpy(block.data(), &n, sizeof n);
  std::size_t i = 0;
  for (HANDLE h : fds) {
    block[sizeof n + i] = h == INVALID_HANDLE_VALUE ? 0 : i < 3 ? BYTE(kOpen | kDevice) : BYTE(kOpen | kPipe);
    std::memcpy(block.data() + sizeof n + n + i * sizeof(HANDLE), &h, sizeof h);
    ++i;
  }
  return block;
}

// The file a start runs: `exe`, or else the command line's first word as
// the system's search finds it (with ".exe" added to a name without an
// extension, then as it is). Empty when none is found.
std::wstring program_file(const wchar_t* exe, const std::wstring& cmd) {
  if (exe) return exe;
  std::size_t at = cmd.find_first_not_of(L" \t");
  if (at == std::wstring::npos) return {};
  std::wstring name;
  if (cmd[at] == L'"') {
    std::size_t end = cmd.find(L'"', at + 1);
    name = cmd.substr(at + 1, end == std::wstring::npos ? std::wstring::npos : end - at - 1);
  } else {
    std::size_t end = cmd.find_first_of(L" \t", at);
    name = cmd.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
  }
  if (name.empty()) return {};
  std::wstring found(32768, L'\0');
  for (const wchar_t* extension : {L".exe", static_cast<const wchar_t*>(nullptr)}) {
    DWORD n = SearchPathW(nullptr, name.c_str(), extension, static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (n > 0 && n < found.size()) return found.substr(0, n);
  }
  return {};
}

// Whether the file is a program of the host system, not of Windows: an ELF
// executable or a script that starts with "#!". Windows runs neither. Wine
// hands them to the host, and its CreateProcessW then succeeds without
// making a Windows process and without filling in the process information:
// the handles there are whatever lay on the stack, as a rule the values of
// an earlier start, which by then name other objects of ours (a socket that
// another thread waits on, say). It even resumes that "thread" unless the
// start is a suspended one.
bool is_host_program(const std::wstring& file) {
  if (file.empty()) return false;
  Handle f(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return false;
  char head[4] = {};
  DWORD got = 0;
  if (!ReadFile(f.get(), head, sizeof head, &got, nullptr)) return false;
  return (got >= 2 && head[0] == '#' && head[1] == '!') || (got == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0);
}

// CreateProcessW, whose `pi` holds handles only of a process it made: none,
// and no ids, for a program of the host system, which is started suspended
// so that no handle of ours is resumed in its name (the host program runs
// all the same).
bool start_process(const wchar_t* exe, std::wstring& cmd, const std::string& cwd, BOOL inherit, DWORD flags,
                   STARTUPINFOW* si, PROCESS_INFORMATION& pi) {
  const bool host = is_host_program(program_file(exe, cmd));
  if (host) flags |= CREATE_SUSPENDED;
  std::wstring dir = widen(cwd);
  // Under Wine a new process now and then dies while it is being set up,
  // before any of its own code has run (about one start in several
  // thousand, where the random address layout has taken the fixed address
  // of its shared user data), and the start fails with ERROR_INTERNAL_ERROR;
  // the same start made again succeeds. Nothing of the program ran, so it
  // is started again, a bounded number of times.
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    testing::StartFault fault = start_fault.load();
    if (DWORD error = fault ? fault() : 0) {
      SetLastError(error);
    } else if (CreateProcessW(exe, cmd.data(), nullptr, nullptr, inherit, flags, nullptr,
                              dir.empty() ? nullptr : dir.c_str(), si, &pi)) {
      break;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kTries) return false;
  }
  if (host) pi = PROCESS_INFORMATION{};
  return true;
}

// Starts the command line (with `exe` as the program unless null) with
// exactly these three standard handles, and the pipes `fd3` and `fd4` as
// the C runtime's descriptors 3 and 4 when given, and no other handle of
// ours.
Result<PROCESS_INFORMATION> create_process(const wchar_t* exe, std::wstring& cmd,
                                           const std::string& cwd, DWORD flags, HANDLE in,
                                           HANDLE out, HANDLE err, HANDLE fd3 = nullptr,
                                           HANDLE fd4 = nullptr) {
  InheritOnly inherit;
  if (auto st = fd3 ? inherit.init({in, out, err, fd3, fd4}) : inherit.init({in, out, err}); !st)
    return st.take_error();
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  std::vector<BYTE> fds;
  if (fd3) {
    fds = crt_fd_block({in, out, err, fd3, fd4});
    si.StartupInfo.cbReserved2 = static_cast<WORD>(fds.size());
    si.StartupInfo.lpReserved2 = fds.data();
  }
  si.lpAttributeList = inherit.list();
  PROCESS_INFORMATION pi{};
  if (!start_process(exe, cmd, cwd, TRUE, flags | EXTENDED_STARTUPINFO_PRESENT, &si.StartupInfo, pi))
    return last_error();
  return pi;
}

class PipeInput final : public ChildInput {
 public:
  explicit PipeInput(Handle h) : h_(std::move(h)) {}
  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD n = 0;
      if (!WriteFile(h_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr))
        return last_error();
      bytes.remove_prefix(n);
    }
    return {};
  }

 private:
  Handle h_;
};

class PipedChild final : public ChildProcess {
 public:
  PipedChild(Handle process, Handle out) : process_(std::move(process)), out_(std::move(out)) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (!out_) return std::size_t{0};
    DWORD n = 0;
    if (!ReadFile(out_.get(), buffer, static_cast<DWORD>(size), &n, nullptr)) {
      DWORD e = GetLastError();
      if (e == ERROR_BROKEN_PIPE) return std::size_t{0};
      return fail(os_error_text(e));
    }
    return static_cast<std::size_t>(n);
  }
  void close_output() override { out_.reset(); }
  Result<std::int32_t> wait() override {
    if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) return last_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return last_error();
    return static_cast<std::int32_t>(code);
  }
  std::uint32_t id() const override { return GetProcessId(process_.get()); }

 private:
  Handle process_;
  Handle out_;
};

// A job whose processes end when its last handle, ours, closes: however
// this process ends (killed too), they go with it. With `silent_breakaway`
// only the processes assigned to it belong to it, not what they start.
Handle kill_on_close_job(bool silent_breakaway) {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | (silent_breakaway ? JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK : 0);
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    job.reset();
  return job;
}

// The job of the runner children: a run, a recording or a pick must never
// outlive the editor, while the programs a script starts are the user's and
// stay.
HANDLE children_job() {
  static Handle job = kill_on_close_job(true);
  return job.get();
}

// The two ends of a loopback TCP connection; sockets rather than a pipe,
// because Wine hands a socket, and no pipe, to a Linux program as its
// standard input.
Status socket_pair(SocketHandle& ours, SocketHandle& theirs) {
  detail::start_sockets();
  auto open = [](DWORD flags) {
    return SocketHandle(static_cast<std::intptr_t>(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, flags)));
  };
  SocketHandle listener = open(WSA_FLAG_NO_HANDLE_INHERIT);
  if (!listener) return Error{os_error_text(static_cast<std::uint32_t>(WSAGetLastError()))};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  SOCKET l = static_cast<SOCKET>(listener.get());
  if (bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(l, 1) != 0 ||
      getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return Error{os_error_text(static_cast<std::uint32_t>(WSAGetLastError()))};
  theirs = open(WSA_FLAG_NO_HANDLE_INHERIT);
  if (!theirs || connect(static_cast<SOCKET>(theirs.get()), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Error{os_error_text(static_cast<std::uint32_t>(WSAGetLastError()))};
  ours = SocketHandle(static_cast<std::intptr_t>(accept(l, nullptr, nullptr)));
  if (!ours) return Error{os_error_text(static_cast<std::uint32_t>(WSAGetLastError()))};
  // Only the connection's own end may count: a stranger could reach the port too.
  sockaddr_in peer{}, mine{};
  int plen = sizeof peer, mlen = sizeof mine;
  if (getpeername(static_cast<SOCKET>(ours.get()), reinterpret_cast<sockaddr*>(&peer), &plen) != 0 ||
      getsockname(static_cast<SOCKET>(theirs.get()), reinterpret_cast<sockaddr*>(&mine), &mlen) != 0 ||
      peer.sin_port != mine.sin_port)
    return fail("the lifeline connection was taken by another program");
  // Each end sends at once: the browser writes a DevTools message and its
  // NUL apart, and with Nagle's rule the NUL would wait for the
  // acknowledgement of the message, which loopback delays by some 40 ms, on
  // every answer.
  BOOL on = TRUE;
  for (SOCKET s : {static_cast<SOCKET>(ours.get()), static_cast<SOCKET>(theirs.get())})
    (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return {};
}

class JobBoundProgram final : public BoundProgram {
 public:
  JobBoundProgram(Handle job, Handle process, SocketHandle lifeline, Handle to_child, Handle from_child)
      : job_(std::move(job)),
        process_(std::move(process)),
        lifeline_(std::move(lifeline)),
        to_child_(std::move(to_child)),
        from_child_(std::move(from_child)) {}

  bool wait_end(int ms) override {
    if (process_) return WaitForSingleObject(process_.get(), static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
    // No process to wait for: its end of the connection closes when it
    // ends. The connection is the channel then, so this is only asked once
    // the channel is done with.
    SOCKET s = static_cast<SOCKET>(lifeline_.get());
    auto until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    for (;;) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      ULONGLONG now = GetTickCount64();
      ULONGLONG left = now < until ? until - now : 0;
      timeval tv{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
      int r = select(0, &readable, nullptr, nullptr, &tv);
      if (r <= 0) return false;
      char buf[64];
      int got = recv(s, buf, sizeof buf, 0);
      if (got <= 0) return true;
    }
  }

  Status write(std::string_view bytes) override {
    if (!process_) {
      while (!bytes.empty()) {
        int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 20));
        int n = send(static_cast<SOCKET>(lifeline_.get()), bytes.data(), chunk, 0);
        if (n == SOCKET_ERROR) return Error{os_error_text(static_cast<std::uint32_t>(WSAGetLastError()))};
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return {};
    }
    HANDLE pipe = nullptr;
    {
      std::lock_guard<std::mutex> hold(input_lock_);
      if (input_closed_) return Error{os_error_text(ERROR_BROKEN_PIPE)};
      ++writers_;
      pipe = to_child_.get();
    }
    Status written;
    while (!bytes.empty()) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      DWORD n = 0;
      if (!WriteFile(pipe, bytes.data(), chunk, &n, nullptr)) {
        written = last_error();
        break;
      }
      bytes.remove_prefix(n);
    }
    std::lock_guard<std::mutex> hold(input_lock_);
    if (--writers_ == 0 && input_closed_) to_child_.reset();
    return written;
  }

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    int want = static_cast<int>(std::min<std::size_t>(size, 1u << 20));
    if (process_) {
      DWORD n = 0;
      if (!ReadFile(from_child_.get(), buffer, static_cast<DWORD>(want), &n, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
        return last_error();
      }
      return static_cast<std::size_t>(n);
    }
    int n = recv(static_cast<SOCKET>(lifeline_.get()), buffer, want, 0);
    if (n == SOCKET_ERROR) return Error{os_error_text(static_cast<std::uint32_t>(WSAGetLastError()))};
    return static_cast<std::size_t>(n);
  }

  std::uint32_t process_id() const override { return process_ ? GetProcessId(process_.get()) : 0; }

  // A write may be under way on another thread (a run's events going to
  // the page as the window closes). Its handle is closed only once no write
  // holds it, so that no write goes to a handle value the system has given
  // to something else meanwhile; until then the program sees its input go
  // on, and a write that starts after this fails.
  void close_input() override {
    if (process_) {
      std::lock_guard<std::mutex> hold(input_lock_);
      input_closed_ = true;
      if (writers_ == 0) to_child_.reset();
    } else {
      shutdown(static_cast<SOCKET>(lifeline_.get()), SD_SEND);
    }
  }

 private:
  Handle job_;
  Handle process_;
  SocketHandle lifeline_;
  std::mutex input_lock_;
  bool input_closed_ = false;
  int writers_ = 0;  // writes that hold to_child_'s handle now
  Handle to_child_;
  Handle from_child_;
};

}  // namespace

Result<Started> start_shell(std::string_view command_line, std::string_view, const std::string& cwd,
                            bool show, bool wait) {
  std::wstring line = widen(command_line);
  bool capture = wait && !show;
  DWORD flags = show ? CREATE_NEW_CONSOLE : CREATE_NO_WINDOW;
  // Held until it is in its job, so that nothing it starts escapes the job.
  if (wait) flags |= CREATE_SUSPENDED;

  PROCESS_INFORMATION pi{};
  Handle out_r, out_w, err_r, err_w;
  if (show) {
    // A visible console keeps its own input and output.
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!start_process(nullptr, line, cwd, FALSE, flags, &si, pi)) return last_error();
  } else {
    // A hidden command gets the null device for input and for whatever is
    // not captured, so it never writes into the runner's own output (the
    // event pipe of the editor).
    Handle in = open_null(GENERIC_READ);
    if (!in) return last_error();
    Handle null_out;
    if (capture) {
      if (auto st = make_pipe(out_r, out_w); !st) return st.take_error();
      if (auto st = make_pipe(err_r, err_w); !st) return st.take_error();
    } else {
      null_out = open_null(GENERIC_WRITE);
      if (!null_out) return last_error();
    }
    auto started = create_process(nullptr, line, cwd, flags, in.get(),
                                  capture ? out_w.get() : null_out.get(),
                                  capture ? err_w.get() : null_out.get());
    if (!started) return started.take_error();
    pi = *started;
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  // The child holds its own copies now; ours would keep the pipes open.
  out_w.reset();
  err_w.reset();

  Started started;
  if (!wait) return started;

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job) {
    // The job ends its processes when its last handle closes, which is ours:
    // a runner that ends in any way (killed too) takes the command tree
    // with it.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
  ResumeThread(thread.get());

  if (capture) {
    started.out = read_pipe(std::move(out_r));
    started.err = read_pipe(std::move(err_r));
  }
  started.child = std::make_unique<ShellChild>(std::move(process), std::move(job));
  return started;
}

Status start_detached(const std::string& exe, const std::vector<std::string>& args) {
  return start_detached_line(exe, windows_command_line(exe, args), "");
}

Status start_detached_line(const std::string& exe, const std::string& command_line,
                           const std::string& cwd) {
  // Only the null device is inherited: a program that outlives the run must
  // not hold the runner's pipes, or the editor never sees the run end.
  Handle nul = open_null(GENERIC_READ | GENERIC_WRITE);
  if (!nul) return last_error();
  std::wstring wexe = widen(exe);
  std::wstring cmd = widen(command_line);
  auto pi = create_process(wexe.c_str(), cmd, cwd, 0, nul.get(), nul.get(), nul.get());
  if (!pi) {
    auto searched = create_process(nullptr, cmd, cwd, 0, nul.get(), nul.get(), nul.get());
    if (!searched) return pi.take_error();
    pi = std::move(searched);
  }
  // Neither waited for nor ended here: the program runs on after us.
  Handle process(pi->hProcess), thread(pi->hThread);
  return {};
}

Result<StartedChild> start_child(const std::string& exe, const std::vector<std::string>& args,
                                 bool input_pipe) {
  Handle out_read, out_write, in_read, in_write;
  // A child that writes fast (a run's events) goes on while its reader is
  // busy, or has not started to read yet (the editor hides its window
  // first), for as long as a few of its writes fit; little enough that
  // what it wrote before a stop reaches the reader soon after.
  constexpr DWORD kOutputBytes = 256 * 1024;
  if (auto made = make_pipe(out_read, out_write, kOutputBytes); !made) return made.take_error();
  Handle null = open_null(GENERIC_READ | GENERIC_WRITE);
  if (!null) return last_error();
  if (input_pipe) {
    if (auto made = make_pipe(in_read, in_write); !made) return made.take_error();
  }
  std::wstring wexe = widen(exe);
  std::wstring cmd = widen(windows_command_line(exe, args));
  // Held until it is in the job, so that it cannot run a moment untied.
  auto pi = create_process(wexe.c_str(), cmd, "", CREATE_SUSPENDED, input_pipe ? in_read.get() : null.get(),
                           out_write.get(), null.get());
  if (!pi) return pi.take_error();
  Handle thread(pi->hThread);
  if (HANDLE job = children_job()) AssignProcessToJobObject(job, pi->hProcess);
  ResumeThread(thread.get());
  StartedChild started;
  started.process = std::make_unique<PipedChild>(Handle(pi->hProcess), std::move(out_read));
  if (input_pipe) started.input = std::make_unique<PipeInput>(std::move(in_write));
  return started;  // the child's ends close here
}

Result<std::unique_ptr<BoundProgram>> start_bound(const std::string& exe, const std::vector<std::string>& args) {
  SocketHandle ours, theirs;
  if (auto made = socket_pair(ours, theirs); !made) return made.take_error();
  Handle nul = open_null(GENERIC_READ | GENERIC_WRITE);
  if (!nul) return last_error();
  Handle child_reads, to_child, from_child, child_writes;
  if (auto made = make_pipe(child_reads, to_child); !made) return made.take_error();
  if (auto made = make_pipe(from_child, child_writes); !made) return made.take_error();
  std::wstring wexe = widen(exe);
  std::wstring cmd = widen(windows_command_line(exe, args));
  auto lifeline = reinterpret_cast<HANDLE>(theirs.get());
  auto pi = create_process(wexe.c_str(), cmd, "", CREATE_SUSPENDED, lifeline, nul.get(), nul.get(),
                           child_reads.get(), child_writes.get());
  if (!pi) return pi.take_error();
  // A program of the host system (under Wine, a Linux program) comes
  // without either handle, and without the pipes: the connection is its
  // channel.
  Handle process(pi->hProcess), thread(pi->hThread);
  Handle job = kill_on_close_job(false);
  if (job && process && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
  if (thread) ResumeThread(thread.get());
  // Ours only: the child holds its own ends, and a read sees its end once
  // it has gone.
  child_reads.reset();
  child_writes.reset();
  return std::unique_ptr<BoundProgram>(std::make_unique<JobBoundProgram>(
      std::move(job), std::move(process), std::move(ours), std::move(to_child), std::move(from_child)));
}

Status start_program(const std::string& program, const std::vector<std::string>& args) {
  Handle null = open_null(GENERIC_READ | GENERIC_WRITE);
  if (!null) return last_error();
  std::wstring cmd = widen(windows_command_line(program, args));
  auto pi = create_process(nullptr, cmd, "", 0, null.get(), null.get(), null.get());
  if (!pi) return pi.take_error();
  Handle process(pi->hProcess), thread(pi->hThread);
  return {};
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

bool may_be_running(std::uint32_t pid, std::string_view exe_name) {
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // denied: it runs, as whatever
  DWORD code = 0;
  if (GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE) return false;
  std::wstring buf(32768, L'\0');
  DWORD n = static_cast<DWORD>(buf.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, buf.data(), &n)) return true;
  std::string path = narrow(std::wstring_view(buf.data(), n));
  std::string_view name = path;
  if (auto cut = name.find_last_of("\\/"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (name.size() != exe_name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(exe_name[i])))
      return false;
  return true;
}

std::string own_exe_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    if (buf.size() > 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> command_line_arguments(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  UniqueLocal argv(CommandLineToArgvW(GetCommandLineW(), &n));
  if (!argv) return out;
  auto* args = static_cast<LPWSTR*>(argv.get());
  for (int i = 1; i < n; ++i) out.push_back(narrow(args[i]));
  return out;
}

namespace testing {
void set_start_fault(StartFault fault) { start_fault.store(fault); }
}  // namespace testing

}  // namespace kolvane::proc
