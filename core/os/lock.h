// A lock shared by every process of the user, for work that two runs must
// not do at the same time (starting the same browser). It is held while its
// owner lives and given up when the owner ends, also when the process dies.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kolvane {

class ProcessLock {
 public:
  // Takes the lock named by `path` (a file path; on Windows the name of a
  // mutex made from it, elsewhere a lock on the file `path` itself), waiting
  // until `deadline` at most. None when it could not be taken by then.
  static std::optional<ProcessLock> acquire(const std::string& path,
                                            std::chrono::steady_clock::time_point deadline);

  ProcessLock(ProcessLock&& o) noexcept : handle_(o.handle_) { o.handle_ = -1; }
  ProcessLock& operator=(ProcessLock&&) = delete;
  ProcessLock(const ProcessLock&) = delete;
  ~ProcessLock();

 private:
  explicit ProcessLock(std::intptr_t h) : handle_(h) {}
  std::intptr_t handle_;  // a mutex HANDLE, or a descriptor; -1 when moved from
};

}  // namespace kolvane
