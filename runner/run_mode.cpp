/*
 * Carries one script from its source to an exit code. The text is loaded, parsed and checked and
 * the user asked before the run log is opened; then the overlay and the desktop start, and the
 * engine runs the steps. One run control is shared by the engine, the overlay and the thread
 * reading stdin. The event sink refers to the output, the log and the overlay without owning them,
 * so they must outlive it.
 */
#include "runner/run_mode.h"

#include <chrono>
#include <set>
#include <thread>

#include "core/steps/browser_steps.h"
#include "core/script/catalog.h"
#include "core/os/process.h"
#include "core/script/payload.h"
#include "core/script/scan.h"
#include "core/unicode.h"
#include "runner/control.h"
#include "runner/desktop.h"
#include "runner/edit.h"
#include "runner/exit_code.h"
#include "runner/own_windows.h"
#include "runner/run_log.h"
#include "runner/sink.h"
#include "runner/system.h"

namespace kolvane {
namespace {

// Asks when the run needs it. Gives the exit code when the run must not go on.
std::optional<int> confirm_if_needed(const RunnerOptions& o, const Script& script,
                                     const std::string& script_path, Lang language) {
  // Each of these options alone skips the question, so a run with a named log or an event stream
  // does not wait at this dialog.
  if (o.yes || o.log || o.events) return std::nullopt;
  bool downloaded = is_downloaded(script_path);
  // A downloaded script is asked about even when its own settings turn the question off.
  if (!script.settings.askBeforeRun && !downloaded) return std::nullopt;
  std::string file_name = path_to_utf8(path_from_utf8(script_path).filename());
  switch (show_confirmation(file_name, downloaded, language, count_steps(script.steps), scan_script(script))) {
    case ConfirmChoice::Run: return std::nullopt;
    case ConfirmChoice::RunForgetMark:
      if (downloaded) remove_zone_identifier(script_path);
      return std::nullopt;
    case ConfirmChoice::Edit:
      open_in_editor(script_path, language);
      return exit_code::ok;
    case ConfirmChoice::Cancel:
    case ConfirmChoice::Closed: return exit_code::stopped;
  }
  // Every listed choice returns, so only a value the switch does not name gets here; it counts as
  // a refusal.
  return exit_code::stopped;
}

// The end of a run as the overlay shows it; returns once the overlay's
// thread has ended.
void finish_overlay(RunOverlay& overlay, const RunnerOptions& o, const RunReport& report, std::uint64_t ms) {
  // Copied out inside the update, since the delay below is chosen from the final status after the
  // callback has ended.
  OverlayStatus status = OverlayStatus::Running;
  overlay.update([&](OverlayState& s) {
    finish_overlay_state(s, report.exit_code, report.error, ms);
    status = s.status;
    return true;
  });
  // Without a delay nothing is closed here, and the wait below lasts until the overlay's thread
  // ends by other means.
  if (auto delay = overlay_close_delay(status, o.events, o.log.has_value())) {
    std::this_thread::sleep_for(*delay);
    overlay.close();
  }
  overlay.wait();
}

}  // namespace

int run_script_mode(const RunnerOptions& o, Lang language, const std::vector<std::string>& args) {
  const std::string exe = proc::own_exe_path();
  SharedStdout out;

  // The script source: the named file, else the script at the end of this
  // executable.
  std::string script_path;
  std::string text;
  if (o.script) {
    script_path = *o.script;
    Result<std::string> read = load_script_file(script_path);
    if (!read) {
      report_fatal(o, out, read.error());
      return exit_code::not_run;
    }
    text = std::move(read.value());
  } else {
    script_path = exe;
    Result<std::optional<std::string>> payload =
        exe.empty() ? Result<std::optional<std::string>>(fail("")) : read_payload(exe);
    // A failed read and an executable without a script give the same message; the read's own error
    // is not shown.
    if (!payload || !payload.value()) {
      report_fatal(o, out, no_script_text(language));
      return exit_code::not_run;
    }
    text = std::move(*payload.value());
  }

  Result<Script> loaded = load_script(text);
  if (!loaded) {
    report_fatal(o, out, script_path + "\n\n" + loaded.error());
    return exit_code::not_run;
  }
  const Script& script = loaded.value();

  std::vector<std::string> unknown = unknown_step_types(script);
  if (!unknown.empty()) {
    std::string list;
    // The separator is empty for the first entry: types "a" and "b" give "a, b".
    for (const auto& t : unknown) list += (list.empty() ? "" : ", ") + t;
    report_fatal(o, out, script_path + "\n\nUnknown steps: " + list);
    return exit_code::not_run;
  }

  // With events on, the run stays in this process, which owns the stdin and stdout that carry
  // commands and events.
  if (script.settings.runAsAdmin && !o.events && !process_is_elevated()) {
    // The elevated copy is told "--yes"; so the user confirms here, before
    // the restart, whenever the run would need it.
    if (auto code = confirm_if_needed(o, script, script_path, language)) return *code;
    // Here ok says only that the copy was started; the script's own outcome is not known to this
    // process.
    return start_elevated(exe, elevation_parameters(args)) ? exit_code::ok : exit_code::stopped;
  }
  if (auto code = confirm_if_needed(o, script, script_path, language)) return *code;

  const std::string name = display_name(script, script_path);
  RunLog log = open_run_log(o.log, name, script_path);

  RunControlPtr rc = new_run_control();
  // Breakpoints and step mode are set before the reader thread and the engine start, so they hold
  // from the first step.
  replace_breakpoints(*rc, o.breakpoints);
  if (o.step_mode) set_step_mode(*rc);
  // Detached, because a read blocked on stdin would otherwise keep the process from ending.
  if (o.events) std::thread(control_reader, rc, stdin_source()).detach();

  std::unique_ptr<RunOverlay> overlay;
  if (o.overlay && script.settings.showOverlay) {
    overlay = start_run_overlay(name, count_steps(script.steps), language, script.settings.abortHotkey, rc);
  }

  Result<std::unique_ptr<Platform>> desktop = start_desktop(*rc);
  if (!desktop) {
    report_fatal(o, out, desktop.error(), log);
    // The overlay is already up at this point, so it must be closed and its thread awaited before
    // returning.
    if (overlay) {
      overlay->close();
      overlay->wait();
    }
    return exit_code::not_run;
  }

  EventSink sink = make_event_sink(o.events, out, log, overlay.get());
  ExecContext ctx(script, *desktop.value(), sink, rc);
  ctx.flush_output = [&out, &log] { flush_output(out, log); };
  if (o.base) {
    ctx.base_folder = *o.base;
  } else if (!script_path.empty()) {
    // "scripts/a.brix" gives "scripts"; a script carried by the executable gets the executable's
    // folder.
    ctx.base_folder = path_to_utf8(path_from_utf8(script_path).parent_path());
  }
  if (o.start_at) ctx.start_at_step(*o.start_at);
  ctx.language = language;
  ctx.ask_vars = true;

  const auto started = std::chrono::steady_clock::now();
  sink(ev::Start{script.name, count_steps(script.steps)});
  RunResult result = init_vars(ctx);
  // When setting up the variables does not succeed, its result becomes the run's result and no
  // step runs; the End event is still sent.
  if (result.is_ran()) result = run_steps(ctx, script.steps);
  // The browser window stays open; only the connection is closed.
  close_browser_connection(std::move(ctx.browser));
  RunReport report = run_report(result);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  sink(ev::End{report.ok, report.stopped, report.error, static_cast<std::uint64_t>(ms.count())});

  // Follows the End event, which the sink writes at once, so the outcome comes after all event
  // lines.
  if (o.events)
    emit_json_line(out, outcome_value(report.ok, report.stopped, report.error, report.failed_step, ctx.vars));
  if (overlay) {
    // The error box is the last resort: it appears only for a failed run with no overlay, named
    // log or event stream to tell of it.
    finish_overlay(*overlay, o, report, static_cast<std::uint64_t>(ms.count()));
  } else if (report.exit_code == exit_code::failed && !o.log && !o.events) {
    show_error_box(name, report.error.value_or(""));
  }
  return report.exit_code;
}

}  // namespace kolvane
