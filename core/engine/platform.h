// The engine's only way to the desktop. The runner lends one Platform object
// to a run (WinPlatform on Windows; tests use a substitute); every script
// context of the run calls the same object, on the engine's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.h"

namespace kolvane {

// Defined with the element targets and the key-name grammar; implementations
// of Platform include those headers.
struct WinSel;
struct Target;
struct KeyCombo;

enum class WindowState : std::uint8_t { maximize = 0, minimize = 1, restore = 2 };
enum class MouseButton : std::uint8_t { left = 0, right = 1, middle = 2, double_ = 3 };
enum class TypeMode : std::uint8_t { keys = 0, paste = 1, value = 2 };

// Screen pixels.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A waiting operation's time limit, already clamped to 0-3600 s by the engine.
struct Timeout {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  static Timeout from_seconds(double s);  // s must be finite and >= 0
  std::chrono::nanoseconds duration() const {
    return std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos);
  }
  double seconds() const { return static_cast<double>(secs) + nanos / 1e9; }
  friend bool operator==(const Timeout&, const Timeout&) = default;
};

// The seconds of a time-out message: whole seconds, a half to the even
// neighbour (2.5 gives "2", 3.5 gives "4").
std::string timeout_seconds_text(Timeout t);

// Operations that take a Timeout follow the waiting rule: at least one
// attempt (also with a timeout of 0), another every 150 ms until success or
// the timeout, "stopped" as soon as the run's stop flag is seen between
// attempts. The implementation holds its own handle to the stop flag.
// A failure text is handed on unchanged as the step's error.
class Platform {
 public:
  virtual ~Platform() = default;

  // `window` and `wait` are exclusive: wait is only true when no window is given.
  virtual Status launch(const std::string& path, const std::string& args, const std::string& cwd,
                        const std::optional<WinSel>& window, bool wait, Timeout timeout) = 0;
  // A path, an address holding "://", or a "mailto:" address.
  virtual Status open(const std::string& target) = 0;
  // True when the awaited state was reached; false at the time-out.
  virtual Result<bool> window_wait(const WinSel& window, bool appear, Timeout timeout) = 0;
  // An empty WinSel means the foreground window in these.
  virtual Status window_focus(const WinSel& window, Timeout timeout) = 0;
  virtual Status window_close(const WinSel& window, Timeout timeout) = 0;
  virtual Status window_state(const WinSel& window, WindowState state, Timeout timeout) = 0;
  virtual Status window_move(const WinSel& window, Rect rect, Timeout timeout) = 0;
  // Modifier keys are virtual-key codes in written order, without duplicates.
  virtual Status ui_click(const Target& target, MouseButton button, bool invoke,
                          const std::vector<std::uint16_t>& mods, Timeout timeout) = 0;
  virtual Status ui_type(const std::optional<Target>& target, const std::string& text,
                         TypeMode mode, bool clear, Timeout timeout) = 0;
  virtual Status ui_keys(const std::optional<Target>& target, const std::vector<KeyCombo>& keys,
                         Timeout timeout) = 0;
  virtual Result<bool> ui_wait(const Target& target, bool appear, Timeout timeout) = 0;
  // `prop` is never empty.
  virtual Result<std::string> ui_read(const Target& target, const std::string& prop,
                                      Timeout timeout) = 0;
  virtual Status mouse_move(std::int32_t x, std::int32_t y, const std::optional<WinSel>& window,
                            Timeout timeout) = 0;
  // Negative amounts scroll down.
  virtual Status mouse_scroll(std::int32_t amount, const std::optional<Target>& target,
                              Timeout timeout) = 0;
  // "" when the clipboard holds no text.
  virtual Result<std::string> clipboard_get() = 0;
  virtual Status clipboard_set(const std::string& text) = 0;
  // The engine has tried to create the file's folder.
  virtual Status screenshot(const std::string& path, const std::optional<WinSel>& window,
                            Timeout timeout) = 0;
  // Both block until the user answers; ask gives none when the user cancelled.
  virtual Status message(const std::string& title, const std::string& text) = 0;
  virtual Result<std::optional<std::string>> ask(const std::string& title,
                                                 const std::string& prompt,
                                                 const std::string& default_answer) = 0;
};

inline constexpr std::chrono::milliseconds kPollInterval{150};

// The time source of the waiting rule: a monotonic clock and a sleep. Tests
// hand in their own to run a wait without waiting.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
};

// steady_clock and this_thread::sleep_for.
WaitClock& system_wait_clock();

// The waiting rule in one place. `attempt` gives a final answer (a success or
// a failure that ends the wait at once), or nullopt to try again; `on_timeout`
// gives the operation's own outcome once the deadline has passed. The sleep
// between attempts is not cut short: the flag is read after each attempt.
template <class T, class AttemptFn, class TimeoutFn>
Result<T> poll_until(WaitClock& clock, const std::atomic<bool>& stop, Timeout timeout,
                     AttemptFn&& attempt, TimeoutFn&& on_timeout,
                     std::chrono::milliseconds interval = kPollInterval) {
  const auto deadline = clock.now() + timeout.duration();
  for (;;) {
    std::optional<Result<T>> answer = attempt();
    if (answer) return std::move(*answer);
    if (stop.load()) return fail("stopped");
    if (clock.now() >= deadline) return on_timeout();
    clock.sleep(interval);
  }
}

template <class T, class AttemptFn, class TimeoutFn>
Result<T> poll_until(const std::atomic<bool>& stop, Timeout timeout, AttemptFn&& attempt,
                     TimeoutFn&& on_timeout, std::chrono::milliseconds interval = kPollInterval) {
  return poll_until<T>(system_wait_clock(), stop, timeout, std::forward<AttemptFn>(attempt),
                       std::forward<TimeoutFn>(on_timeout), interval);
}

}  // namespace kolvane
