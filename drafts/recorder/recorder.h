// The action recorder's thread: low-level mouse and keyboard hooks that
// queue what the user does (never what the runner itself sends), and a loop
// that turns the queue into steps through the recorder's state machine.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "core/recorder.h"
#include "core/step_channel.h"

namespace kolvane {

struct RecorderContext {
  std::shared_ptr<StepChannel> channel;
  std::shared_ptr<std::atomic<bool>> stop;
};

// The thread body: returns when the stop flag is seen, or at once when UI
// Automation cannot be started; closes the channel's sending end.
void recorder_main(RecorderContext context);
// Wakes the recorder thread's wait (posted WM_APP); safe from any thread.
void wake_recorder();

LRESULT CALLBACK recorder_mouse_hook(int code, WPARAM message, LPARAM data);
LRESULT CALLBACK recorder_keyboard_hook(int code, WPARAM message, LPARAM data);

}  // namespace kolvane
