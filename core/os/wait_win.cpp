// The wait-on-value primitive on Windows: WaitOnAddress on the counter.
#include "core/os/wait.h"

#include <windows.h>

namespace kolvane {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void wait_on_counter(const std::atomic<std::uint32_t>& counter, std::uint32_t seen,
                     std::chrono::milliseconds limit) {
  // WaitOnAddress takes a non-const pointer but only reads through it.
  auto* address = const_cast<std::atomic<std::uint32_t>*>(&counter);
  // Returns at once when the counter no longer equals seen, so a change made just before the call
  // is not slept through.
  WaitOnAddress(address, &seen, sizeof seen, static_cast<DWORD>(limit.count()));
}

void wake_counter_waiters(std::atomic<std::uint32_t>& counter) { WakeByAddressAll(&counter); }

}  // namespace kolvane
