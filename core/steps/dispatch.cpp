// The step dispatcher: one attempt of one non-block step.
#include <cmath>
#include <iterator>

#include "core/steps/browser_steps.h"
#include "core/engine/exec.h"
#include "core/script/expr.h"
#include "core/engine/files.h"
#include "core/steps/files_steps.h"
#include "core/desktop/keys.h"
#include "core/os/files.h"
#include "core/engine/step_params.h"
#include "core/steps/shell_steps.h"
#include "step_type_rows.h"
#include "core/script/target.h"
#include "core/unicode.h"

namespace kolvane {

namespace {

// Upper bounds in seconds: one hour for a step's time limit, one day for the pause of a wait step.
constexpr double kMaxStepTimeout = 3600;
constexpr double kMaxWaitSeconds = 86400;

// Brings a number of seconds into the range 0 to max; infinity becomes max. Not-a-number needs its
// own test because it compares false with everything and would otherwise be returned unchanged.
double clamp_seconds(double s, double max) {
  if (std::isnan(s) || s < 0) return 0;  // not-a-number: no wait at all
  return s > max ? max : s;
}

// Reads the parameters in order; the first failing reader ends the step.
#define KV_TRY(var, expr)              \
  auto var = (expr);                   \
  if (!var) return var.take_error()

// Turns a selector that names nothing into no window at all, so the platform can tell "no window
// asked for" from a window to look for. A window with an empty title, for one, counts as not
// given.
std::optional<WinSel> if_given(const WinSel& w) {
  if (window_given(w)) return w;
  return std::nullopt;
}

// Ends most handlers: success of the platform call becomes normal flow, and a failure passes on
// with its text unchanged.
Result<Flow> done(const Status& s) {
  if (!s) return s.take_error();
  return Flow::normal;
}

// Text with "://" anywhere, or with the seven characters "mailto:" in front, is an address. The
// comparison is case-sensitive. substr(0, 7) is valid for shorter and empty text too.
bool is_address(std::string_view text) {
  return text.find("://") != std::string_view::npos || text.substr(0, 7) == "mailto:";
}

Result<Flow> step_launch(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(path, param_text(ctx, step, "path"));
  KV_TRY(args, param_text(ctx, step, "args"));
  KV_TRY(cwd, param_text(ctx, step, "cwd"));
  KV_TRY(window, param_window(ctx, step));
  const bool wait = param_bool(step, "wait", true);
  // The path alone is trimmed. Arguments go on as written, so " -x " keeps its blanks.
  std::string program(trim_white_space(*path));
  if (program.empty()) return fail("no program given");
  // A bare name is left for the system to find on its search path.
  if (program.find_first_of("\\/") != std::string::npos) program = join_path(ctx.base_folder, program);
  // Naming a window replaces waiting for the program: wait is true by default, but it is passed on
  // as false as soon as a window is given.
  std::optional<WinSel> win = if_given(*window);
  return done(ctx.platform->launch(program, *args, *cwd, win, wait && !win, timeout));
}

Result<Flow> step_open(ExecContext& ctx, const Step& step, Timeout) {
  KV_TRY(text, param_text(ctx, step, "target"));
  std::string target(trim_white_space(*text));
  if (target.empty()) return fail("nothing to open");
  // Anything that is not an address is taken as a path under the script's base folder, so
  // "report.pdf" is looked for there and not in the process's current folder.
  if (!is_address(target)) target = join_path(ctx.base_folder, target);
  return done(ctx.platform->open(target));
}

// There are three ways out: an error from the platform passes through, a false answer means the
// time ran out and gets its message here, and true is success. Any state other than exactly
// "disappear" waits for the window to appear.
Result<Flow> step_window_wait(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(window, param_window(ctx, step));
  const bool appear = param_str(step, "state") != "disappear";
  KV_TRY(reached, ctx.platform->window_wait(*window, appear, timeout));
  if (!*reached) {
    return fail("timed out after " + timeout_seconds_text(timeout) + " s waiting for window " +
                describe_window(*window));
  }
  return Flow::normal;
}

Result<Flow> step_window_state(ExecContext& ctx, const Step& step, Timeout timeout) {
  const std::string text = param_str(step, "state");
  KV_TRY(window, param_window(ctx, step));
  // The texts are matched exactly, and whatever is neither "minimize" nor "restore" maximizes.
  // "Restore" with a capital does so too.
  WindowState state = text == "minimize"  ? WindowState::minimize
                      : text == "restore" ? WindowState::restore
                                          : WindowState::maximize;
  return done(ctx.platform->window_state(*window, state, timeout));
}

// The parameters give a corner and a size, while Rect takes four edges, so right and bottom are
// computed. With x 0, y 2, width 100 and height 9 the rectangle is 0, 2, 100, 11.
Result<Flow> step_window_move(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(x, param_number_text(ctx, step, "x", 0));
  KV_TRY(y, param_number_text(ctx, step, "y", 0));
  KV_TRY(w, param_number_text(ctx, step, "width", 0));
  KV_TRY(h, param_number_text(ctx, step, "height", 0));
  KV_TRY(window, param_window(ctx, step));
  const std::int32_t left = to_i32(*x), top = to_i32(*y);
  // Summed in 64 bits and saturated: a huge width must not wrap around.
  auto edge = [](std::int32_t a, std::int32_t b) {
    // The sum of two 32-bit numbers is exact in a double, so to_i32 sees the true value:
    // 2147483000 + 2000 = 2147485000 is beyond the range and becomes 2147483647.
    return to_i32(static_cast<double>(static_cast<std::int64_t>(a) + b));
  };
  Rect rect{left, top, edge(left, to_i32(*w)), edge(top, to_i32(*h))};
  return done(ctx.platform->window_move(*window, rect, timeout));
}

// The parser wants a complete combination, so a key is added to the modifiers and then ignored:
// "ctrl+shift" is parsed as "ctrl+shift+A", and the codes 17 and 16 are returned. Empty text and
// "none" mean no modifiers and skip the parser.
Result<std::vector<std::uint16_t>> modifier_keys(const std::string& mods) {
  if (mods.empty() || mods == "none") return std::vector<std::uint16_t>{};
  Result<KeyCombo> combo = parse_key_combo(mods + "+A");
  if (!combo) return fail("bad modifier keys: " + combo.error());
  return combo->mods;
}

Result<Flow> step_ui_click(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(target, require_target(ctx, step));
  const std::string mods_text = param_str(step, "mods");
  const std::string button_text = param_str(step, "button");
  const bool invoke = param_str(step, "mode") == "invoke";
  KV_TRY(mods, modifier_keys(mods_text));
  // A missing or unknown button text clicks with the left button. A double click is a button value
  // of its own, not a count.
  MouseButton button = button_text == "right"    ? MouseButton::right
                       : button_text == "middle" ? MouseButton::middle
                       : button_text == "double" ? MouseButton::double_
                                                 : MouseButton::left;
  return done(ctx.platform->ui_click(*target, button, invoke, *mods, timeout));
}

Result<Flow> step_ui_type(ExecContext& ctx, const Step& step, Timeout timeout) {
  // The target is optional here, unlike in the click, wait and read steps, which use
  // require_target. Without one the platform is called with no element.
  KV_TRY(target, param_target(ctx, step));
  KV_TRY(text, param_text(ctx, step, "text"));
  const std::string mode_text = param_str(step, "mode");
  const bool clear = param_bool(step, "clear", false);
  TypeMode mode = mode_text == "paste"   ? TypeMode::paste
                  : mode_text == "value" ? TypeMode::value
                                         : TypeMode::keys;
  return done(ctx.platform->ui_type(*target, *text, mode, clear, timeout));
}

Result<Flow> step_ui_keys(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(text, param_text(ctx, step, "keys"));
  // Parsed before the platform is involved, so a bad or empty key list fails without a single key
  // being sent.
  KV_TRY(keys, parse_key_list(*text));
  KV_TRY(target, param_target(ctx, step));
  return done(ctx.platform->ui_keys(*target, *keys, timeout));
}

Result<Flow> step_ui_wait(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(target, require_target(ctx, step));
  const bool appear = param_str(step, "state") != "disappear";
  // As in step_window_wait, the Result carries platform errors and its value tells whether the
  // state was reached in time.
  KV_TRY(reached, ctx.platform->ui_wait(*target, appear, timeout));
  if (!*reached) {
    return fail(describe_target(*target) + " did not " + (appear ? "appear" : "disappear") +
                " within " + timeout_seconds_text(timeout) + " s");
  }
  return Flow::normal;
}

Result<Flow> step_ui_read(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(target, require_target(ctx, step));
  std::string prop = param_str(step, "prop");
  if (prop.empty()) prop = "text";
  KV_TRY(text, ctx.platform->ui_read(*target, prop, timeout));
  // Stored as text whatever it looks like: "42" stays a string. The variable's name is checked
  // here, after the read, so a step without one has still queried the element.
  return done(store_result(ctx, step, Value(*text)));
}

Result<Flow> step_mouse_move(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(x, param_number_text(ctx, step, "x", 0));
  KV_TRY(y, param_number_text(ctx, step, "y", 0));
  KV_TRY(window, param_window(ctx, step));
  // to_i32 drops the fraction towards zero: 10.9 becomes 10 and -3.9 becomes -3.
  return done(ctx.platform->mouse_move(to_i32(*x), to_i32(*y), if_given(*window), timeout));
}

Result<Flow> step_mouse_scroll(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(amount, param_number_text(ctx, step, "amount", -3));
  KV_TRY(target, param_target(ctx, step));
  return done(ctx.platform->mouse_scroll(to_i32(*amount), *target, timeout));
}

// A failure shows in the screenshot's own error.
void create_parent_folders(const std::string& path) {
  std::string parent = path_parent(path);
  // A bare file name has no parent, and then there is nothing to create.
  if (!parent.empty()) (void)fsys::make_dirs(parent);
}

Result<Flow> step_screenshot(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(path, param_path(ctx, step, "path"));
  KV_TRY(window, param_window(ctx, step));
  create_parent_folders(*path);
  return done(ctx.platform->screenshot(*path, if_given(*window), timeout));
}

Result<Flow> step_wait(ExecContext& ctx, const Step& step, Timeout) {
  KV_TRY(seconds, param_number_text(ctx, step, "seconds", 1));
  const double s = clamp_seconds(*seconds, kMaxWaitSeconds);
  // After the clamp the largest value is 86400 s, or 8.64e13 ns, which fits a 64-bit count.
  // Without it, a huge number would overflow in this conversion.
  auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
  // A stop request ends the sleep early and is reported as an error, not as Flow::stop, which is
  // how a Stop step ends a script.
  if (sleep_interruptible(*ctx.control, d) == SleepOutcome::stopped) return fail("stopped");
  return Flow::normal;
}

Result<Flow> step_set(ExecContext& ctx, const Step& step, Timeout) {
  const std::string var = param_str(step, "var");
  const bool expr = param_bool(step, "expr", false);
  if (var.empty()) return fail("no variable name");
  Value value;
  if (expr) {
    // The expression text goes in raw, without interpolation; it reaches the variables through the
    // evaluator instead.
    KV_TRY(v, eval_expression(param_str(step, "value"), ctx.vars));
    value = std::move(*v);
  } else {
    auto it = step.params.find("value");
    if (it == step.params.end()) {
      // A missing value stores empty text. An explicit null is different: it takes the last branch
      // and is stored as null.
      value = "";
    } else if (it->is_string()) {
      KV_TRY(text, interpolate(it->get_ref<const std::string&>(), ctx.vars));
      value = std::move(*text);
    } else {
      // Numbers, booleans, null, arrays and objects are stored untouched. Placeholders inside an
      // array stay as written, so [1, "{{n}}"] is not expanded.
      value = *it;
    }
  }
  set_var(ctx, var, value);
  return Flow::normal;
}

Result<Flow> step_message(ExecContext& ctx, const Step& step, Timeout) {
  KV_TRY(text, param_text(ctx, step, "text"));
  KV_TRY(title, param_text(ctx, step, "title"));
  return done(ctx.platform->message(title->empty() ? ctx.script->name : *title, *text));
}

Result<Flow> step_ask(ExecContext& ctx, const Step& step, Timeout) {
  KV_TRY(prompt, param_text(ctx, step, "prompt"));
  KV_TRY(fallback, param_text(ctx, step, "default"));
  KV_TRY(answer, ctx.platform->ask(ctx.script->name, *prompt, *fallback));
  // Two levels: the Result holds an error of the dialog, its value is empty when the user
  // cancelled. Cancelling ends the script through Flow::stop and stores nothing, whereas an empty
  // answer is still an answer.
  if (!*answer) {
    ctx.log("info", "cancelled by the user");
    return Flow::stop;
  }
  return done(store_result(ctx, step, Value(**answer)));
}

Result<Flow> step_window_focus(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(window, param_window(ctx, step));
  return done(ctx.platform->window_focus(*window, timeout));
}

Result<Flow> step_window_close(ExecContext& ctx, const Step& step, Timeout timeout) {
  KV_TRY(window, param_window(ctx, step));
  return done(ctx.platform->window_close(*window, timeout));
}

Result<Flow> step_run(ExecContext& ctx, const Step& step, Timeout) {
  return run_script_step(ctx, step);
}

Result<Flow> step_stop(ExecContext& ctx, const Step&, Timeout) {
  ctx.log("info", "script stopped by a Stop step");
  return Flow::stop;
}

// This handler and the next just return a signal; acting on it is up to the caller.
Result<Flow> step_break(ExecContext&, const Step&, Timeout) { return Flow::break_; }

Result<Flow> step_continue(ExecContext&, const Step&, Timeout) { return Flow::continue_; }

struct HandlerRow {
  std::string_view type;
  StepHandler run;
};

// One handler per step type of the catalog, in its order; the block types
// ("if", "loop") are the run loop's own.
constexpr HandlerRow kHandlers[] = {
    {"launch", step_launch},
    {"open", step_open},
    {"window.focus", step_window_focus},
    {"window.wait", step_window_wait},
    {"window.close", step_window_close},
    {"window.state", step_window_state},
    {"window.move", step_window_move},
    {"ui.click", step_ui_click},
    {"ui.type", step_ui_type},
    {"ui.keys", step_ui_keys},
    {"ui.wait", step_ui_wait},
    {"ui.read", step_ui_read},
    {"mouse.move", step_mouse_move},
    {"mouse.scroll", step_mouse_scroll},
    {"browser.open", run_browser_open},
    {"browser.navigate", run_browser_navigate},
    {"browser.click", run_browser_click},
    {"browser.type", run_browser_type},
    {"browser.wait", run_browser_wait},
    {"browser.read", run_browser_read},
    {"browser.eval", run_browser_eval},
    {"browser.close", run_browser_close},
    {"shell.run", shell_run_step},
    {"file.copy", file_copy_step},
    {"file.move", file_move_step},
    {"file.delete", file_delete_step},
    {"file.read", file_read_step},
    {"file.write", file_write_step},
    {"file.exists", file_exists_step},
    {"clipboard.get", clipboard_get_step},
    {"clipboard.set", clipboard_set_step},
    {"screenshot", step_screenshot},
    {"wait", step_wait},
    {"set", step_set},
    {"break", step_break},
    {"continue", step_continue},
    {"stop", step_stop},
    {"message", step_message},
    {"ask", step_ask},
    {"run", step_run},
};

// Walks the catalog and the table side by side, skipping the block types. The end of the table is
// tested before its row is read, so a catalog type too many fails cleanly, and the final
// comparison catches handlers left over.
constexpr bool handlers_follow_catalog() {
  std::size_t h = 0;
  for (const StepTypeRow& row : kStepTypeRows) {
    if (!row.block.empty()) continue;
    if (h == std::size(kHandlers) || kHandlers[h].type != row.type) return false;
    ++h;
  }
  return h == std::size(kHandlers);
}
static_assert(handlers_follow_catalog(),
              "every step type of core/script/step-types.json but the blocks has one handler here, "
              "in the catalog's order");

}  // namespace

// The step's own number wins, and the script's setting is used when there is none or it cannot be
// read as a number. Both are clamped: 7200 becomes 3600, and -1 and "NaN" become 0.
Timeout step_timeout(const ExecContext& ctx, const Step& step) {
  double s = param_number(step, "timeout").value_or(ctx.script->settings.timeout);
  return Timeout::from_seconds(clamp_seconds(s, kMaxStepTimeout));
}

const std::map<std::string, StepHandler, std::less<>>& step_handlers() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. Initialisation of a local static is thread-safe. std::less<> permits lookups by
  // string_view without making a string.
  static const std::map<std::string, StepHandler, std::less<>> table = [] {
    std::map<std::string, StepHandler, std::less<>> out;
    for (const HandlerRow& row : kHandlers) out.emplace(row.type, row.run);
    return out;
  }();
  return table;
}

Result<Flow> run_step(ExecContext& ctx, const Step& step) {
  const Timeout timeout = step_timeout(ctx, step);
  const auto& handlers = step_handlers();
  // Types are matched exactly, so "Wait" is unknown. Block types have no row and also end in the
  // error below, since the run loop has to handle them before it gets here.
  if (auto it = handlers.find(step.type); it != handlers.end()) return it->second(ctx, step, timeout);
  return fail("unknown step type \"" + step.type + "\"");
}

}  // namespace kolvane
