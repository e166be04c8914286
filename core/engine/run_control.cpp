/*
 * Lets other threads hold, step or stop the engine through shared flags. Control calls that can
 * free a held engine change their flag first and then bump the wake counter. On the engine's side,
 * pause_check reads the flags at a step boundary and sleeps on that counter until the pause is
 * cleared or a stop is seen.
 */
#include "core/engine/run_control.h"

#include <thread>

namespace kolvane {

namespace {

// How long a held engine sleeps on the counter before it looks at the stop
// flag again, with or without a wake-up.
constexpr std::chrono::milliseconds kHeldWaitSlice{50};
constexpr std::chrono::milliseconds kSleepSlice{50};

void wake(RunControl& rc) {
  rc.wake_counter.fetch_add(1);
  wake_counter_waiters(rc.wake_counter);
}

}  // namespace

RunControlPtr new_run_control() { return std::make_shared<RunControl>(); }

void request_stop(RunControl& rc) {
  rc.stop->store(true);
  wake(rc);
}

void pause_run(RunControl& rc) {
  std::lock_guard lock(rc.pause_lock);
  // A repeated pause keeps the first start time.
  if (!rc.paused) rc.paused_at = std::chrono::steady_clock::now();
  rc.paused = true;
}

void resume_run(RunControl& rc) {
  // Cleared before the hold is released; otherwise the engine could reach its next check, still
  // see the flag and pause again.
  rc.step.store(false);
  {
    std::lock_guard lock(rc.pause_lock);
    rc.paused = false;
  }
  wake(rc);
}

void request_step(RunControl& rc) {
  // Set before the release, so the freed engine is sure to find it at its next check.
  rc.step.store(true);
  {
    std::lock_guard lock(rc.pause_lock);
    rc.paused = false;
  }
  wake(rc);
}

void set_step_mode(RunControl& rc) { rc.step.store(true); }

void replace_breakpoints(RunControl& rc, const std::vector<std::string>& ids) {
  // Built outside the lock so that the engine's lookup is never held up long.
  std::unordered_set<std::string> fresh(ids.begin(), ids.end());
  std::lock_guard lock(rc.breakpoint_lock);
  // The old set ends up in fresh, which is destroyed after the lock is released.
  rc.breakpoints.swap(fresh);
}

bool is_stopped(const RunControl& rc) { return rc.stop->load(); }

StopFlag stop_flag(const RunControl& rc) { return rc.stop; }

PauseOutcome pause_check(RunControl& rc, std::string_view step_id, const EventSink& sink) {
  bool hit;
  {
    std::lock_guard lock(rc.breakpoint_lock);
    hit = rc.breakpoints.count(std::string(step_id)) != 0;
  }
  {
    std::lock_guard lock(rc.pause_lock);
    if (hit || rc.step.load()) rc.paused = true;
    if (!rc.paused) return PauseOutcome::go_on;
  }
  // No lock is held here, so the sink may itself call resume_run; the loop below then ends without
  // waiting.
  sink(ev::Paused{std::string(step_id)});
  {
    std::unique_lock lock(rc.pause_lock);
    while (rc.paused) {
      if (is_stopped(rc)) return PauseOutcome::stopped;
      // Read while paused is known to be true under the lock: a later resume must change the
      // counter from this value, so the wait cannot miss it.
      std::uint32_t seen = rc.wake_counter.load();
      lock.unlock();
      wait_on_counter(rc.wake_counter, seen, kHeldWaitSlice);
      lock.lock();
    }
  }
  // A stop may arrive along with a resume, which leaves the loop by its condition.
  if (is_stopped(rc)) return PauseOutcome::stopped;
  sink(ev::Resumed{});
  return PauseOutcome::go_on;
}

SleepOutcome sleep_interruptible(const RunControl& rc, std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return SleepOutcome::ran;
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    if (is_stopped(rc)) return SleepOutcome::stopped;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return SleepOutcome::ran;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(deadline - now, kSleepSlice));
  }
}

}  // namespace kolvane
