// Waiting on a value: the primitive under the run's pause and stop, so that
// a waiting thread sleeps in the system until another thread changes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kolvane {

// Returns when *counter differs from `seen`, when woken, or when `limit` has
// passed. Spurious returns are allowed.
void wait_on_counter(const std::atomic<std::uint32_t>& counter, std::uint32_t seen,
                     std::chrono::milliseconds limit);
void wake_counter_waiters(std::atomic<std::uint32_t>& counter);

}  // namespace kolvane
