/*
 * Turns observed presses into script steps by holding back what may still change: a click that may
 * become a double click, and typed text that may grow or be rewritten. recorder_pass feeds a queue
 * through recorder_handle and then ticks, and recorder_finish sends what is left. A press with a
 * target flushes the text before it becomes pending, and a recorded key sends the pending click
 * before it adds text, so the two are never held together and steps keep the order of the input.
 */
#include "core/desktop/recorder.h"

#include <algorithm>
#include <cstdlib>

#include "core/desktop/keys.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

using std::chrono::milliseconds;

// A later instant minus an earlier one; an instant before `since` counts as
// no time at all.
RecorderInstant::duration since(RecorderInstant t, RecorderInstant since) {
  return t < since ? RecorderInstant::duration::zero() : t - since;
}

void send_pending(RecorderState& s, std::vector<Step>& out) {
  if (!s.pending_click) return;
  out.push_back(recorded_click_step(*s.pending_click));
  s.pending_click.reset();
}

// Exactly 80 ms still counts, and so does a press stamped earlier than the chunk. False once
// last_chunk has been reset.
bool within_chunk_window(const RecorderState& s, RecorderInstant t) {
  return s.last_chunk && since(t, s.last_chunk_time) <= kImeWindow;
}

// The start of the character that ends before byte `end`.
std::size_t previous_char_start(const std::string& text, std::size_t end) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte: in "a日", 4 bytes long,
  // end 4 gives 1. An end of 0 gives 0.
  std::size_t p = end;
  while (p > 0) {
    --p;
    if ((static_cast<unsigned char>(text[p]) & 0xC0) != 0x80) break;
  }
  return p;
}

bool is_modifier_or_lock(std::uint16_t v) {
  return v == vk::shift || v == vk::control || v == vk::alt || v == vk::capslock || v == vk::lwin ||
         v == vk::rwin || (v >= vk::lshift && v <= vk::ralt);
}

void handle_mouse(RecorderState& s, const MousePress& m, const RecorderEnv& env, std::vector<Step>& out) {
  if (s.pending_click) {
    PendingClick& p = *s.pending_click;
    // Only a second left press within 4 pixels on both axes upgrades the pending click. It stays
    // pending with its first time and target; a third press finds double_ set and starts a new
    // click.
    if (!m.right && !p.right && !p.double_ && std::abs(m.x - p.x) <= 4 && std::abs(m.y - p.y) <= 4 &&
        since(m.time, p.time) <= s.double_click_time) {
      p.double_ = true;
      return;
    }
    // Sent before the lookup, so a press that finds no target still ends the earlier click.
    send_pending(s, out);
  }
  std::optional<Target> target = env.click_target ? env.click_target(m) : std::nullopt;
  if (!target) return;
  flush_typed_text(s, out);
  s.pending_click = PendingClick{std::move(*target), m.time, m.x, m.y, m.right, false};
}

void handle_text(RecorderState& s, const KeyPress& k, const std::string& text) {
  bool within = within_chunk_window(s, k.time);
  // Within the window, a packet or an injected repeat of the same typed text replaces the last
  // chunk instead of adding to it. The chunk is then forgotten, so a second packet appends.
  if (within && (k.packet || (k.injected && s.last_chunk_typed && text == *s.last_chunk))) {
    s.typed_text.resize(std::min(s.chunk_start, s.typed_text.size()));
    s.typed_text += text;
    s.last_chunk.reset();
    return;
  }
  if (k.packet) {
    s.typed_text += text;
    s.last_chunk.reset();
    return;
  }
  // Taken before the append, so the offset points at the start of this chunk.
  s.chunk_start = s.typed_text.size();
  s.last_chunk = text;
  s.last_chunk_typed = !k.injected;
  s.last_chunk_time = k.time;
  s.typed_text += text;
}

void handle_key_without_text(RecorderState& s, const KeyPress& k, std::vector<Step>& out) {
  if (k.vk == vk::back && !k.ctrl && !k.alt && !s.typed_text.empty()) {
    std::size_t start = std::min(s.chunk_start, s.typed_text.size());
    if (within_chunk_window(s, k.time) && start > 0) {
      // A quick Backspace removes the character before the chunk and keeps the chunk, which the
      // replacement that follows will overwrite. With "xa" and a new chunk "a", Backspace leaves
      // "xa" with the chunk at 1, and a packet "â" then gives "xâ".
      std::size_t prev = previous_char_start(s.typed_text, start);
      s.typed_text.erase(prev, start - prev);
      s.chunk_start = prev;
    } else {
      // A slow Backspace, or one with nothing before the chunk, deletes the last whole character,
      // as the user would see it.
      s.typed_text.erase(previous_char_start(s.typed_text, s.typed_text.size()));
      s.last_chunk.reset();
    }
    return;
  }
  // Reset even for a key without a name, which otherwise leaves the typed text whole.
  s.last_chunk.reset();
  std::optional<std::string> name = recorded_key_name(k.vk);
  if (!name) return;
  flush_typed_text(s, out);
  Value params = Value::object();
  params["keys"] = recorded_keys_text(k, *name);
  out.push_back(new_recorded_step("ui.keys", std::move(params)));
}

bool is_any_hotkey(const RecorderState& s, const KeyPress& k) {
  return std::any_of(s.hotkeys.begin(), s.hotkeys.end(),
                     [&](const HotkeyRegistration& h) { return is_hotkey_press(h, k); });
}

void handle_key(RecorderState& s, const KeyPress& k, const RecorderEnv& env, std::vector<Step>& out) {
  // These keys return before the pending click is sent, so pressing one between two clicks does
  // not break a double click.
  if (is_modifier_or_lock(k.vk) || is_any_hotkey(s, k) ||
      (env.foreground_is_own && env.foreground_is_own()))
    return;
  send_pending(s, out);
  if (k.text) {
    handle_text(s, k, *k.text);
  } else {
    handle_key_without_text(s, k, out);
  }
}

}  // namespace

// Modifiers must match exactly: an extra Shift makes it another key. Bits of mods above these four
// are ignored.
bool is_hotkey_press(const HotkeyRegistration& h, const KeyPress& k) {
  // RegisterHotKey's modifier flags: Alt 1, Ctrl 2, Shift 4, Win 8.
  return k.vk == h.vk && k.alt == ((h.mods & 1) != 0) && k.ctrl == ((h.mods & 2) != 0) &&
         k.shift == ((h.mods & 4) != 0) && k.win == ((h.mods & 8) != 0);
}

Step new_recorded_step(std::string type, Value params) {
  Step s;
  s.type = std::move(type);
  // Params that are not an object are replaced by an empty one, so a step's params can be indexed
  // by name.
  s.params = params.is_object() ? std::move(params) : Value::object();
  return s;
}

Step recorded_click_step(const PendingClick& c) {
  Value params = Value::object();
  params["target"] = target_to_value(c.target);
  params["button"] = c.right ? "right" : c.double_ ? "double" : "left";
  return new_recorded_step("ui.click", std::move(params));
}

void flush_typed_text(RecorderState& s, std::vector<Step>& out) {
  // The last chunk described text that is now sent: a later replacement or
  // quick Backspace must not reach into it.
  s.last_chunk.reset();
  s.chunk_start = 0;
  if (s.typed_text.empty()) return;
  Value params = Value::object();
  params["text"] = std::move(s.typed_text);
  // A moved-from string has unspecified content; clearing it makes it empty for the next text.
  s.typed_text.clear();
  out.push_back(new_recorded_step("ui.type", std::move(params)));
}

void recorder_handle(RecorderState& s, const RecordedInput& input, const RecorderEnv& env,
                     std::vector<Step>& out) {
  if (const auto* m = std::get_if<MousePress>(&input)) {
    handle_mouse(s, *m, env, out);
  } else {
    handle_key(s, std::get<KeyPress>(input), env, out);
  }
}

void recorder_tick(RecorderState& s, RecorderInstant now, std::vector<Step>& out) {
  // Strictly later, the counterpart of the <= in handle_mouse: with 500 ms, a click is still
  // pending at 500 and sent at 501.
  if (s.pending_click && since(now, s.pending_click->time) > s.double_click_time) send_pending(s, out);
}

void recorder_pass(RecorderState& s, const std::vector<RecordedInput>& queue, RecorderInstant now,
                   const RecorderEnv& env, std::vector<Step>& out) {
  // Read once, so the whole queue is judged against the same instant.
  const std::optional<RecorderInstant> paused = env.paused_since ? env.paused_since() : std::nullopt;
  // Typed text waits for the next click to end it, and that click would
  // come while paused (or never): what was done before the pause is sent
  // the moment it begins.
  auto pause_begins = [&] {
    // Only on entering the pause; later passes during the same pause find s.paused set and send
    // nothing more.
    if (!s.paused) recorder_finish(s, out);
    s.paused = true;
  };
  for (const auto& input : queue) {
    const RecorderInstant t = std::visit([](const auto& i) { return i.time; }, input);
    if (paused && t >= *paused) {
      pause_begins();
      continue;
    }
    recorder_handle(s, input, env, out);
  }
  // After the loop, so queued presses from before the pause are still counted, and also needed
  // when the queue is empty.
  if (paused) pause_begins();
  s.paused = paused.has_value();
  recorder_tick(s, now, out);
}

void recorder_finish(RecorderState& s, std::vector<Step>& out) {
  send_pending(s, out);
  flush_typed_text(s, out);
}

std::optional<std::string> recorded_key_name(std::uint16_t v) {
  switch (v) {
    case 8: return "Backspace";
    case 9: return "Tab";
    case 13: return "Enter";
    case 19: return "Pause";
    case 27: return "Esc";
    case 32: return "Space";
    case 33: return "PageUp";
    case 34: return "PageDown";
    case 35: return "End";
    case 36: return "Home";
    case 37: return "Left";
    case 38: return "Up";
    case 39: return "Right";
    case 40: return "Down";
    case 44: return "PrintScreen";
    case 45: return "Insert";
    case 46: return "Delete";
    case 93: return "Apps";
    case 187: return "Plus";
    case 188: return "Comma";
    case 189: return "Minus";
    case 190: return "Period";
    default: break;
  }
  // Digits and capital letters have their ASCII codes as key codes. Below, 96 becomes Numpad0 and
  // 124 becomes F13.
  if ((v >= 48 && v <= 57) || (v >= 65 && v <= 90)) return std::string(1, static_cast<char>(v));
  if (v >= 96 && v <= 105) return "Numpad" + std::to_string(v - 96);
  if (v >= 112 && v <= 135) return "F" + std::to_string(v - 111);
  return std::nullopt;
}

std::string recorded_keys_text(const KeyPress& k, std::string_view name) {
  std::string text;
  if (k.ctrl) text += "Ctrl+";
  if (k.alt) text += "Alt+";
  // Shift+7 is written "7", but Shift+Tab and Shift+Win+S keep their Shift.
  bool lone_shift_on_char = !k.ctrl && !k.alt && !k.win && char_count(name) == 1;
  if (k.shift && !lone_shift_on_char) text += "Shift+";
  if (k.win) text += "Win+";
  return text.append(name);
}

std::optional<std::string> usable_key_text(std::string text) {
  if (text.empty()) return std::nullopt;
  for (std::size_t pos = 0; pos < text.size();) {
    // Checks code points, not bytes: 0x85 may be an ordinary continuation byte, while U+0085 is a
    // control character. One control character rejects the whole text.
    Utf8Char c = decode_utf8(text, pos);
    if (c.cp < 32 || (c.cp >= 127 && c.cp <= 159)) return std::nullopt;
    pos += c.size;
  }
  return text;
}

}  // namespace kolvane
