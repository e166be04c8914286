// The run's shared control block and the events the engine reports.
//
// A run is steered from other threads (control lines, the overlay, the abort
// hotkey) through one RunControl; the engine reports everything it does as
// RunEvent values handed to one EventSink, always on the engine's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/os/wait.h"
#include "core/script/value.h"

namespace kolvane {

// The stop flag has a handle of its own so that the desktop platform can hold
// it without the rest of the block.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Fields are public so that tests can check the lock discipline; everyone
// else goes through the functions below.
struct RunControl {
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);

  std::mutex breakpoint_lock;
  std::unordered_set<std::string> breakpoints;  // guarded by breakpoint_lock

  // Waiters sleep on this value; every wake-up first adds 1 so that a wake
  // between a waiter's read and its wait is not lost. Wraps.
  std::atomic<std::uint32_t> wake_counter{0};

  std::mutex pause_lock;
  bool paused = false;  // guarded by pause_lock
  // When the pause that holds now began (pause_run); guarded by pause_lock.
  std::chrono::steady_clock::time_point paused_at{};

  std::atomic<bool> step{false};
};

using RunControlPtr = std::shared_ptr<RunControl>;

RunControlPtr new_run_control();

// Set once, never cleared; takes no lock so it cannot be held up by the engine.
void request_stop(RunControl& rc);
// Takes effect at the engine's next step boundary; wakes nobody.
void pause_run(RunControl& rc);
// Clears the step flag and lets a held engine go on.
void resume_run(RunControl& rc);
// Runs exactly the held step, then pauses before the next step reached.
void request_step(RunControl& rc);
// Sets the step flag without waking anyone: "--step-mode" before a run.
void set_step_mode(RunControl& rc);
// Replaces the whole set; ids are used byte for byte, duplicates collapse.
void replace_breakpoints(RunControl& rc, const std::vector<std::string>& ids);
bool is_stopped(const RunControl& rc);
StopFlag stop_flag(const RunControl& rc);

// ---- Events ----------------------------------------------------------------

namespace ev {
struct Start {
  std::string name;
  std::uint64_t total = 0;  // steps in the whole tree, nested and disabled included
};
struct Step {
  std::string id;
  std::string line;      // the step's summary in the run language
  std::uint64_t n = 0;   // running number within its script context, from 1
};
struct StepDone {
  std::string id;
  bool ok = false;
  std::uint64_t ms = 0;
  std::optional<std::string> error;
};
struct Log {
  std::string level;  // "info" or "warn"
  std::string text;
};
struct Var {
  std::string name;
  Value value;
};
struct Paused {
  std::string id;
};
struct Resumed {};
struct End {
  bool ok = false;
  bool stopped = false;
  std::optional<std::string> error;
  std::uint64_t ms = 0;
};
}  // namespace ev

using RunEvent = std::variant<ev::Start, ev::Step, ev::StepDone, ev::Log, ev::Var, ev::Paused,
                              ev::Resumed, ev::End>;

// Called only on the engine's thread and never while a RunControl lock is held.
using EventSink = std::function<void(RunEvent)>;

// ---- The engine's side -----------------------------------------------------

enum class PauseOutcome { go_on, stopped };

// Made before each step the engine executes, after its stop test: pauses when
// the step has a breakpoint, the step flag is set or a pause was requested,
// emitting Paused and (unless stopped) Resumed.
PauseOutcome pause_check(RunControl& rc, std::string_view step_id, const EventSink& sink);

enum class SleepOutcome { ran, stopped };

// Sleeps in slices of at most 50 ms, reading the stop flag before each slice.
// A zero duration returns at once without reading the flag.
SleepOutcome sleep_interruptible(const RunControl& rc, std::chrono::nanoseconds duration);

}  // namespace kolvane
