/*
 * Converts a second count to whole seconds plus nanoseconds and back to rounded text, and supplies
 * the real clock poll_until uses by default.
 */
#include "core/engine/platform.h"

#include <cmath>

namespace kolvane {

Timeout Timeout::from_seconds(double s) {
  // Written as a negation so that NaN also gives a zero limit.
  if (!(s > 0)) return {};
  double whole = std::floor(s);
  auto nanos = static_cast<std::uint64_t>(std::llround((s - whole) * 1e9));
  auto secs = static_cast<std::uint64_t>(whole);
  // Rounding can fill the second: 0.9999999999 gives 0 s and 1000000000 ns, carried to 1 s.
  if (nanos >= 1000000000u) {
    secs += 1;
    nanos -= 1000000000u;
  }
  return Timeout{secs, static_cast<std::uint32_t>(nanos)};
}

WaitClock& system_wait_clock() {
  struct SystemClock : WaitClock {
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  };
  static SystemClock clock;
  return clock;
}

std::string timeout_seconds_text(Timeout t) {
  // Exact on the integer parts, so a half is a half.
  std::uint64_t whole = t.secs;
  if (t.nanos > 500000000u || (t.nanos == 500000000u && whole % 2 == 1)) whole += 1;
  return std::to_string(whole);
}

}  // namespace kolvane
