// The action recorder's thread: low-level mouse and keyboard hooks that
// queue what the user does (never what the runner itself sends), and a loop
// that turns the queue into steps through the recorder's state machine
// (core/recorder.h).
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "core/desktop/step_channel.h"

namespace kolvane {

struct RecorderContext {
  std::shared_ptr<StepChannel> channel;  // the recorder is its only sender
  std::shared_ptr<std::atomic<bool>> stop;
  // The hotkeys that act on the recording, as written ("Pause"): their
  // presses are not recorded.
  std::vector<std::string> hotkeys;
  // When the pause that holds now began, none while not paused (read from
  // the recorder thread).
  std::function<std::optional<std::chrono::steady_clock::time_point>()> paused_since;
};

// The thread body: returns when the stop flag is seen, or at once when UI
// Automation cannot be started; either way the channel's sending end is
// closed, which the record mode sees as the end of the recording.
void recorder_main(RecorderContext context);

// Wakes the recorder thread's wait (a posted WM_APP); from any thread, and
// nothing when no recorder runs.
void wake_recorder();

LRESULT CALLBACK recorder_mouse_hook(int code, WPARAM message, LPARAM data);
LRESULT CALLBACK recorder_keyboard_hook(int code, WPARAM message, LPARAM data);

}  // namespace kolvane
