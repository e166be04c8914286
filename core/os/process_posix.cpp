// Starting processes natively. The stand-in for the shells: the command
// runs under /bin/sh in a process group of its own, which a stop or a
// time-out ends as a whole; the Windows command line and `show` have no
// meaning here.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#include <thread>

#include "core/os/error.h"
#include "core/os/process.h"

extern char** environ;

namespace kolvane::proc {
namespace {

std::string os_error(int code) { return os_error_text(static_cast<std::uint32_t>(code)); }

void drain_pipe(int fd, std::shared_ptr<PipeBuffer> buf) {
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> g(buf->lock);
    buf->bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::lock_guard<std::mutex> g(buf->lock);
  buf->done = true;
}

class PosixChild : public Child {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    // A terminated child is reaped here so that it does not linger.
    if (!reaped_) {
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }

  Result<std::optional<std::int32_t>> poll() override {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r < 0) return Error{os_error(errno)};
    if (r == 0) return std::optional<std::int32_t>{};
    reaped_ = true;
    std::int32_t code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return std::optional<std::int32_t>{code};
  }

  void terminate() override { ::kill(-pid_, SIGKILL); }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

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

}  // namespace

Result<Started> start_shell(std::string_view, std::string_view command, const std::string& cwd,
                            bool, bool wait) {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (wait && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) {
    int code = errno;
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    return Error{os_error(code)};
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
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa.fa, cwd.c_str());
  Attrs attrs;
  posix_spawnattr_setflags(&attrs.a, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attrs.a, 0);

  std::string cmd(command);
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, cmd.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &fa.fa, &attrs.a, argv, environ);
  if (wait) {
    ::close(out[1]);
    ::close(err[1]);
  }
  if (rc != 0) {
    if (wait) {
      ::close(out[0]);
      ::close(err[0]);
    }
    return Error{os_error(rc)};
  }

  Started started;
  if (!wait) {
    std::thread([pid] {
      int status;
      ::waitpid(pid, &status, 0);
    }).detach();
    return started;
  }
  started.out = std::make_shared<PipeBuffer>();
  started.err = std::make_shared<PipeBuffer>();
  std::thread(drain_pipe, out[0], started.out).detach();
  std::thread(drain_pipe, err[0], started.err).detach();
  started.child = std::make_unique<PosixChild>(pid);
  return started;
}

Status start_detached(const std::string& exe, const std::vector<std::string>& args) {
  FileActions fa;
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&fa.fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa.fa, 3);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa.fa, nullptr, argv.data(), environ);
  if (rc != 0) return fail(os_error(rc));
  return {};
}

}  // namespace kolvane::proc
