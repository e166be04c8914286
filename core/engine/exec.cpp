#include "core/engine/exec.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <new>

#include "core/script/catalog.h"
#include "core/script/expr.h"
#include "core/engine/files.h"
#include "core/engine/step_params.h"
#include "core/script/payload.h"
#include "core/script/summary.h"
#include "core/unicode.h"
#include "step_type_rows.h"

namespace kolvane {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kRetryPause{500};
constexpr std::uint64_t kMaxWhileIterations = 1000000;
// At most this many script contexts are active at once.
constexpr std::int32_t kMaxCallLevels = 8;

std::uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The run loop carries out the blocks itself, and knows two kinds: a
// catalog row naming another would leave its steps silently not run.
constexpr bool blocks_are_known() {
  for (const StepTypeRow& row : kStepTypeRows)
    if (!row.block.empty() && row.block != "if" && row.block != "loop") return false;
  return true;
}
static_assert(blocks_are_known(), "every block kind of core/script/step-types.json is \"if\" or \"loop\"");

bool is_block_type(const std::string& type) { return !step_block(type).empty(); }

// Steps that end soon, as their catalog row says: such as a computation
// inside the engine, a file, the clipboard, or a called script (whose own
// steps are handed off as they come). Before every other step the lines held
// so far go out, so that a parent sees what the run waits on. (A sink also
// writes what it holds on its own, at an interval, so a file step that takes
// long holds nothing back long.)
bool ends_soon(const std::string& type) { return !step_may_wait(type); }

// The retries of a step: its own parameter when it reads as a number, else
// the script's setting.
std::uint64_t step_retries(const ExecContext& ctx, const Step& step) {
  std::optional<double> n = param_number(step, "retries");
  if (!n) return ctx.script->settings.retries;
  if (std::isnan(*n) || *n <= 0) return 0;
  if (*n >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint64_t>(*n);
}

// Whether a failed step ends the list ("stop") or is logged and passed.
bool error_stops(const ExecContext& ctx, const Step& step) {
  std::string policy = param_str(step, "onError");
  if (policy == "stop") return true;
  if (policy == "continue") return false;
  return ctx.script->settings.onError == OnError::stop;
}

SleepOutcome sleep_ms(const ExecContext& ctx, std::chrono::milliseconds d) {
  return sleep_interruptible(*ctx.control, d);
}

bool children_hold(const Step& step, std::string_view id) {
  for (const auto& c : step.children)
    if (step_contains(c, id)) return true;
  return false;
}

// ---- Loops ------------------------------------------------------------------

enum class LoopMode { count, lines, files, while_ };

LoopMode loop_mode(const std::string& text) {
  if (text == "while") return LoopMode::while_;
  if (text == "lines") return LoopMode::lines;
  if (text == "files") return LoopMode::files;
  return LoopMode::count;
}

// n of a count loop: truncated toward zero; negative and not-a-number give 0,
// beyond the signed 64-bit range its maximum.
std::uint64_t loop_count_of(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  constexpr double kMax = 9223372036854775807.0;
  if (v >= kMax) return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::uint64_t>(std::trunc(v));
}

Result<std::uint64_t> read_loop_count(const ExecContext& ctx, const Step& step) {
  auto it = step.params.is_object() ? step.params.find("count") : step.params.end();
  if (it != step.params.end() && it->is_string()) {
    Result<std::string> text = interpolate(it->get_ref<const std::string&>(), ctx.vars);
    if (!text) return text.take_error();
    std::optional<double> n = parse_number(trim_white_space(*text));
    if (!n) return fail("loop count \"" + *text + "\" is not a number");
    return loop_count_of(*n);
  }
  return loop_count_of(param_number(step, "count").value_or(1));
}

std::vector<std::string> non_blank_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (!trim_white_space(line).empty()) out.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

RunResult run_loop(ExecContext& ctx, const Step& step) {
  const std::string var = param_str(step, "var");
  const std::string index_var = param_str(step, "indexVar");
  const LoopMode mode = loop_mode(param_str(step, "mode"));
  const std::string cond = param_str(step, "cond");

  // Count loops give their items on the fly: n may be huge.
  std::uint64_t item_count = 0;
  std::vector<std::string> texts;
  switch (mode) {
    case LoopMode::count: {
      Result<std::uint64_t> n = read_loop_count(ctx, step);
      if (!n) return RunResult::failed(n.error(), step.id);
      item_count = *n;
      break;
    }
    case LoopMode::lines: {
      Result<std::string> text = param_text(ctx, step, "text");
      if (!text) return RunResult::failed(text.error(), step.id);
      texts = non_blank_lines(*text);
      item_count = texts.size();
      break;
    }
    case LoopMode::files: {
      Result<std::string> pattern = param_text(ctx, step, "pattern");
      if (!pattern) return RunResult::failed(pattern.error(), step.id);
      Result<std::vector<std::string>> files = list_matches(join_path(ctx.base_folder, *pattern));
      if (!files) return RunResult::failed(files.error(), step.id);
      texts = std::move(*files);
      item_count = texts.size();
      break;
    }
    case LoopMode::while_:
      break;
  }

  for (std::uint64_t i = 1;; ++i) {
    // A body of no enabled steps reaches no step boundary; the stop flag is
    // read here so that every loop ends within one iteration of a stop.
    if (is_stopped(*ctx.control)) return RunResult::stopped();
    if (mode == LoopMode::while_) {
      if (i - 1 >= kMaxWhileIterations) {
        return RunResult::failed("loop ran " + std::to_string(kMaxWhileIterations) +
                                     " times; stopped to avoid an endless loop",
                                 step.id);
      }
      Result<bool> go_on = eval_condition(cond, ctx.vars);
      if (!go_on) return RunResult::failed(go_on.error(), step.id);
      if (!*go_on) break;
    } else {
      if (i > item_count) break;
      if (!var.empty()) {
        if (mode == LoopMode::count) set_var(ctx, var, Value(i));
        else set_var(ctx, var, Value(texts[i - 1]));
      }
    }
    if (!index_var.empty()) set_var(ctx, index_var, Value(i));
    if (!ctx.start_at_mode) {
      std::string line = "loop ";
      line += std::to_string(i);
      if (mode != LoopMode::while_) {
        line += '/';
        line += std::to_string(item_count);
      }
      if (!var.empty()) {
        auto it = ctx.vars.find(var);
        line += ": ";
        line += value_to_text(it == ctx.vars.end() ? Value() : it->second);
      }
      ctx.log("info", std::move(line));
    }
    RunResult r = run_steps(ctx, step.children);
    if (!r.is_ran()) return r;
    if (r.flow() == Flow::break_) break;
    if (r.flow() == Flow::stop) return r;
  }
  return RunResult::ran();
}

RunResult run_if(ExecContext& ctx, const Step& step) {
  if (ctx.start_at_mode) {
    return run_steps(ctx, children_hold(step, *ctx.start_at) ? step.children : step.else_);
  }
  Result<bool> cond = eval_condition(param_str(step, "cond"), ctx.vars);
  if (!cond) return RunResult::failed(cond.error(), step.id);
  return run_steps(ctx, *cond ? step.children : step.else_);
}

// ---- One step with retries and the error policy ---------------------------

// A step whose allocation fails fails like any other step, so the run ends
// with its outcome instead of the process being ended by the runtime.
Result<Flow> run_step_within_memory(ExecContext& ctx, const Step& step) {
  try {
    return run_step(ctx, step);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}

RunResult run_plain_step(ExecContext& ctx, const Step& step, Clock::time_point started) {
  const std::uint64_t retries = step_retries(ctx, step);
  for (std::uint64_t attempt = 1;; ++attempt) {
    Result<Flow> r = run_step_within_memory(ctx, step);
    if (r) {
      ctx.emit(ev::StepDone{step.id, true, elapsed_ms(started), std::nullopt});
      if (*r != Flow::normal) return RunResult::ran(*r);
      if (ctx.script->settings.stepDelay > 0) ctx.hand_off();
      if (sleep_ms(ctx, std::chrono::milliseconds(ctx.script->settings.stepDelay)) ==
          SleepOutcome::stopped)
        return RunResult::stopped();
      return RunResult::ran();
    }
    // A stop request always wins over the error it caused.
    if (is_stopped(*ctx.control)) return RunResult::stopped();
    if (attempt <= retries) {
      ctx.log("warn", r.error() + " \u2014 retry " + std::to_string(attempt) + "/" +
                          std::to_string(retries));
      ctx.hand_off();
      if (sleep_ms(ctx, kRetryPause) == SleepOutcome::stopped) return RunResult::stopped();
      continue;
    }
    ctx.emit(ev::StepDone{step.id, false, elapsed_ms(started), r.error()});
    if (error_stops(ctx, step)) return RunResult::failed(r.error(), step.id);
    ctx.log("warn", "ignored error: " + r.error());
    return RunResult::ran();
  }
}

}  // namespace

// ---- Public -------------------------------------------------------------------

RunResult run_steps(ExecContext& ctx, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (!step.enabled) continue;
    if (ctx.start_at_mode) {
      if (step.id == *ctx.start_at) {
        ctx.start_at_mode = false;
      } else {
        if (step_contains(step, *ctx.start_at)) {
          RunResult r = run_block(ctx, step);
          if (!r.is_normal()) return r;
        }
        continue;
      }
    }
    if (is_stopped(*ctx.control)) return RunResult::stopped();
    if (pause_check(*ctx.control, step.id, ctx.sink) == PauseOutcome::stopped)
      return RunResult::stopped();

    ctx.step_counter += 1;
    ctx.emit(ev::Step{step.id, step_summary(step, ctx.language), ctx.step_counter});
    if (!ends_soon(step.type)) ctx.hand_off();
    const Clock::time_point started = Clock::now();

    if (is_block_type(step.type)) {
      RunResult r = run_block(ctx, step);
      ev::StepDone done{step.id, true, 0, std::nullopt};
      if (r.is_stopped()) {
        done.ok = false;
      } else if (r.is_failed() && r.failure().step_id == step.id) {
        done.ok = false;
        done.error = r.failure().error;
      }
      done.ms = elapsed_ms(started);
      ctx.emit(std::move(done));
      if (!r.is_normal()) return r;
      continue;
    }

    RunResult r = run_plain_step(ctx, step, started);
    if (!r.is_normal()) return r;
  }
  return RunResult::ran();
}

RunResult run_block(ExecContext& ctx, const Step& step) {
  const std::string_view block = step_block(step.type);
  if (block == "if") return run_if(ctx, step);
  if (block == "loop") return run_loop(ctx, step);
  return RunResult::ran();
}

Result<Flow> run_script_step(ExecContext& ctx, const Step& step) {
  if (ctx.call_depth >= kMaxCallLevels - 1) {
    return fail("scripts call each other more than " + std::to_string(kMaxCallLevels) +
                " levels deep");
  }
  Result<std::string> path = param_path(ctx, step, "path");
  if (!path) return path.take_error();
  Result<std::string> text = load_script_file(*path);
  if (!text) return text.take_error();
  Result<Script> script = load_script(*text);
  if (!script) return fail(*path + ": " + script.error());

  RunResult r = RunResult::ran();
  {
    ExecContext child(*script, *ctx.platform, ctx.sink, ctx.control);
    child.flush_output = ctx.flush_output;
    child.base_folder = path_parent(*path);
    child.presets = ctx.vars;
    child.ask_vars = false;
    child.language = ctx.language;
    child.call_depth = ctx.call_depth + 1;
    r = init_vars(child);
    if (r.is_ran()) r = run_steps(child, script->steps);
    // Dropping the child's session closes its connection; the browser stays.
    child.browser.reset();
    for (auto& [name, value] : child.vars) ctx.vars[name] = std::move(value);
  }
  if (r.is_stopped()) return fail("stopped");
  if (r.is_failed()) return fail(path_file_name(*path) + ": " + r.failure().error);
  return Flow::normal;
}

}  // namespace kolvane
