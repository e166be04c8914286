// A substitute desktop for tests: answers each operation from a queue of
// scripted answers, records every call as one line, and follows the waiting
// rule with the run's stop flag like the real platform does.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/desktop/keys.h"
#include "core/engine/platform.h"
#include "core/engine/run_control.h"
#include "core/script/target.h"

namespace kolvane {

// Each override writes its arguments to `calls`, then takes the oldest answer queued under its own
// name and turns it into a result. Operations with a time-out go through waiting(), which retries
// with poll_until; the others answer at once. The operation name is what joins a test's answer()
// to the method that uses it, so a name changed in one place must change in the other. Answers
// have to be queued before the call they are meant for, and one call uses up one answer.
class TestPlatform : public Platform {
  // A callable for waiting() that yields an Error rather than a Status, so one type serves
  // operations without a value and those with one, such as ui_read.
  struct TimedOut {
    std::string op;
    Error operator()() const { return fail(op + " timed out"); }
  };
  static TimedOut timed_out(std::string op) { return TimedOut{std::move(op)}; }

 public:
  // The defaults describe success at the first attempt, and each maker below changes one field.
  // Fields can be combined by hand: with attempts 3 and an error, two attempts come to nothing and
  // the third fails.
  struct Answer {
    std::string error;     // non-empty: the operation fails with this text
    int attempts = 1;      // the attempt that gives the answer; 0: never (time-out outcome)
    std::string text;      // ui_read, clipboard_get, ask: the text answered
    bool cancel = false;   // ask: the user cancelled

    static Answer failing(std::string e) { Answer a; a.error = std::move(e); return a; }
    // Only waiting operations look at `attempts`; once() and ask() take such an answer as an
    // immediate success.
    static Answer never() { Answer a; a.attempts = 0; return a; }
    static Answer on_attempt(int n) { Answer a; a.attempts = n; return a; }
    static Answer with_text(std::string t) { Answer a; a.text = std::move(t); return a; }
    static Answer cancelled() { Answer a; a.cancel = true; return a; }
  };

  explicit TestPlatform(StopFlag stop, std::chrono::milliseconds interval = kPollInterval)
      : stop_(std::move(stop)), interval_(interval) {}

  // Queues the answer to the next call of `op` (e.g. "window_focus"); a call
  // without a queued answer succeeds at its first attempt.
  void answer(const std::string& op, Answer a) { queue_[op].push_back(std::move(a)); }
  // Queues separate answers because each is used up by one call; with `times` at zero or below
  // nothing is queued.
  void fail_next(const std::string& op, const std::string& error, int times = 1) {
    for (int i = 0; i < times; ++i) {
      answer(op, Answer::failing(error));
    }
  }

  std::vector<std::string> calls;  // one line per call, in order
  // Summed over the waiting calls and never reset here, so a test of a later call has to compare
  // before and after.
  int attempts = 0;                // attempts made by waiting operations

  Status launch(const std::string& path, const std::string& args, const std::string& cwd,
                const std::optional<WinSel>& window, bool wait, Timeout timeout) override {
    // Flags are written as 1 or 0, and an absent window as "-".
    record("launch " + path + " args=" + args + " cwd=" + cwd + " window=" + win(window) +
           " wait=" + std::to_string(wait) + t(timeout));
    return waiting<void>("launch", timeout, [&] {
      // With `wait` set and no window, running out of time counts as success; otherwise it is an
      // error. Both returns must have the type Status, since a lambda has a single deduced return
      // type, hence the conversion on the next line.
      if (wait && !window) return Status{};
      return Status(fail("launch timed out"));
    });
  }
  Status open(const std::string& target) override {
    record("open " + target);
    return once<void>("open");
  }
  Result<bool> window_wait(const WinSel& window, bool appear, Timeout timeout) override {
    record("window_wait " + describe_window(window) + " appear=" + std::to_string(appear) +
           t(timeout));
    // Running out of time is an ordinary answer here: false, without an error. The trailing true
    // is the value of an attempt that succeeds, whatever `appear` says.
    return waiting<bool>("window_wait", timeout, [] { return Result<bool>(false); }, true);
  }
  Status window_focus(const WinSel& window, Timeout timeout) override {
    record("window_focus " + describe_window(window) + t(timeout));
    return waiting<void>("window_focus", timeout, timed_out("window_focus"));
  }
  Status window_close(const WinSel& window, Timeout timeout) override {
    record("window_close " + describe_window(window) + t(timeout));
    return waiting<void>("window_close", timeout, timed_out("window_close"));
  }
  Status window_state(const WinSel& window, WindowState state, Timeout timeout) override {
    record("window_state " + describe_window(window) + " state=" +
           std::to_string(static_cast<int>(state)) + t(timeout));
    return waiting<void>("window_state", timeout, timed_out("window_state"));
  }
  Status window_move(const WinSel& window, Rect r, Timeout timeout) override {
    record("window_move " + describe_window(window) + " rect=" + std::to_string(r.left) + "," +
           std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + t(timeout));
    return waiting<void>("window_move", timeout, timed_out("window_move"));
  }
  Status ui_click(const Target& target, MouseButton button, bool invoke,
                  const std::vector<std::uint16_t>& mods, Timeout timeout) override {
    std::string m;
    // Codes 17 and 16 give "17+16"; without modifiers nothing follows "mods=".
    for (auto code : mods) m += (m.empty() ? "" : "+") + std::to_string(code);
    record("ui_click " + describe_target(target) + " button=" +
           std::to_string(static_cast<int>(button)) + " invoke=" + std::to_string(invoke) +
           " mods=" + m + t(timeout));
    return waiting<void>("ui_click", timeout, timed_out("ui_click"));
  }
  Status ui_type(const std::optional<Target>& target, const std::string& text, TypeMode mode,
                 bool clear, Timeout timeout) override {
    record("ui_type " + tgt(target) + " text=" + text + " mode=" +
           std::to_string(static_cast<int>(mode)) + " clear=" + std::to_string(clear) +
           t(timeout));
    return waiting<void>("ui_type", timeout, timed_out("ui_type"));
  }
  Status ui_keys(const std::optional<Target>& target, const std::vector<KeyCombo>& keys,
                 Timeout timeout) override {
    std::string k;
    // Each combination is its modifiers, each followed by "+", and then the key, with a space
    // between combinations. Modifier 17 with code 67 gives "17+67"; character 97 alone gives
    // "'97'", where the quotes tell a character's number from a key code.
    for (const auto& c : keys) {
      std::string one;
      for (auto m : c.mods) one += std::to_string(m) + "+";
      one += c.is_code() ? std::to_string(c.code()) : "'" + std::to_string(c.character()) + "'";
      k += (k.empty() ? "" : " ") + one;
    }
    record("ui_keys " + tgt(target) + " keys=" + k + t(timeout));
    return waiting<void>("ui_keys", timeout, timed_out("ui_keys"));
  }
  Result<bool> ui_wait(const Target& target, bool appear, Timeout timeout) override {
    record("ui_wait " + describe_target(target) + " appear=" + std::to_string(appear) +
           t(timeout));
    return waiting<bool>("ui_wait", timeout, [] { return Result<bool>(false); }, true);
  }
  Result<std::string> ui_read(const Target& target, const std::string& prop,
                              Timeout timeout) override {
    record("ui_read " + describe_target(target) + " prop=" + prop + t(timeout));
    // The text must be copied before waiting() runs, because take() removes the answer from the
    // queue. Both look at the front of the same queue, so the text and the attempts or error come
    // from one answer.
    std::string text = peek_text("ui_read");
    return waiting<std::string>("ui_read", timeout, timed_out("ui_read"), text);
  }
  Status mouse_move(std::int32_t x, std::int32_t y, const std::optional<WinSel>& window,
                    Timeout timeout) override {
    record("mouse_move " + std::to_string(x) + "," + std::to_string(y) + " window=" +
           win(window) + t(timeout));
    return waiting<void>("mouse_move", timeout, timed_out("mouse_move"));
  }
  Status mouse_scroll(std::int32_t amount, const std::optional<Target>& target,
                      Timeout timeout) override {
    record("mouse_scroll " + std::to_string(amount) + " " + tgt(target) + t(timeout));
    return waiting<void>("mouse_scroll", timeout, timed_out("mouse_scroll"));
  }
  Result<std::string> clipboard_get() override {
    record("clipboard_get");
    // Copied before once() takes the answer away, as in ui_read.
    std::string text = peek_text("clipboard_get");
    return once<std::string>("clipboard_get", text);
  }
  Status clipboard_set(const std::string& text) override {
    record("clipboard_set " + text);
    return once<void>("clipboard_set");
  }
  Status screenshot(const std::string& path, const std::optional<WinSel>& window,
                    Timeout timeout) override {
    record("screenshot " + path + " window=" + win(window) + t(timeout));
    return waiting<void>("screenshot", timeout, timed_out("screenshot"));
  }
  Status message(const std::string& title, const std::string& text) override {
    record("message " + title + ": " + text);
    return once<void>("message");
  }
  Result<std::optional<std::string>> ask(const std::string& title, const std::string& prompt,
                                         const std::string& default_answer) override {
    record("ask " + title + ": " + prompt + " [" + default_answer + "]");
    // The answer is taken whole, since cancellation and text both matter. An error goes before a
    // cancellation and a cancellation before the text. Without a queued answer the reply is an
    // empty text, not `default_answer`.
    Answer a = take("ask");
    if (!a.error.empty()) return fail(a.error);
    if (a.cancel) return std::optional<std::string>();
    return std::optional<std::string>(a.text);
  }

 private:
  void record(std::string line) { calls.push_back(std::move(line)); }

  // 2 seconds and 500000000 nanoseconds give " timeout=2.500000000"; zero nanoseconds leave out
  // the point as well. The leading space lets callers append it directly.
  static std::string t(Timeout timeout) {
    return " timeout=" + std::to_string(timeout.secs) +
           (timeout.nanos ? "." + std::to_string(timeout.nanos) : "");
  }
  static std::string win(const std::optional<WinSel>& w) {
    return w ? describe_window(*w) : std::string("-");
  }
  static std::string tgt(const std::optional<Target>& target) {
    return target ? describe_target(*target) : std::string("-");
  }

  // Removes the oldest answer for `op`. With no queue, or one already used up, it returns the
  // default Answer, which means success.
  Answer take(const std::string& op) {
    auto it = queue_.find(op);
    if (it == queue_.end() || it->second.empty()) return Answer{};
    Answer a = std::move(it->second.front());
    it->second.pop_front();
    return a;
  }
  // Leaves the queue untouched, and gives an empty text where take() would give the default
  // answer.
  std::string peek_text(const std::string& op) const {
    auto it = queue_.find(op);
    return it == queue_.end() || it->second.empty() ? std::string() : it->second.front().text;
  }

  template <class T, class... V>
  Result<T> once(const std::string& op, V... value) {
    Answer a = take(op);
    if (!a.error.empty()) return fail(a.error);
    if constexpr (std::is_void_v<T>) return Status{};
    else return Result<T>(value...);
  }

  // The waiting rule over the scripted answer: attempts before `attempts`
  // do not succeed; an answer with attempts 0 never does.
  template <class T, class OnTimeout, class... V>
  Result<T> waiting(const std::string& op, Timeout timeout, OnTimeout on_timeout, V... value) {
    // One answer is taken for the whole wait and not one per attempt, so retries do not use up
    // answers meant for later calls.
    Answer a = take(op);
    int n = 0;
    return poll_until<T>(
        *stop_, timeout,
        [&]() -> std::optional<Result<T>> {
          ++n;
          ++attempts;
          // An empty optional means "not yet". With a.attempts at 3, n of 1 and 2 return here and
          // n of 3 goes on; a scripted error is held back until that attempt too.
          if (a.attempts == 0 || n < a.attempts) return std::nullopt;
          if (!a.error.empty()) return Result<T>(fail(a.error));
          if constexpr (std::is_void_v<T>) return Status{};
          else return Result<T>(value...);
        },
        on_timeout, interval_);
  }

  StopFlag stop_;
  std::chrono::milliseconds interval_;
  // Oldest answer first under each name. A deque stays in the map once it is empty, so readers
  // check for both a missing and an empty one.
  std::map<std::string, std::deque<Answer>> queue_;
};

}  // namespace kolvane
