/*
 * Plays scripted presses into the recorder and compares the steps that come out. Small builders
 * make the presses from millisecond offsets, env stands in for the desktop, and run feeds the
 * presses one per pass and renders each step as a short line. Most behaviour is laid out in tables
 * of named cases, while the step values and the pause are tested on a RecorderState directly,
 * because they depend on the exact JSON or on what each pass leaves behind.
 */
#include "core/desktop/recorder.h"

#include <gtest/gtest.h>

#include <cctype>

namespace kolvane {
namespace recorder_tests {
namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// The zero point for the offsets; the recorder compares only differences between instants, so its
// value does not matter.
const RecorderInstant t0{std::chrono::seconds(1000)};
RecorderInstant at(int ms) { return t0 + milliseconds(ms); }

MousePress press(int ms, int x, int y, bool right = false) { return {at(ms), x, y, right}; }

KeyPress key(int ms, std::uint16_t vk, std::optional<std::string> text = std::nullopt) {
  KeyPress k;
  k.time = at(ms);
  k.vk = vk;
  k.text = std::move(text);
  return k;
}
KeyPress chr(int ms, const std::string& text) {
  // A single byte gets the key code of its capital letter, as a real key would. Longer UTF-8 text
  // gets 0, which matches no modifier or hotkey, and the text path needs no more of the code than
  // that.
  return key(ms, static_cast<std::uint16_t>(text.size() == 1 ? std::toupper(text[0]) : 0), text);
}
KeyPress injected(KeyPress k) {
  k.injected = true;
  return k;
}
KeyPress packet(int ms, const std::string& text) {
  // 231 is VK_PACKET. The recorder decides by the packet flag, not by this code.
  KeyPress k = key(ms, 231, text);
  k.packet = true;
  k.injected = true;
  return k;
}
// Mind the order of the four flags: ctrl, alt, shift, win. It is the order of the case names only
// in part, as "win+shift+s" shows.
KeyPress mods(KeyPress k, bool ctrl, bool alt, bool shift, bool win) {
  k.ctrl = ctrl;
  k.alt = alt;
  k.shift = shift;
  k.win = win;
  return k;
}

// Elements are found everywhere but x < 0; the target names the point.
RecorderEnv env(bool own_foreground = false) {
  // paused_since stays empty, which recorder_pass takes as a recording that is not paused.
  RecorderEnv e;
  e.click_target = [](const MousePress& m) -> std::optional<Target> {
    if (m.x < 0) return std::nullopt;
    Target t;
    t.window.process = "notepad.exe";
    t.point = Pt{m.x, m.y};
    return t;
  };
  e.foreground_is_own = [own_foreground] { return own_foreground; };
  return e;
}

// Each step as "type param" (the click's button, the typed text, the keys).
Strings run(const std::vector<RecordedInput>& inputs, const RecorderEnv& e = env(), int end_ms = -1,
            std::vector<HotkeyRegistration> hotkeys = {}) {
  RecorderState s;
  s.double_click_time = milliseconds(500);
  s.hotkeys = std::move(hotkeys);
  std::vector<Step> out;
  // Each press gets a pass of its own at its own time, so the tick runs after every press, as it
  // would in a slow stream of input.
  for (const auto& in : inputs) recorder_pass(s, {in}, std::visit([](auto& i) { return i.time; }, in), e, out);
  // With an end time there is only a tick and no finish: a click that is still pending, or text
  // still waiting, then stays out of the result.
  if (end_ms >= 0) recorder_tick(s, at(end_ms), out);
  else recorder_finish(s, out);
  Strings lines;
  for (const Step& st : out) {
    const Value& p = st.params;
    if (st.type == "ui.click") lines.push_back("click " + p["button"].get<std::string>());
    else if (st.type == "ui.type") lines.push_back("type " + p["text"].get<std::string>());
    else lines.push_back(st.type + " " + p["keys"].get<std::string>());
  }
  return lines;
}

TEST(Recorder, ClickTextEnter) {
  // The "a" sends the click and Enter sends the text, so nothing is left for the finish at the
  // end.
  EXPECT_EQ(run({press(0, 100, 100), chr(600, "a"), chr(700, "b"), chr(800, "c"), key(900, 13)}),
            (Strings{"click left", "type abc", "ui.keys Enter"}));
}

TEST(Recorder, StepValues) {
  RecorderState s;
  std::vector<Step> out;
  // Calls recorder_handle directly, without a tick, so the click comes out through recorder_finish
  // alone.
  recorder_handle(s, press(0, 10, 20, true), env(), out);
  recorder_finish(s, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(step_to_value(out[0]).dump(),
            R"({"id":"","type":"ui.click","enabled":true,"params":{"target":{"window":{"process":"notepad.exe"},"point":{"x":10,"y":20}},"button":"right"}})");
  out.clear();
  recorder_handle(s, chr(0, "x"), env(), out);
  // Tab flushes the "x" ahead of itself, so both steps are there without a finish.
  recorder_handle(s, key(10, 9), env(), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].params.dump(), R"({"text":"x"})");
  EXPECT_EQ(out[1].params.dump(), R"({"keys":"Tab"})");
}

TEST(Recorder, Clicks) {
  // The cases sit on both sides of the limits: 3 pixels off joins into a double click and 5 does
  // not; 500 ms leaves the click pending and 501 sends it. A right press neither joins a left one
  // nor another right one.
  struct Case {
    const char* name;
    std::vector<RecordedInput> inputs;
    int end_ms;  // -1: stop at the end
    Strings steps;
  } cases[] = {
      {"double", {press(0, 100, 100), press(200, 103, 97)}, -1, {"click double"}},
      {"third press starts anew", {press(0, 100, 100), press(200, 103, 97), press(300, 100, 100)}, -1,
       {"click double", "click left"}},
      {"too far", {press(0, 100, 100), press(100, 105, 100)}, -1, {"click left", "click left"}},
      {"too late", {press(0, 100, 100), press(501, 100, 100)}, -1, {"click left", "click left"}},
      {"left then right", {press(0, 100, 100), press(100, 100, 100, true)}, -1, {"click left", "click right"}},
      {"right twice", {press(0, 5, 5, true), press(100, 5, 5, true)}, -1, {"click right", "click right"}},
      {"sent after the double-click time", {press(0, 1, 1)}, 501, {"click left"}},
      {"still pending", {press(0, 1, 1)}, 500, {}},
      {"no element", {press(0, -1, 1), chr(10, "a")}, -1, {"type a"}},
      {"text before the click", {chr(0, "a"), chr(10, "b"), chr(20, "c"), press(30, 1, 1)}, -1,
       {"type abc", "click left"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.inputs, env(), c.end_ms), c.steps) << c.name;
}

TEST(Recorder, KeysAndEditing) {
  // Backspace is tried on both sides of the 80 ms window. 100 ms after "b" it deletes the "b"; 50
  // ms after, it deletes the "a" in front and keeps the "b", since an input method's replacement
  // would come next. Key code 255 has no name, so it makes no step and does not split the text
  // around it.
  struct Case {
    const char* name;
    std::vector<RecordedInput> inputs;
    Strings steps;
  } cases[] = {
      {"slow backspace", {chr(0, "a"), chr(100, "b"), key(200, 8), chr(300, "c")}, {"type ac"}},
      {"quick backspace keeps the chunk", {chr(0, "a"), chr(100, "b"), key(150, 8)}, {"type b"}},
      {"backspace alone", {key(0, 8)}, {"ui.keys Backspace"}},
      {"ctrl+backspace", {chr(0, "a"), mods(key(100, 8), true, false, false, false)},
       {"type a", "ui.keys Ctrl+Backspace"}},
      {"utf-8 backspace", {chr(0, "é"), chr(100, "日"), key(200, 8)}, {"type é"}},
      {"shift+tab", {mods(key(0, 9), false, false, true, false)}, {"ui.keys Shift+Tab"}},
      {"ctrl+shift+s", {mods(key(0, 'S'), true, false, true, false)}, {"ui.keys Ctrl+Shift+S"}},
      {"win+shift+s", {mods(key(0, 'S'), false, false, true, true)}, {"ui.keys Shift+Win+S"}},
      {"alt+f4", {mods(key(0, 115), false, true, false, false)}, {"ui.keys Alt+F4"}},
      {"ctrl+alt+home", {mods(key(0, 36), true, true, false, false)}, {"ui.keys Ctrl+Alt+Home"}},
      {"shift on a character", {mods(key(0, '7'), false, false, true, false)}, {"ui.keys 7"}},
      {"numpad and f13", {key(0, 96), key(10, 105), key(20, 124)}, {"ui.keys Numpad0", "ui.keys Numpad9",
                                                                     "ui.keys F13"}},
      {"space types", {chr(0, "a"), key(10, 32, " "), chr(20, "b")}, {"type a b"}},
      {"modifiers alone", {key(0, 16), key(1, 17), key(2, 18), key(3, 91), key(4, 20), key(5, 162)}, {}},
      {"unnamed key", {chr(0, "a"), key(10, 255), chr(20, "b")}, {"type ab"}},
      {"key sends the pending click", {press(0, 1, 1), key(10, 40)}, {"click left", "ui.keys Down"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.inputs), c.steps) << c.name;
}

TEST(Recorder, InputMethodRules) {
  // The composition case runs as follows: the third key makes "xaa" with its chunk at 2, the
  // Backspace 5 ms later removes the "a" before it, leaving "xa" with the chunk at 1, and the
  // packet cuts the text back to "x" and adds "â". In the late cases 100 ms have passed, so the
  // text is appended.
  struct Case {
    const char* name;
    std::vector<RecordedInput> inputs;
    Strings steps;
  } cases[] = {
      // x, a, then a again later; the input method's Backspace and â follow.
      {"composition", {chr(0, "x"), chr(10, "a"), chr(200, "a"), injected(key(205, 8)), packet(210, "â")},
       {"type xâ"}},
      {"injected repeat replaces", {chr(0, "a"), injected(chr(10, "a"))}, {"type a"}},
      {"late injected repeat appends", {chr(0, "a"), injected(chr(100, "a"))}, {"type aa"}},
      {"packet outside the window appends", {chr(0, "a"), packet(100, "ư")}, {"type aư"}},
      {"packet alone", {packet(0, "ơ"), packet(5, "ư")}, {"type ơư"}},
      {"packet within the window replaces", {chr(0, "u"), packet(20, "ư")}, {"type ư"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.inputs), c.steps) << c.name;
}

// In the first run the packet finds no chunk and starts new text, "â". The Backspace then takes
// the slow path although it is only 10 ms later, and removes that "â", so "c" is alone in the last
// step.
TEST(Recorder, AFlushForgetsTheLastChunk) {
  // "ab", a click that sends it, then within 80 ms of the "b" a replacement
  // and a quick Backspace: nothing reaches into the text already sent.
  EXPECT_EQ(run({chr(0, "a"), chr(10, "b"), press(20, 1, 1), packet(30, "â"), key(40, 8), chr(50, "c")}),
            (Strings{"type ab", "click left", "type c"}));
  EXPECT_EQ(run({chr(0, "a"), chr(10, "b"), press(20, 1, 1), injected(chr(30, "b"))}),
            (Strings{"type ab", "click left", "type b"}));
  EXPECT_EQ(run({chr(0, "a"), chr(10, "b"), key(20, 13), packet(30, "x")}),
            (Strings{"type ab", "ui.keys Enter", "type x"}));
}

TEST(Recorder, OwnForegroundDropsKeys) {
  // Only keys are dropped while the runner's window is in front. The click was already pending, is
  // not sent by the ignored keys, and comes out at the finish.
  EXPECT_EQ(run({press(0, 1, 1), chr(10, "a"), key(20, 13)}, env(true)), (Strings{"click left"}));
}

TEST(Recorder, TheRecordingsHotkeysAreNeverRecorded) {
  // What stops the recording must not become its last step: the script
  // would stop itself there when played.
  const std::vector<HotkeyRegistration> stop = {*abort_hotkey_registration("Pause"),
                                               *abort_hotkey_registration("Ctrl+Alt+F9")};
  // 19 is Pause and 120 is F9 (120 - 111 = 9). In the last case each press has one modifier too
  // many or too few for its hotkey, so all three are recorded.
  struct Case {
    const char* name;
    std::vector<RecordedInput> inputs;
    Strings steps;
  } cases[] = {
      {"Pause alone leaves the pending click and the text for the end",
       {press(0, 1, 1), chr(10, "a"), key(20, 19)},
       {"click left", "type a"}},
      {"the other hotkey with exactly its modifiers",
       {chr(0, "a"), mods(key(10, 120), true, true, false, false)},
       {"type a"}},
      {"the same key with other modifiers is an ordinary key",
       {mods(key(0, 19), true, false, false, false), mods(key(10, 120), true, false, false, false),
        mods(key(20, 120), true, true, true, false)},
       {"ui.keys Ctrl+Pause", "ui.keys Ctrl+F9", "ui.keys Ctrl+Alt+Shift+F9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.inputs, env(), -1, stop), c.steps) << c.name;
  // without hotkeys the key is recorded as any other
  EXPECT_EQ(run({key(0, 19)}), (Strings{"ui.keys Pause"}));
}

// A pause ends what was begun before it: the pending click and the typed
// text become their steps as the pause begins (typed text would otherwise
// wait for a click that comes while paused); presses while paused are not
// recorded, and recording goes on after the resume.
TEST(Recorder, WhatCameBeforeAPauseIsSentAsItBegins) {
  std::optional<RecorderInstant> paused;
  RecorderEnv e = env();
  // Captures by reference, so setting or resetting paused between passes starts or ends the pause.
  e.paused_since = [&] { return paused; };
  RecorderState s;
  s.double_click_time = milliseconds(500);
  std::vector<Step> out;
  auto pass = [&](std::vector<RecordedInput> q, int ms) { recorder_pass(s, q, at(ms), e, out); };
  pass({press(0, 5, 5)}, 0);
  // The "a" sends the click from 0 ms; no click or key has ended "ab" yet.
  pass({chr(600, "a"), chr(610, "b")}, 610);
  EXPECT_EQ(out.size(), 1u);  // the click; the text waits
  paused = at(700);
  // An empty queue is enough: the pass itself notices the pause and sends "ab".
  pass({}, 700);
  EXPECT_EQ(out.size(), 2u);
  // All three presses come after 700, so they are dropped, although the pass looks at them only at
  // 1500.
  pass({press(800, 9, 9), chr(900, "x"), key(910, 13)}, 1500);
  paused.reset();
  // Keys typed just before the pause but looked at only after it began
  // still count.
  pass({chr(1600, "d")}, 1600);
  paused = at(1700);
  // The pause began at 1700: "e" at 1650 joins the waiting "d", while the press at 1750 is dropped
  // and "de" is sent.
  pass({chr(1650, "e"), press(1750, 9, 9)}, 1800);
  paused.reset();
  // The state has left its pause, so the click is recorded, "c" sends it, and the finish sends
  // "c".
  pass({press(2000, 7, 7), chr(2600, "c")}, 2600);
  recorder_finish(s, out);
  Strings steps;
  for (const Step& st : out)
    steps.push_back(st.type == "ui.click" ? "click" : "type " + st.params["text"].get<std::string>());
  EXPECT_EQ(steps, (Strings{"click", "type ab", "type de", "click", "type c"}));
}

TEST(Recorder, UsableKeyText) {
  EXPECT_EQ(usable_key_text("a"), "a");
  EXPECT_EQ(usable_key_text(" "), " ");
  EXPECT_EQ(usable_key_text("é"), "é");
  EXPECT_EQ(usable_key_text(""), std::nullopt);
  EXPECT_EQ(usable_key_text("\r"), std::nullopt);
  EXPECT_EQ(usable_key_text("\x7f"), std::nullopt);
  // The bytes C2 85 are U+0085, a control character, so the ordinary "a" before it is rejected
  // along with it.
  EXPECT_EQ(usable_key_text("a\xc2\x85"), std::nullopt);
}

}  // namespace
}  // namespace recorder_tests
}  // namespace kolvane
