// The state of one script context: what the step handlers and the
// parameter readers work on. The run loop and the dispatcher that drive it
// are in core/exec.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/engine/browser_session.h"
#include "core/lang.h"
#include "core/engine/platform.h"
#include "core/result.h"
#include "core/engine/run_control.h"
#include "core/script/script.h"
#include "core/script/value.h"

namespace kolvane {

// How a step or a step list ended.
enum class Flow { normal, break_, continue_, stop };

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
  Lang language = Lang::en;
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

// Every assignment during a run: stores a copy and emits Var.
void set_var(ExecContext& ctx, const std::string& name, const Value& value);

// One step type's handler: one attempt of one non-block step.
using StepHandler = Result<Flow> (*)(ExecContext& ctx, const Step& step, Timeout timeout);

}  // namespace kolvane
