// The action recorder's state machine: what the user's presses, observed by
// the low-level hooks, become as script steps (`ui.click`, `ui.type`,
// `ui.keys`). Pure: the hooks, the element lookup and the clock are the
// caller's, so every rule here is tested without a desktop.
//
// Input methods that compose accented letters rewrite what was typed by
// sending their own Backspace and Unicode keys a few milliseconds after the
// real key; the 80 ms rules below keep the recorded text as the user saw it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/desktop/overlay_layout.h"
#include "core/script/script.h"
#include "core/script/target.h"

namespace kolvane {

using RecorderInstant = std::chrono::steady_clock::time_point;

struct MousePress {
  RecorderInstant time;
  std::int32_t x = 0, y = 0;  // screen pixels
  bool right = false;
  // The open menu's program window, or the open drop-down list, that the
  // press was made in, as seen when it was made (0: neither): both close
  // with the press, before anything of them can be read.
  std::uintptr_t popup = 0;
};

struct KeyPress {
  std::optional<std::string> text;  // what the key produced, UTF-8
  RecorderInstant time;
  std::uint16_t vk = 0;
  bool packet = false;    // VK_PACKET: a Unicode character sent by a program
  bool injected = false;  // the hook's injected flag
  bool ctrl = false, alt = false, win = false, shift = false;
};

using RecordedInput = std::variant<MousePress, KeyPress>;

// A click whose step waits: a second press may still make it a double click.
struct PendingClick {
  Target target;
  RecorderInstant time;
  std::int32_t x = 0, y = 0;
  bool right = false;
  bool double_ = false;
};

inline constexpr std::chrono::milliseconds kImeWindow{80};

struct RecorderState {
  std::optional<PendingClick> pending_click;
  std::string typed_text;
  // The text of the last key press through the normal path; replacements
  // and quick Backspaces within 80 ms of it act on it.
  std::optional<std::string> last_chunk;
  RecorderInstant last_chunk_time;
  std::size_t chunk_start = 0;  // byte offset of last_chunk in typed_text
  bool last_chunk_typed = false;
  std::chrono::milliseconds double_click_time{500};
  // The recording's own hotkeys: they act on the recording and are never
  // recorded, or the script would stop itself where the recording ended.
  std::vector<HotkeyRegistration> hotkeys;
  // The recording was paused at the last look.
  bool paused = false;
};

// The press is this hotkey: its key with exactly its modifiers.
bool is_hotkey_press(const HotkeyRegistration& hotkey, const KeyPress& press);

struct RecorderEnv {
  // The target of the element under a press: none when there is no element,
  // it belongs to the runner, or no target can be made.
  std::function<std::optional<Target>(const MousePress& press)> click_target;
  // Whether the foreground window belongs to the runner.
  std::function<bool()> foreground_is_own;
  // When the pause that holds now began, none while the recording is not
  // paused; nothing done after that instant is recorded.
  std::function<std::optional<RecorderInstant>()> paused_since;
};

// One queued observation; finished steps are appended to `out` in order.
void recorder_handle(RecorderState& state, const RecordedInput& input, const RecorderEnv& env,
                     std::vector<Step>& out);
// A pending click older than the double-click time is sent.
void recorder_tick(RecorderState& state, RecorderInstant now, std::vector<Step>& out);
// One pass of the loop: the whole queue in order, then the tick. Once the
// recording is paused, the click and the text that came before become
// their steps at once, and the presses that follow are not recorded until
// it resumes.
void recorder_pass(RecorderState& state, const std::vector<RecordedInput>& queue, RecorderInstant now,
                   const RecorderEnv& env, std::vector<Step>& out);
// At stop: the pending click, then the typed text.
void recorder_finish(RecorderState& state, std::vector<Step>& out);

// Sends the typed text as one `ui.type` step, if any, and forgets the last
// chunk (it pointed into text that is gone).
void flush_typed_text(RecorderState& state, std::vector<Step>& out);
Step recorded_click_step(const PendingClick& click);
Step new_recorded_step(std::string type, Value params);

// The name the recorder gives a key without text, or none for keys it
// leaves out.
std::optional<std::string> recorded_key_name(std::uint16_t vk);
// Modifiers in the order Ctrl, Alt, Shift, Win, then the name; Shift alone
// before a one-character name is left out.
std::string recorded_keys_text(const KeyPress& press, std::string_view name);
// A key's translated text as the recorder keeps it: none when empty or
// holding a control character (below 32, or 127 to 159).
std::optional<std::string> usable_key_text(std::string text);

}  // namespace kolvane
