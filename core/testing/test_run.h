// A script context over the substitute platform for engine tests, with the
// events it emits kept as trace lines (without their milliseconds).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/engine/exec.h"
#include "core/testing/test_platform.h"

namespace kolvane {

// Builds steps, runs them against a TestPlatform and collects what the run emits. A test queues
// the platform's answers, passes steps to TestRun::run and then looks at the trace. Events arrive
// in TestRun::take through the callback given to `ctx`, and trace_line makes the text that find()
// compares. Nothing clears the lists, so several runs on one TestRun add up.
inline Step make_step(std::string id, std::string type, Value params = Value::object(),
                      std::vector<Step> children = {}, std::vector<Step> else_ = {}) {
  Step s;
  s.id = std::move(id);
  s.type = std::move(type);
  s.params = std::move(params);
  s.children = std::move(children);
  s.else_ = std::move(else_);
  return s;
}

inline std::string trace_line(const RunEvent& e) {
  // There is no catch-all overload, so an event type without its own line here does not compile.
  struct V {
    std::string operator()(const ev::Start& x) { return "start " + x.name; }
    std::string operator()(const ev::Step& x) { return "step " + x.id + " #" + std::to_string(x.n); }
    std::string operator()(const ev::StepDone& x) {
      // A failed step with an error reads "done s1 fail: no window".
      return "done " + x.id + (x.ok ? " ok" : " fail") + (x.error ? ": " + *x.error : "");
    }
    std::string operator()(const ev::Log& x) { return x.level + " " + x.text; }
    std::string operator()(const ev::Var& x) { return "var " + x.name + "=" + x.value.dump(); }
    std::string operator()(const ev::Paused& x) { return "paused " + x.id; }
    std::string operator()(const ev::Resumed&) { return "resumed"; }
    std::string operator()(const ev::End&) { return "end"; }
  };
  return std::visit(V{}, e);
}

struct TestRun {
  using Clock = std::chrono::steady_clock;

  // Members are initialised in this order: `platform` needs `control`, and `ctx` needs `control`,
  // `platform` and `script`.
  RunControlPtr control = new_run_control();
  TestPlatform platform{stop_flag(*control)};
  Script script;
  std::vector<std::string> trace;
  std::vector<RunEvent> events;
  std::vector<Clock::time_point> times;  // when each event arrived
  bool keep_trace = true;
  std::function<void(const RunEvent&)> on_event;
  // The callback holds `this`, so a TestRun must stay where it was built.
  ExecContext ctx{script, platform, [this](RunEvent e) { take(std::move(e)); }, control};

  TestRun() { script.settings.stepDelay = 0; }

  RunResult run(const std::vector<Step>& steps) {
    script.steps = steps;
    return run_steps(ctx, script.steps);
  }

  // The index of the first trace line equal to `line`, or -1.
  int find(const std::string& line) const {
    for (std::size_t i = 0; i < trace.size(); ++i)
      if (trace[i] == line) return static_cast<int>(i);
    return -1;
  }

 private:
  void take(RunEvent e) {
    // Called before the event is stored, and even when no trace is kept.
    if (on_event) on_event(e);
    if (!keep_trace) return;
    // The line is made before the event is moved away. The three lists grow together, so an index
    // from find() fits all of them.
    trace.push_back(trace_line(e));
    times.push_back(Clock::now());
    events.push_back(std::move(e));
  }
};

}  // namespace kolvane
