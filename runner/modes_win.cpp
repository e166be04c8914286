#include <windows.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

#include "core/os/error.h"
#include "core/os/files.h"
#include "core/os/text.h"
#include "core/desktop/recorder.h"
#include "core/desktop/step_channel.h"
#include "core/desktop/ui_texts.h"
#include "core/unicode.h"
#include "core/win/pick.h"
#include "core/win/recorder.h"
#include "core/win/uia.h"
#include "core/win/window.h"
#include "runner/control.h"
#include "runner/exit_code.h"
#include "runner/lines.h"
#include "runner/modes.h"
#include "runner/own_windows.h"
#include "runner/record.h"

namespace kolvane {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kHoverEvery{70};
constexpr milliseconds kRound{15};
constexpr std::chrono::seconds kPickLimit{120};
constexpr milliseconds kReleaseLimit{1500};
constexpr std::chrono::seconds kFlashSearch{3};
constexpr milliseconds kFlashRetry{150};
constexpr milliseconds kFlashShown{380};
constexpr milliseconds kFlashHidden{160};

int answer(SharedStdout& out, std::string_view name, Value value) {
  emit_json_line(out, one_member_value(name, std::move(value)));
  return exit_code::ok;
}

int answer_error(SharedStdout& out, std::string_view message) {
  emit_json_line(out, error_answer_value(message));
  return exit_code::failed;
}

// Every waiting message of the thread; the low-level hooks run in here.
void pump_messages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool rect_is_empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The hooks stay until the release of the picking click has been taken
// too, so that the application underneath sees neither press nor release:
// removed at once, they would let the release through. A button held down
// longer than the limit is let go of.
void take_release(const PickerState& state) {
  const auto until = Clock::now() + kReleaseLimit;
  while (state.swallow_release && Clock::now() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    pump_messages();
  }
}

// The loop both pickers share: hover checks at most every 70 ms when the
// cursor moved, the pick, Esc or the time limit. `on_hover` shows or hides
// the frame for a cursor position; `on_pick` makes the answer.
Value pick_loop(HighlightWindow& highlight, const std::function<void(POINT)>& on_hover,
                const std::function<Value(POINT)>& on_pick) {
  const auto deadline = Clock::now() + kPickLimit;
  auto last_check = Clock::now() - std::chrono::seconds(1);
  POINT last{INT_MIN, INT_MIN};
  for (;;) {
    pump_messages();
    PickerState& state = picker_state();
    if (state.cancelled) return nullptr;
    if (state.picked) {
      hide_highlight(highlight);
      take_release(state);
      return on_pick(POINT{state.picked->first, state.picked->second});
    }
    if (Clock::now() - last_check >= kHoverEvery) {
      last_check = Clock::now();
      POINT now{};
      if (GetCursorPos(&now) && (now.x != last.x || now.y != last.y)) {
        on_hover(now);
        last = now;
      }
    }
    if (Clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(kRound);
  }
}

// Creates the frame, installs the hooks and runs the loop; the answer line
// or an error line.
int run_picker(SharedStdout& out, std::string_view answer_name, bool window_mode,
               const std::function<void(HighlightWindow&, POINT)>& on_hover,
               const std::function<Value(POINT)>& on_pick) {
  std::optional<HighlightWindow> highlight = create_highlight();
  if (!highlight) return answer_error(out, "cannot create the highlight window");
  Value picked;
  {
    PickerHooks hooks(window_mode);
    if (!hooks.ok()) {
      destroy_window(highlight->hwnd);
      return answer_error(out, os_error_text(hooks.error()));
    }
    picked = pick_loop(*highlight, [&](POINT p) { on_hover(*highlight, p); }, on_pick);
  }
  destroy_window(highlight->hwnd);
  return answer(out, answer_name, std::move(picked));
}

}  // namespace

int pick_element_mode(Lang) {
  SharedStdout out;
  Result<UiaContext> uia = uia_init();
  if (!uia) return answer_error(out, uia.error());
  UiaContext& ctx = uia.value();
  auto other_process_element = [&](POINT p) -> Element {
    Element e = element_from_point(ctx, p.x, p.y);
    if (!e || element_is_own_process(ctx, e)) return nullptr;
    return e;
  };
  return run_picker(
      out, "target", false,
      [&](HighlightWindow& h, POINT p) {
        Element e = other_process_element(p);
        if (!e) return hide_highlight(h);
        Rect r = element_rect(ctx, e);
        if (!rect_is_empty(r)) show_highlight(h, r, describe_element(ctx, e) + "   \u00b7   Ctrl+Click");
      },
      [&](POINT p) -> Value {
        Element e = other_process_element(p);
        if (!e) return nullptr;
        return target_to_value(target_from_element(ctx, e, Pt{p.x, p.y}));
      });
}

int pick_window_mode(Lang) {
  SharedStdout out;
  return run_picker(
      out, "window", true,
      [](HighlightWindow& h, POINT p) {
        std::optional<HWND> w = window_under_point(p.x, p.y);
        if (!w) return hide_highlight(h);
        DWORD pid = 0;
        GetWindowThreadProcessId(*w, &pid);
        show_highlight(h, window_rect(*w), process_name(pid) + "  \u00b7  " + window_title(*w) + "   \u00b7   Click");
      },
      [](POINT p) -> Value {
        std::optional<HWND> w = window_under_point(p.x, p.y);
        if (!w) return nullptr;
        return winsel_to_value(winsel_for_window(*w));
      });
}

int flash_mode(const std::string& target_path, Lang) {
  SharedStdout out;
  Result<std::string> bytes = fsys::read_file(target_path);
  if (!bytes) return answer_error(out, bytes.error());
  if (!is_valid_utf8(bytes.value())) return answer_error(out, "stream did not contain valid UTF-8");
  Result<Target> target = target_from_json(bytes.value());
  if (!target) return answer_error(out, target.error());
  Result<UiaContext> uia = uia_init();
  if (!uia) return answer_error(out, uia.error());
  UiaContext& ctx = uia.value();

  const auto deadline = Clock::now() + kFlashSearch;
  Rect rect;
  std::string label;
  for (;;) {
    Result<Resolution> found = resolve_target(ctx, target.value());
    if (!found) return answer_error(out, found.error());
    const Resolution& r = found.value();
    if (r.kind == Resolution::Kind::WindowOnly) {
      rect = window_rect(to_hwnd(r.hwnd));
      label = window_title(to_hwnd(r.hwnd));
      break;
    }
    if (r.kind == Resolution::Kind::ElementFound) {
      rect = element_rect(ctx, r.element);
      label = describe_element(ctx, r.element);
      break;
    }
    if (Clock::now() >= deadline) return answer(out, "found", false);
    std::this_thread::sleep_for(kFlashRetry);
  }

  std::optional<HighlightWindow> highlight = create_highlight();
  if (!highlight) return answer_error(out, "cannot create the highlight window");
  for (int phase = 0; phase < 6; ++phase) {
    bool shown = phase % 2 == 0;
    if (shown) show_highlight(*highlight, rect, label);
    else hide_highlight(*highlight);
    const auto phase_end = Clock::now() + (shown ? kFlashShown : kFlashHidden);
    while (Clock::now() < phase_end) {
      pump_messages();
      std::this_thread::sleep_for(kRound);
    }
  }
  destroy_window(highlight->hwnd);
  return answer(out, "found", true);
}

}  // namespace kolvane

namespace kolvane {

// The user ends a recording with "stop" (or the end of the input), the
// overlay's Stop, the abort hotkey or by closing the overlay; the recorder
// records nothing while the overlay shows paused.
int record_mode(Lang lang) {
  SharedStdout out;
  RunControlPtr rc = new_run_control();
  // Never joined: it may be blocked in a read when the process ends.
  std::thread(record_stop_reader, rc, stdin_source()).detach();
  const std::string hotkey = "Pause";
  std::unique_ptr<RunOverlay> overlay =
      start_run_overlay(std::string(recording_title(lang)), 0, lang, hotkey, rc);

  RecorderContext context{std::make_shared<StepChannel>(), std::make_shared<std::atomic<bool>>(false),
                          {hotkey}, [rc]() -> std::optional<std::chrono::steady_clock::time_point> {
                            std::lock_guard<std::mutex> hold(rc->pause_lock);
                            if (!rc->paused) return std::nullopt;
                            return rc->paused_at;
                          }};
  std::thread recorder(recorder_main, context);

  std::uint64_t count = 0;
  run_record_loop(RecordLoop{
      *context.channel, *rc, [&] { return overlay && overlay->closed(); },
      [&] {
        context.stop->store(true);
        wake_recorder();
        recorder.join();
      },
      [&](const Value& step) { emit_record_step(out, overlay.get(), lang, count, step); }});
  if (overlay) overlay->close();
  emit_json_line(out, record_end_value(count));
  return exit_code::ok;
}

}  // namespace kolvane
