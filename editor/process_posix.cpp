// The native form of the editor's child processes, so that the back end's
// jobs run in the native tests with a stand-in runner script.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <thread>
#include <cstring>

#include "core/os/env.h"
#include "editor/process.h"

// Starts programs with posix_spawn and wraps what comes back. start_child makes the pipes, spawn
// ties the child's standard streams to them or to /dev/null, and the parent's ends move into
// PosixChild and PosixInput, which close them when they go. Pipe ends live in Fd objects, so an
// early return closes them too. A started process must be reaped once: wait() does it, or a
// detached thread does it for a child that nobody waited for.
extern char** environ;

namespace kolvane::editor {
namespace {

std::string errno_text(int e) { return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"; }

// The one owner of a descriptor, with -1 for none. A move leaves -1 behind, so the number is
// closed once; a second close could hit another file that got the same number meanwhile.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class PosixInput final : public ChildInput {
 public:
  explicit PosixInput(Fd fd) : fd_(std::move(fd)) {}
  // write may take only part of the bytes, so the rest is offered again: when 4 of 10 are taken,
  // the next call starts at the fifth. A signal that interrupts the call (EINTR) is no failure.
  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno_text(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  Fd fd_;
};

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, Fd out) : pid_(pid), out_(std::move(out)) {}
  ~PosixChild() override {
    // released, not ended: reap it when it ends so that no zombie stays
    if (!waited_) std::thread([pid = pid_] { waitpid(pid, nullptr, 0); }).detach();
  }
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(out_.get(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
  }
  void close_output() override { out_.reset(); }
  // An exit code comes back as it is and a death by signal as the negative signal number: exit 7
  // gives 7, signal 9 gives -9.
  Result<std::int32_t> wait() override {
    int status = 0;
    for (;;) {
      if (waitpid(pid_, &status, 0) >= 0) break;
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    // Set only after the child is reaped. The destructor then starts no second waitpid, which
    // could meet a reused process id.
    waited_ = true;
    if (WIFEXITED(status)) return static_cast<std::int32_t>(WEXITSTATUS(status));
    return static_cast<std::int32_t>(-WTERMSIG(status));
  }

 private:
  pid_t pid_;
  Fd out_;
  bool waited_ = false;
};

Result<std::pair<Fd, Fd>> make_pipe() {
  int fds[2];
  // Close-on-exec keeps both ends out of every child, except for the copies that spawn makes on
  // purpose.
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(errno_text(errno));
  return std::pair<Fd, Fd>{Fd(fds[0]), Fd(fds[1])};
}

Result<pid_t> spawn(const std::string& exe, const std::vector<std::string>& args, int in, int out, bool search) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int null_in = in < 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
  int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The copies made by dup2 do not carry the close-on-exec flag, so 0, 1 and 2 stay open in the
  // child while the originals close at its start.
  posix_spawn_file_actions_adddup2(&fa, in >= 0 ? in : null_in, 0);
  posix_spawn_file_actions_adddup2(&fa, out >= 0 ? out : null_out, 1);
  posix_spawn_file_actions_adddup2(&fa, null_out, 2);
  // The pointers borrow from `exe` and `args`, which outlive the call; the null entry marks the
  // end of the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = search ? posix_spawnp(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ)
                  : posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (null_in >= 0) ::close(null_in);
  ::close(null_out);
  // posix_spawn returns its error number instead of setting errno, hence `rc` in the text.
  if (rc != 0) return fail(errno_text(rc));
  return pid;
}

}  // namespace

Result<StartedChild> start_child(const std::string& exe, const std::vector<std::string>& args, bool input_pipe) {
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
  // The child gets the read end of `in` and the write end of `out`. Our own copies must close
  // afterwards: with a write end still open here, read() would never see the end of the output.
  auto pid = spawn(exe, args, in ? in->first.get() : -1, out->second.get(), false);
  if (!pid) return pid.take_error();
  StartedChild started;
  started.process = std::make_unique<PosixChild>(*pid, std::move(out->first));
  if (in) started.input = std::make_unique<PosixInput>(std::move(in->second));
  return started;  // the child's ends close here
}

Status start_program(const std::string& program, const std::vector<std::string>& args) {
  auto pid = spawn(program, args, -1, -1, true);
  if (!pid) return pid.take_error();
  // Nobody waits for this program, so a thread reaps it when it ends.
  std::thread([p = *pid] { waitpid(p, nullptr, 0); }).detach();
  return {};
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

std::string own_executable_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminating zero, so the length it returns bounds the string.
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string temp_folder() { return system_temp_dir(); }

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

}  // namespace kolvane::editor
