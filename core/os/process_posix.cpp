// Starting processes natively. The stand-in for the shells: the command
// runs under /bin/sh in a process group of its own, which a stop or a
// time-out ends as a whole; the Windows command line and `show` have no
// meaning here. The piped children let the editor's jobs run in the native
// tests with a stand-in runner script.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/os/error.h"
#include "core/os/owner.h"
#include "core/os/process.h"

extern char** environ;

namespace kolvane::proc {
namespace {

void close_fd(int fd) { ::close(fd); }
using Fd = Owner<OwnerTraits<int, -1, close_fd>>;

// The body of a reader thread: the pipe to its end. The read end stays open
// while `pipe` lives, so that the pipe can still be asked what it holds.
void drain_pipe(std::shared_ptr<const Fd> pipe, std::shared_ptr<PipeBuffer> buf) {
  int fd = pipe->get();
  if (int ms = g_test_read_delay_ms.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  char chunk[8192];
  for (;;) {
    // The read blocks outside the lock, so a caller can look at the bytes gathered so far while
    // the command is silent.
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> g(buf->lock);
    buf->bytes.append(chunk, static_cast<std::size_t>(n));
  }
  std::lock_guard<std::mutex> g(buf->lock);
  buf->done = true;
}

// Starts the reader thread of a pipe's read end, which it owns from here.
std::shared_ptr<PipeBuffer> read_pipe(int fd) {
  // The reader thread and the buffer's `unread` callback share the pipe, so the descriptor closes
  // only when the thread has finished and the buffer is gone.
  auto pipe = std::make_shared<const Fd>(fd);
  auto buf = std::make_shared<PipeBuffer>();
  buf->unread = [pipe] {
    int n = 0;
    return ::ioctl(pipe->get(), FIONREAD, &n) == 0 && n > 0;
  };
  std::thread(drain_pipe, pipe, buf).detach();
  return buf;
}

class PosixChild : public Child {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  // This wait blocks until the shell ends, so a command that may still be running needs
  // terminate() first.
  ~PosixChild() override {
    // A terminated child is reaped here so that it does not linger.
    if (!reaped_) {
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }

  Result<std::optional<std::int32_t>> poll() override {
    int status = 0;
    // WNOHANG gives 0 at once while the command runs. Once an exit code has been handed out the
    // process is gone, and a further call gets an error from waitpid.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r < 0) return Error{os_error_text(errno)};
    if (r == 0) return std::optional<std::int32_t>{};
    reaped_ = true;
    // A death by signal is reported as shells do it, as 128 plus the signal number: SIGKILL, which
    // is 9, gives 137, while a plain exit 3 gives 3.
    std::int32_t code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return std::optional<std::int32_t>{code};
  }

  // The negative id addresses the whole process group, which start_shell made with the shell's pid
  // as its id. The shell itself is still to be reaped by poll or the destructor.
  void terminate() override { ::kill(-pid_, SIGKILL); }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// Frees the action list on each way out of the function that builds it, early error returns
// included.
struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct Attrs {
  posix_spawnattr_t a;
  Attrs() { posix_spawnattr_init(&a); }
  ~Attrs() { posix_spawnattr_destroy(&a); }
};


class PipeInput final : public ChildInput {
 public:
  explicit PipeInput(Fd fd) : fd_(std::move(fd)) {}
  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      // A pipe may take only part of the bytes, so the rest is offered again until none is left.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  Fd fd_;
};

// wait() collects the child and sets `waited_`; without that the destructor leaves the collecting
// to a detached thread, so that destroying the object does not block.
class PipedChild final : public ChildProcess {
 public:
  PipedChild(pid_t pid, Fd out) : pid_(pid), out_(std::move(out)) {}
  ~PipedChild() override {
    // released, not ended: reap it when it ends so that no zombie stays
    if (!waited_) std::thread([pid = pid_] { waitpid(pid, nullptr, 0); }).detach();
  }
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(out_.get(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
  }
  void close_output() override { out_.reset(); }
  Result<std::int32_t> wait() override {
    int status = 0;
    for (;;) {
      if (waitpid(pid_, &status, 0) >= 0) break;
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    waited_ = true;
    if (WIFEXITED(status)) return static_cast<std::int32_t>(WEXITSTATUS(status));
    // A signal gives a negative number here, unlike in PosixChild: SIGKILL gives -9, which no
    // plain exit status (0 to 255) can equal.
    return static_cast<std::int32_t>(-WTERMSIG(status));
  }
  std::uint32_t id() const override { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_;
  Fd out_;
  bool waited_ = false;
};

// Gives the read end first and the write end second. Both are close-on-exec, so a spawned child
// keeps just the copies that adddup2 makes on its standard descriptors; a duplicate does not carry
// the flag.
Result<std::pair<Fd, Fd>> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return std::pair<Fd, Fd>{Fd(fds[0]), Fd(fds[1])};
}

// The argument vector of `exe` and `args`, for posix_spawn; it points into
// the strings, which must outlive it.
std::vector<char*> spawn_argv(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Starts `exe` with `in` and `out` (the null device for -1) and the null
// device for the error output.
Result<pid_t> spawn(const std::string& exe, const std::vector<std::string>& args, int in, int out,
                    bool search) {
  FileActions fa;
  Fd null_in(in < 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1);
  Fd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  posix_spawn_file_actions_adddup2(&fa.fa, in >= 0 ? in : null_in.get(), 0);
  posix_spawn_file_actions_adddup2(&fa.fa, out >= 0 ? out : null_out.get(), 1);
  posix_spawn_file_actions_adddup2(&fa.fa, null_out.get(), 2);
  std::vector<char*> argv = spawn_argv(exe, args);
  pid_t pid = 0;
  int rc = search ? posix_spawnp(&pid, exe.c_str(), &fa.fa, nullptr, argv.data(), environ)
                  : posix_spawn(&pid, exe.c_str(), &fa.fa, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself and need not set errno, so the text is made from
  // `rc`.
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

}  // namespace

Result<Started> start_shell(std::string_view, std::string_view command, const std::string& cwd,
                            bool, bool wait) {
  // The -1 values let the clean-up tell which pipes were made: when the second pipe2 fails, both
  // ends of `out` are closed and `err` is still -1.
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (wait && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) {
    int code = errno;
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    return Error{os_error_text(code)};
  }
  FileActions fa;
  posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
  if (wait) {
    posix_spawn_file_actions_adddup2(&fa.fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa.fa, err[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa.fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa.fa, 2, "/dev/null", O_WRONLY, 0);
  }
  // The change of folder happens in the child, so our own working folder stays as it is; a folder
  // that cannot be entered makes the spawn fail.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa.fa, cwd.c_str());
  Attrs attrs;
  posix_spawnattr_setflags(&attrs.a, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid, the id that PosixChild::terminate
  // signals.
  posix_spawnattr_setpgroup(&attrs.a, 0);

  std::string cmd(command);
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, cmd.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &fa.fa, &attrs.a, argv, environ);
  // Our copies of the write ends must go: while one is open, the reader threads would not see the
  // end of the pipes.
  if (wait) {
    ::close(out[1]);
    ::close(err[1]);
  }
  if (rc != 0) {
    if (wait) {
      ::close(out[0]);
      ::close(err[0]);
    }
    return Error{os_error_text(rc)};
  }

  Started started;
  // Without a Child to reap the process a detached thread does it, and the caller gets a Started
  // with nothing in it.
  if (!wait) {
    std::thread([pid] {
      int status;
      ::waitpid(pid, &status, 0);
    }).detach();
    return started;
  }
  started.out = read_pipe(out[0]);
  started.err = read_pipe(err[0]);
  started.child = std::make_unique<PosixChild>(pid);
  return started;
}

Status start_detached(const std::string& exe, const std::vector<std::string>& args) {
  FileActions fa;
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&fa.fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Closes everything from 3 up in the child, also descriptors that were opened without
  // close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&fa.fa, 3);
  std::vector<char*> argv = spawn_argv(exe, args);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa.fa, nullptr, argv.data(), environ);
  if (rc != 0) return fail(os_error_text(rc));
  return {};
}

Result<StartedChild> start_child(const std::string& exe, const std::vector<std::string>& args,
                                 bool input_pipe) {
  // A write to a child that has ended must give an error, not end us.
  static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignored;
  auto out = make_pipe();
  if (!out) return out.take_error();
  std::optional<std::pair<Fd, Fd>> in;
  if (input_pipe) {
    auto p = make_pipe();
    if (!p) return p.take_error();
    in = std::move(*p);
  }
  // The child's ends stay open here until the function returns. Closing them then matters: our own
  // copy of the output's write end would keep the reader from reaching the end.
  auto pid = spawn(exe, args, in ? in->first.get() : -1, out->second.get(), false);
  if (!pid) return pid.take_error();
  StartedChild started;
  started.process = std::make_unique<PipedChild>(*pid, std::move(out->first));
  if (in) started.input = std::make_unique<PipeInput>(std::move(in->second));
  return started;  // the child's ends close here
}

namespace {

// One end of a socket pair, used in both directions. No process id is kept: the program counts as
// ended once the other end is closed, in every process that holds a copy of it.
class SocketBoundProgram final : public BoundProgram {
 public:
  explicit SocketBoundProgram(int channel) : channel_(channel) {}
  ~SocketBoundProgram() override { ::close(channel_); }
  bool wait_end(int ms) override {
    // Waiting bytes and a closed end both make the socket readable, so recv tells them apart;
    // bytes that come are thrown away. A time-out or a failed poll gives false.
    pollfd p{channel_, POLLIN, 0};
    for (;;) {
      int r = ::poll(&p, 1, ms);
      if (r <= 0) return false;
      char buf[64];
      if (::recv(channel_, buf, sizeof buf, 0) <= 0) return true;
    }
  }
  Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a write to a closed end return an error in place of a SIGPIPE, whether
      // or not start_child has run.
      ssize_t n = ::send(channel_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(os_error_text(errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::recv(channel_, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(os_error_text(errno));
      return static_cast<std::size_t>(n);
    }
  }
  // Only the writing half is shut: the program reads the end of its input, while its remaining
  // output can still be read.
  void close_input() override { ::shutdown(channel_, SHUT_WR); }

 private:
  int channel_;
};

}  // namespace

Result<std::unique_ptr<BoundProgram>> start_bound(const std::string& exe, const std::vector<std::string>& args) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return fail(os_error_text(errno));
  FileActions fa;
  // The connection is the standard input and descriptors 3 and 4.
  posix_spawn_file_actions_adddup2(&fa.fa, fds[1], 0);
  for (int fd = 1; fd < 3; ++fd) posix_spawn_file_actions_addopen(&fa.fa, fd, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa.fa, fds[1], 3);
  posix_spawn_file_actions_adddup2(&fa.fa, fds[1], 4);
  // The program must not keep a copy of our end, or it would not see the channel close when we go.
  // Descriptors 0 to 4 are replaced above; this closes the rest.
  posix_spawn_file_actions_addclosefrom_np(&fa.fa, 5);
  std::vector<char*> argv = spawn_argv(exe, args);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa.fa, nullptr, argv.data(), environ);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return fail(os_error_text(rc));
  }
  // The returned object follows the channel, not the process, so this thread collects the exit
  // status and no zombie stays.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return std::unique_ptr<BoundProgram>(std::make_unique<SocketBoundProgram>(fds[0]));
}

Status start_program(const std::string& program, const std::vector<std::string>& args) {
  auto pid = spawn(program, args, -1, -1, true);
  if (!pid) return pid.take_error();
  std::thread([p = *pid] { waitpid(p, nullptr, 0); }).detach();
  return {};
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

bool may_be_running(std::uint32_t pid, std::string_view exe_name) {
  // Signal 0 only tests whether the process exists. A refusal for lack of rights means that it
  // does, so ESRCH alone counts as gone. For kill, pid 0 would mean our own process group.
  if (pid == 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) return false;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  // The link may be unreadable, as for another user's process; the name is then unknown and the
  // answer stays "may be".
  if (ec) return true;
  return exe.filename().string() == exe_name;
}

std::string own_exe_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

}  // namespace kolvane::proc
