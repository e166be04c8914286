// The progress overlay: a small always-on-top panel in a corner of the
// screen, on a thread of its own, that shows a run's (or a recording's)
// progress, never takes the focus, and whose Pause, Resume and Stop buttons
// and abort hotkey act on the run control.
#pragma once

#include <windows.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop/overlay_layout.h"
#include "core/engine/run_control.h"

namespace kolvane {

inline constexpr UINT kOverlayRepaint = WM_APP + 1;  // repaint and re-place
inline constexpr UINT kOverlayClose = WM_APP + 2;
inline constexpr int kAbortHotkeyId = 0xA11;
inline constexpr wchar_t kOverlayClass[] = L"KolvaneOverlay";

// Shared by the runner's main thread and the overlay thread.
struct OverlayShared {
  std::string hotkey;  // as written in the script's settings
  RunControlPtr control;
  std::mutex state_lock;
  OverlayState state;  // guarded by state_lock
  std::mutex buttons_lock;
  std::vector<OverlayButton> buttons;  // as painted last; guarded by buttons_lock
  std::atomic<HWND> hwnd{nullptr};
  Lang lang = Lang::en;
  std::atomic<bool> closed{false};
  // A repaint is posted and not yet taken: a later change needs no message
  // of its own, since the repaint reads the state when it runs.
  std::atomic<bool> repaint_posted{false};
};

struct OverlayHandle {
  std::shared_ptr<OverlayShared> shared;
  std::thread thread;
};

// Returns once the panel is shown or could not be made (then closed is set
// and every post does nothing).
OverlayHandle start_overlay(const std::string& title, std::uint64_t total, Lang lang, const std::string& hotkey,
                            RunControlPtr control);
void post_to_overlay(const OverlayHandle& overlay, UINT message);

void overlay_thread_main(std::shared_ptr<OverlayShared> shared, std::promise<void>* ready);
LRESULT CALLBACK overlay_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void place_overlay(HWND hwnd, OverlayShared& shared);
// DestroyWindow's failure as its error code (0 on success).
DWORD close_overlay_window(HWND hwnd);

}  // namespace kolvane
