// The wait-on-value primitive on Linux: a private futex on the counter.
#include "core/os/wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace kolvane {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void wait_on_counter(const std::atomic<std::uint32_t>& counter, std::uint32_t seen,
                     std::chrono::milliseconds limit) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(limit.count() / 1000);
  ts.tv_nsec = static_cast<long>((limit.count() % 1000) * 1000000);
  // EAGAIN (the value already differs), EINTR and ETIMEDOUT all just return.
  syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&counter), FUTEX_WAIT_PRIVATE, seen,
          &ts, nullptr, 0);
}

void wake_counter_waiters(std::atomic<std::uint32_t>& counter) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&counter), FUTEX_WAKE_PRIVATE, INT_MAX,
          nullptr, nullptr, 0);
}

}  // namespace kolvane
