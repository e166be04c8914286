// The executor: the run loop over a step tree and the step dispatcher, over
// one script context (core/context.h). The runner builds the top context,
// emits Start, calls init_vars and run_steps, and emits End.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/engine/context.h"

namespace kolvane {

struct StepFailure {
  std::string error;
  std::string step_id;  // empty when no step failed (variable set-up)
};

// The outcome of init_vars, run_steps and run_block.
class RunResult {
 public:
  enum class Kind { ran, stopped, failed };

  static RunResult ran(Flow flow = Flow::normal) { return RunResult(Kind::ran, flow, {}); }
  static RunResult stopped() { return RunResult(Kind::stopped, Flow::normal, {}); }
  static RunResult failed(std::string error, std::string step_id) {
    return RunResult(Kind::failed, Flow::normal, StepFailure{std::move(error), std::move(step_id)});
  }

  Kind kind() const { return kind_; }
  bool is_ran() const { return kind_ == Kind::ran; }
  bool is_stopped() const { return kind_ == Kind::stopped; }
  bool is_failed() const { return kind_ == Kind::failed; }
  bool is_normal() const { return kind_ == Kind::ran && flow_ == Flow::normal; }
  Flow flow() const { return flow_; }  // meaningful when ran
  const StepFailure& failure() const { return failure_; }  // meaningful when failed

 private:
  RunResult(Kind k, Flow f, StepFailure s) : kind_(k), flow_(f), failure_(std::move(s)) {}
  Kind kind_;
  Flow flow_;
  StepFailure failure_;
};

// ---- Run loop ---------------------------------------------------------------

RunResult init_vars(ExecContext& ctx);
RunResult run_steps(ExecContext& ctx, const std::vector<Step>& steps);
// A block step (its catalog row names its kind: "if" or "loop"); any other
// type ran normally.
RunResult run_block(ExecContext& ctx, const Step& step);
// The "run" step: another script file in a child context.
Result<Flow> run_script_step(ExecContext& ctx, const Step& step);

// ---- Dispatcher --------------------------------------------------------------

// One attempt of one non-block step. Never emits Step or StepDone.
Result<Flow> run_step(ExecContext& ctx, const Step& step);

// The step's timeout: its "timeout" parameter, else the script's setting,
// clamped to 0-3600 s (not-a-number gives 0).
Timeout step_timeout(const ExecContext& ctx, const Step& step);

// The handler of every step type but the blocks, by type: one table, made
// in the catalog's order and checked against it when compiling.
const std::map<std::string, StepHandler, std::less<>>& step_handlers();

}  // namespace kolvane
