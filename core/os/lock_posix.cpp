#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

#include "core/os/lock.h"

namespace kolvane {

std::optional<ProcessLock> ProcessLock::acquire(const std::string& path,
                                                std::chrono::steady_clock::time_point deadline) {
  // Each acquire opens the file anew: flock locks belong to the open file,
  // so two threads of one process exclude each other as well.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return ProcessLock(fd);
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(fd);
  return std::nullopt;
}

ProcessLock::~ProcessLock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

}  // namespace kolvane
