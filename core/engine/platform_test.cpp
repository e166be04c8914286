/*
 * Checks the time-limit arithmetic and the retry loop, the latter on the real steady clock through
 * the poll_until overload that takes no clock. The loop tests pass in lambdas that decide how an
 * attempt or a time-out ends, then judge the result together with the attempt count or the elapsed
 * time. Waits that must happen get lower bounds and early endings a wide upper bound, so a slow
 * machine does not fail them.
 */
#include "core/engine/platform.h"

#include <gtest/gtest.h>

#include <thread>

namespace kolvane {
namespace platform_tests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Timeout, SecondsText) {
  // Exact halves go to the even neighbour (1.5 gives "2", 0.5 gives "0"); one nanosecond to either
  // side of a half rounds the ordinary way.
  struct Case {
    Timeout t;
    const char* text;
  } cases[] = {
      {{10, 0}, "10"},         {{2, 500000000}, "2"}, {{3, 500000000}, "4"},
      {{0, 400000000}, "0"},   {{0, 500000000}, "0"}, {{1, 500000000}, "2"},
      {{0, 500000001}, "1"},   {{3600, 0}, "3600"},   {{0, 0}, "0"},
      {{2, 499999999}, "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeout_seconds_text(c.t), c.text) << c.t.secs << "s " << c.t.nanos << "ns";
  }
}

TEST(Timeout, FromSeconds) {
  EXPECT_EQ(Timeout::from_seconds(2.5), (Timeout{2, 500000000}));
  EXPECT_EQ(Timeout::from_seconds(0), (Timeout{0, 0}));
  EXPECT_EQ(Timeout::from_seconds(3600), (Timeout{3600, 0}));
  EXPECT_EQ(Timeout::from_seconds(0.9999999999), (Timeout{1, 0}));
  EXPECT_EQ(Timeout::from_seconds(1.25).duration(), 1250ms);
}

// With a zero limit the deadline equals the start time, so the first clock test after the attempt
// already ends the loop.
TEST(PollUntil, ZeroTimeoutMakesExactlyOneAttempt) {
  std::atomic<bool> stop{false};
  int attempts = 0;
  Result<bool> r = poll_until<bool>(
      stop, Timeout{}, [&]() -> std::optional<Result<bool>> { ++attempts; return std::nullopt; },
      [] { return Result<bool>(false); });
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_EQ(attempts, 1);
}

TEST(PollUntil, SucceedsOnALaterAttempt) {
  std::atomic<bool> stop{false};
  int attempts = 0;
  auto t0 = Clock::now();
  Status r = poll_until<void>(
      stop, Timeout{5, 0},
      [&]() -> std::optional<Status> {
        if (++attempts < 3) return std::nullopt;
        return Status{};
      },
      [] { return Status(fail("timed out")); }, 20ms);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(attempts, 3);
  // Three attempts have two sleeps of 20 ms between them.
  EXPECT_GE(Clock::now() - t0, 40ms);
}

TEST(PollUntil, HardFailureEndsAtOnce) {
  std::atomic<bool> stop{false};
  int attempts = 0;
  Status r = poll_until<void>(
      stop, Timeout{5, 0},
      [&]() -> std::optional<Status> { ++attempts; return Status(fail("cannot read window")); },
      [] { return Status(fail("timed out")); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cannot read window");
  EXPECT_EQ(attempts, 1);
}

TEST(PollUntil, TimeoutOutcome) {
  std::atomic<bool> stop{false};
  int attempts = 0;
  auto t0 = Clock::now();
  Status r = poll_until<void>(
      stop, Timeout::from_seconds(1),
      [&]() -> std::optional<Status> { ++attempts; return std::nullopt; },
      [] { return Status(fail("window x not found within 1 s")); }, 30ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "window x not found within 1 s");
  EXPECT_GE(Clock::now() - t0, 1000ms);
  EXPECT_GE(attempts, 2);
}

TEST(PollUntil, StopEndsTheWait) {
  std::atomic<bool> stop{false};
  // Written before the flag is set and read only after the join, so it needs no lock.
  Clock::time_point stopped_at;
  std::thread control([&] {
    std::this_thread::sleep_for(200ms);
    stopped_at = Clock::now();
    stop.store(true);
  });
  // With the default 150 ms interval, a stop at 200 ms is normally seen after the attempt at about
  // 300 ms.
  Status r = poll_until<void>(
      stop, Timeout{60, 0}, []() -> std::optional<Status> { return std::nullopt; },
      [] { return Status(fail("timed out")); });
  auto noticed = Clock::now();
  control.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "stopped");
  EXPECT_LT(noticed - stopped_at, 15s);  // cut short: the wait was of 60 s
}

}  // namespace
}  // namespace platform_tests
}  // namespace kolvane
