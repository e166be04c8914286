// The executor: one script context, the run loop over a step tree and the
// step dispatcher. The runner builds the top context, emits Start, calls
// init_vars and run_steps, and emits End.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/browser_session.h"
#include "core/platform.h"
#include "core/result.h"
#include "core/run_control.h"
#include "core/script.h"
#include "core/value.h"

namespace kolvane {

// How a step or a step list ended.
enum class Flow { normal, break_, continue_, stop };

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

// Run languages, as the three-language tables index them.
inline constexpr int kLangVi = 0;
inline constexpr int kLangJa = 1;
inline constexpr int kLangEn = 2;

// The state of one script context. The platform, the script and the run
// control's owners must outlive the context.
struct ExecContext {
  ExecContext(const Script& script, Platform& platform, EventSink sink, RunControlPtr control)
      : script(&script), platform(&platform), sink(std::move(sink)), control(std::move(control)) {}

  ExecContext(const ExecContext&) = delete;
  ExecContext& operator=(const ExecContext&) = delete;

  // Makes the run skip every step before `id` (and enter the blocks that hold it).
  void start_at_step(std::string id) {
    start_at = std::move(id);
    start_at_mode = true;
  }

  std::string base_folder;
  std::optional<std::string> start_at;
  VarStore presets;         // override the declared values
  bool ask_vars = true;     // ask for declared variables marked "ask"
  int language = kLangEn;
  std::unique_ptr<BrowserSession> browser;
  const Script* script;
  Platform* platform;
  EventSink sink;
  // Called before the engine hands control to something that may take a
  // while (the desktop, a command, a file, a called script, a pause between
  // attempts), so that a sink that holds lines back sends them first. May
  // be empty.
  std::function<void()> flush_output;
  RunControlPtr control;
  VarStore vars;
  std::uint64_t step_counter = 0;
  std::int32_t call_depth = 0;
  bool start_at_mode = false;

  void emit(RunEvent e) const { sink(std::move(e)); }
  void hand_off() const {
    if (flush_output) flush_output();
  }
  void log(std::string level, std::string text) const {
    sink(ev::Log{std::move(level), std::move(text)});
  }
};

// ---- Run loop ---------------------------------------------------------------

RunResult init_vars(ExecContext& ctx);
RunResult run_steps(ExecContext& ctx, const std::vector<Step>& steps);
// "if" and "loop"; any other type ran normally.
RunResult run_block(ExecContext& ctx, const Step& step);
// The "run" step: another script file in a child context.
Result<Flow> run_script_step(ExecContext& ctx, const Step& step);
// Every assignment during a run: stores a copy and emits Var.
void set_var(ExecContext& ctx, const std::string& name, const Value& value);

// ---- Dispatcher --------------------------------------------------------------

// One attempt of one non-block step. Never emits Step or StepDone.
Result<Flow> run_step(ExecContext& ctx, const Step& step);

// The step's timeout: its "timeout" parameter, else the script's setting,
// clamped to 0-3600 s (not-a-number gives 0).
Timeout step_timeout(const ExecContext& ctx, const Step& step);

// Step types implemented outside the dispatcher (shell, file, clipboard and
// browser steps). Each module adds its handlers to the table in
// exec_handlers.cpp; a type without a handler fails with a clear message.
using StepHandler = Result<Flow> (*)(ExecContext& ctx, const Step& step, Timeout timeout);
const std::map<std::string, StepHandler, std::less<>>& external_step_handlers();

}  // namespace kolvane
