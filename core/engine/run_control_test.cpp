#include "core/engine/run_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kolvane {
namespace run_control_tests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records the kinds of events and checks that no control lock is held while
// the engine calls the sink.
struct Recorder {
  explicit Recorder(RunControl* control) : rc(control) {}
  RunControl* rc;
  std::vector<std::string> seen;
  std::function<void(const RunEvent&)> on_event;

  EventSink sink() {
    return [this](RunEvent e) {
      EXPECT_TRUE(rc->pause_lock.try_lock()) << "event emitted under the pause lock";
      rc->pause_lock.unlock();
      EXPECT_TRUE(rc->breakpoint_lock.try_lock()) << "event emitted under the breakpoint lock";
      rc->breakpoint_lock.unlock();
      if (auto* p = std::get_if<ev::Paused>(&e)) seen.push_back("paused " + p->id);
      else if (std::holds_alternative<ev::Resumed>(e)) seen.push_back("resumed");
      else seen.push_back("other");
      if (on_event) on_event(e);
    };
  }
};

TEST(RunControl, StartsClearAndStopIsSticky) {
  auto rc = new_run_control();
  EXPECT_FALSE(is_stopped(*rc));
  EXPECT_FALSE(rc->step.load());
  EXPECT_FALSE(rc->paused);
  EXPECT_TRUE(rc->breakpoints.empty());
  EXPECT_EQ(rc->wake_counter.load(), 0u);

  StopFlag flag = stop_flag(*rc);
  request_stop(*rc);
  EXPECT_TRUE(is_stopped(*rc));
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(rc->wake_counter.load(), 1u);
  resume_run(*rc);
  EXPECT_TRUE(is_stopped(*rc));
  // The flag's own handle outlives the block.
  rc.reset();
  EXPECT_TRUE(flag->load());
}

TEST(RunControl, WakeCounterWraps) {
  RunControl rc;
  rc.wake_counter.store(0xFFFFFFFFu);
  resume_run(rc);
  EXPECT_EQ(rc.wake_counter.load(), 0u);
}

TEST(RunControl, ReplaceBreakpoints) {
  RunControl rc;
  replace_breakpoints(rc, {"a", "b", "a", " c"});
  EXPECT_EQ(rc.breakpoints, (std::unordered_set<std::string>{"a", "b", " c"}));
  replace_breakpoints(rc, {"x"});
  EXPECT_EQ(rc.breakpoints, (std::unordered_set<std::string>{"x"}));
  replace_breakpoints(rc, {});
  EXPECT_TRUE(rc.breakpoints.empty());
}

TEST(RunControl, FlagOperations) {
  RunControl rc;
  request_step(rc);
  EXPECT_TRUE(rc.step.load());
  EXPECT_FALSE(rc.paused);
  resume_run(rc);  // while running: only clears the step flag
  EXPECT_FALSE(rc.step.load());
  pause_run(rc);
  EXPECT_TRUE(rc.paused);
  EXPECT_EQ(rc.wake_counter.load(), 2u);  // pause wakes nobody
  set_step_mode(rc);
  EXPECT_TRUE(rc.step.load());
}

TEST(PauseCheck, GoesOnSilentlyWithoutReason) {
  RunControl rc;
  Recorder r{&rc};
  replace_breakpoints(rc, {"other"});
  EXPECT_EQ(pause_check(rc, "s1", r.sink()), PauseOutcome::go_on);
  EXPECT_TRUE(r.seen.empty());
}

TEST(PauseCheck, BreakpointHoldsUntilResumed) {
  RunControl rc;
  Recorder r{&rc};
  replace_breakpoints(rc, {"s1"});
  std::thread control;
  r.on_event = [&](const RunEvent& e) {
    if (std::holds_alternative<ev::Paused>(e)) {
      control = std::thread([&] {
        std::this_thread::sleep_for(30ms);
        // Replacing the set while held leaves the held step held.
        replace_breakpoints(rc, {});
        std::this_thread::sleep_for(30ms);
        EXPECT_TRUE(rc.paused);
        resume_run(rc);
      });
    }
  };
  EXPECT_EQ(pause_check(rc, "s1", r.sink()), PauseOutcome::go_on);
  control.join();
  EXPECT_EQ(r.seen, (std::vector<std::string>{"paused s1", "resumed"}));
  // The breakpoint pauses again each time the step is reached, once set again.
  r.seen.clear();
  EXPECT_EQ(pause_check(rc, "s1", r.sink()), PauseOutcome::go_on);
  EXPECT_TRUE(r.seen.empty());
}

TEST(PauseCheck, StepModeKeepsPausingUntilResume) {
  RunControl rc;
  Recorder r{&rc};
  set_step_mode(rc);
  // Control calls made from inside the sink (the engine's thread) must not
  // deadlock: the engine holds no lock while emitting.
  r.on_event = [&](const RunEvent& e) {
    if (std::holds_alternative<ev::Paused>(e)) request_step(rc);
  };
  EXPECT_EQ(pause_check(rc, "a", r.sink()), PauseOutcome::go_on);
  EXPECT_EQ(pause_check(rc, "b", r.sink()), PauseOutcome::go_on);
  r.on_event = [&](const RunEvent& e) {
    if (std::holds_alternative<ev::Paused>(e)) resume_run(rc);
  };
  EXPECT_EQ(pause_check(rc, "c", r.sink()), PauseOutcome::go_on);
  EXPECT_EQ(pause_check(rc, "d", r.sink()), PauseOutcome::go_on);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"paused a", "resumed", "paused b", "resumed",
                                              "paused c", "resumed"}));
}

TEST(PauseCheck, PauseRequestTakesEffectAtNextCheck) {
  RunControl rc;
  Recorder r{&rc};
  pause_run(rc);
  r.on_event = [&](const RunEvent& e) {
    if (std::holds_alternative<ev::Paused>(e)) resume_run(rc);
  };
  EXPECT_EQ(pause_check(rc, "x", r.sink()), PauseOutcome::go_on);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"paused x", "resumed"}));
}

// A stop while held ends the hold without Resumed; the held engine notices
// the flag within one 50 ms slice even when nobody wakes it.
TEST(PauseCheck, StopWhileHeld) {
  for (bool with_wake : {true, false}) {
    SCOPED_TRACE(with_wake ? "request_stop" : "bare flag");
    RunControl rc;
    Recorder r{&rc};
    replace_breakpoints(rc, {"s"});
    std::thread control;
    Clock::time_point stopped_at;
    r.on_event = [&](const RunEvent& e) {
      if (!std::holds_alternative<ev::Paused>(e)) return;
      control = std::thread([&] {
        std::this_thread::sleep_for(80ms);
        stopped_at = Clock::now();
        if (with_wake) request_stop(rc);
        else rc.stop->store(true);
      });
    };
    EXPECT_EQ(pause_check(rc, "s", r.sink()), PauseOutcome::stopped);
    auto noticed = Clock::now();
    control.join();
    EXPECT_LT(noticed - stopped_at, 15s);  // seen, not waited for another wake
    EXPECT_EQ(r.seen, (std::vector<std::string>{"paused s"}));
  }
}

TEST(PauseCheck, StoppedAfterWakeIsStillStopped) {
  RunControl rc;
  Recorder r{&rc};
  set_step_mode(rc);
  r.on_event = [&](const RunEvent&) {
    rc.stop->store(true);
    resume_run(rc);
  };
  EXPECT_EQ(pause_check(rc, "s", r.sink()), PauseOutcome::stopped);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"paused s"}));
}

TEST(SleepInterruptible, Durations) {
  RunControl rc;
  auto t0 = Clock::now();
  EXPECT_EQ(sleep_interruptible(rc, 120ms), SleepOutcome::ran);
  EXPECT_GE(Clock::now() - t0, 120ms);

  request_stop(rc);
  EXPECT_EQ(sleep_interruptible(rc, 0ms), SleepOutcome::ran);  // zero: flag not read
  EXPECT_EQ(sleep_interruptible(rc, 1ms), SleepOutcome::stopped);
}

TEST(SleepInterruptible, StopEndsTheSleep) {
  RunControl rc;
  Clock::time_point stopped_at;
  std::thread control([&] {
    std::this_thread::sleep_for(60ms);
    stopped_at = Clock::now();
    rc.stop->store(true);
  });
  EXPECT_EQ(sleep_interruptible(rc, 60s), SleepOutcome::stopped);
  auto noticed = Clock::now();
  control.join();
  EXPECT_LT(noticed - stopped_at, 15s);  // cut short: the sleep was of 60 s
}

TEST(WaitOnCounter, ReturnsOnWakeOrChangeOrLimit) {
  std::atomic<std::uint32_t> counter{5};
  // The bounds are far from the waits of 60 s they tell apart.
  auto t0 = Clock::now();
  wait_on_counter(counter, 4, 60s);  // already differs
  EXPECT_LT(Clock::now() - t0, 15s);

  t0 = Clock::now();
  wait_on_counter(counter, 5, 30ms);  // limit
  EXPECT_LT(Clock::now() - t0, 15s);

  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    counter.fetch_add(1);
    wake_counter_waiters(counter);
  });
  t0 = Clock::now();
  while (counter.load() == 5) wait_on_counter(counter, 5, 60s);
  EXPECT_LT(Clock::now() - t0, 15s);
  waker.join();
}

}  // namespace
}  // namespace run_control_tests
}  // namespace kolvane
