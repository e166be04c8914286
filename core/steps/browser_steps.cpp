/*
 * Runs the browser steps of a workflow: open, navigate, click, type, wait, read, evaluate script
 * and close. The steps share one session, held in the execution context: open replaces it, close
 * takes it out, and the steps in between borrow it through require_browser and cdp(). Parameters
 * that can fail to resolve are read before the session is touched, so a bad one ends the step with
 * its own error. Once a browser command has run, its outcome goes through finish_browser_step,
 * where a stop request outranks both success and failure.
 */
#include "core/steps/browser_steps.h"

#include <algorithm>
#include <cmath>

#include "core/browser/browser.h"
#include "core/engine/step_params.h"

namespace kolvane {
namespace {

constexpr double kOpenTimeout = 30;
// Upper bound for the open step's "timeout" parameter: 100000 is cut to 86400, and -5 is raised to
// 0.
constexpr double kOpenTimeoutMax = 86400;

// Only this module puts sessions into a context, so each is a CdpSession.
// Its waits answer to the stop flag of the run that uses it now.
CdpSession& cdp(ExecContext& ctx, BrowserSession* s) {
  auto& session = static_cast<CdpSession&>(*s);
  session.stop = stop_flag(*ctx.control);
  return session;
}

// Moves ownership out of the context, which holds no session afterwards. With no session there,
// the result is null, so the caller must test it.
CdpSessionPtr take_session(ExecContext& ctx) {
  return CdpSessionPtr(static_cast<CdpSession*>(ctx.browser.release()));
}

std::string seconds_text(Timeout t) { return timeout_seconds_text(t); }

// A step during which the run was stopped ends as stopped, whatever its
// last command answered: the user asked for the run to end.
Result<Flow> finish_browser_step(ExecContext& ctx, Status outcome) {
  // Tested before the outcome, so an error caused by interrupting a command is reported as
  // "stopped" and not as a browser failure.
  if (is_stopped(*ctx.control)) return fail("stopped");
  if (!outcome) return outcome.take_error();
  return Flow::normal;
}

}  // namespace

void close_browser_connection(std::unique_ptr<BrowserSession> session) {
  if (!session) return;
  CdpSessionPtr s(static_cast<CdpSession*>(session.release()));
  // The stream has to be closed first, because the next line gives the session away.
  ws_close(s->stream);
  drop_session(std::move(s));
}

Result<Flow> run_browser_open(ExecContext& ctx, const Step& step, Timeout) {
  // Resolved before the old session is closed, so an open step with a bad url leaves the current
  // session usable.
  auto url = param_text(ctx, step, "url");
  if (!url) return url.take_error();
  // The tab of the session it replaces stays open.
  close_browser_connection(std::move(ctx.browser));
  std::string browser = param_str(step, "browser");
  bool private_mode = param_bool(step, "private", false);
  double limit = param_number(step, "timeout").value_or(kOpenTimeout);
  // Not a number: the step's own default rather than no time at all.
  if (std::isnan(limit)) limit = kOpenTimeout;
  // NaN must be replaced before this point: its comparisons are all false, so clamp would hand it
  // back unchanged.
  limit = std::clamp(limit, 0.0, kOpenTimeoutMax);
  auto session = open_browser(browser, *url, private_mode, limit, stop_flag(*ctx.control));
  // The old session is already gone here, so a failed open leaves the context without one.
  if (!session) return finish_browser_step(ctx, session.take_error());
  // Stored before the stop check, so a browser that opened just as the run was stopped still
  // belongs to the context although the step reports "stopped".
  ctx.browser = std::move(*session);
  return finish_browser_step(ctx, {});
}

Result<Flow> run_browser_navigate(ExecContext& ctx, const Step& step, Timeout timeout) {
  auto url = param_text(ctx, step, "url");
  if (!url) return url.take_error();
  auto s = require_browser(ctx);
  if (!s) return s.take_error();
  return finish_browser_step(ctx, browser_navigate(cdp(ctx, *s), *url, timeout));
}

Result<Flow> run_browser_click(ExecContext& ctx, const Step& step, Timeout timeout) {
  auto selector = param_text(ctx, step, "selector");
  if (!selector) return selector.take_error();
  auto s = require_browser(ctx);
  if (!s) return s.take_error();
  return finish_browser_step(ctx, browser_click(cdp(ctx, *s), *selector, timeout));
}

Result<Flow> run_browser_type(ExecContext& ctx, const Step& step, Timeout timeout) {
  auto selector = param_text(ctx, step, "selector");
  if (!selector) return selector.take_error();
  auto text = param_text(ctx, step, "text");
  if (!text) return text.take_error();
  bool clear = param_bool(step, "clear", true);
  bool submit = param_bool(step, "submit", false);
  auto s = require_browser(ctx);
  if (!s) return s.take_error();
  return finish_browser_step(ctx, browser_type(cdp(ctx, *s), *selector, *text, clear, submit, timeout));
}

Result<Flow> run_browser_wait(ExecContext& ctx, const Step& step, Timeout timeout) {
  auto selector = param_text(ctx, step, "selector");
  if (!selector) return selector.take_error();
  // Any state other than "disappear", including a missing one, waits for the element to appear.
  bool appear = param_str(step, "state") != "disappear";
  auto s = require_browser(ctx);
  if (!s) return s.take_error();
  auto reached = wait_for_element(cdp(ctx, *s), *selector, appear, timeout);
  if (!reached) return finish_browser_step(ctx, reached.take_error());
  // The wait itself worked, but the state was not reached in time; command errors were handled
  // above.
  if (!*reached)
    return finish_browser_step(ctx, fail("\"" + *selector + "\" did not " + (appear ? "appear" : "disappear") + " within " +
                          seconds_text(timeout) + " s"));
  return finish_browser_step(ctx, {});
}

Result<Flow> run_browser_read(ExecContext& ctx, const Step& step, Timeout timeout) {
  auto selector = param_text(ctx, step, "selector");
  if (!selector) return selector.take_error();
  std::string prop = param_str(step, "prop");
  auto s = require_browser(ctx);
  if (!s) return s.take_error();
  auto text = browser_read(cdp(ctx, *s), *selector, prop, timeout);
  if (!text) return finish_browser_step(ctx, text.take_error());
  // Checked before storing as well, so a stopped run does not write its result.
  if (is_stopped(*ctx.control)) return fail("stopped");
  return finish_browser_step(ctx, store_result(ctx, step, Value(*text)));
}

Result<Flow> run_browser_eval(ExecContext& ctx, const Step& step, Timeout timeout) {
  auto script = param_text(ctx, step, "script");
  if (!script) return script.take_error();
  auto s = require_browser(ctx);
  if (!s) return s.take_error();
  auto value = evaluate_js(cdp(ctx, *s), *script, timeout.seconds());
  if (!value) return finish_browser_step(ctx, value.take_error());
  if (is_stopped(*ctx.control)) return fail("stopped");
  // Without a "var" the script runs only for its effects and its value is dropped.
  if (!param_str(step, "var").empty()) return finish_browser_step(ctx, store_result(ctx, step, *value));
  return finish_browser_step(ctx, {});
}

Result<Flow> run_browser_close(ExecContext& ctx, const Step& step, Timeout) {
  // The session leaves the context before closing is tried, so even a failed close leaves none
  // behind, and a second close step ends normally at the next line.
  CdpSessionPtr s = take_session(ctx);
  if (!s) return Flow::normal;
  // Set by hand because this session does not pass through cdp(), and it may still carry the flag
  // of an earlier run.
  s->stop = stop_flag(*ctx.control);
  Status closed = param_bool(step, "all", false) ? close_browser(std::move(s)) : close_tab(std::move(s));
  return finish_browser_step(ctx, std::move(closed));
}

}  // namespace kolvane
