/*
 * Connects the runner's overlay interface to a window with a thread of its own. Changes are made
 * to the shared state under its lock, and posted messages tell the window to repaint or close.
 */
#include "core/win/confirm.h"
#include "core/win/overlay.h"
#include "runner/own_windows.h"

namespace kolvane {
namespace {

class WinRunOverlay : public RunOverlay {
 public:
  explicit WinRunOverlay(OverlayHandle handle) : handle_(std::move(handle)) {}
  ~WinRunOverlay() override {
    // Skipped when wait() has already joined the thread. Otherwise the close is posted before the
    // join, which would else wait for a window that nobody told to end.
    if (handle_.thread.joinable()) {
      close();
      handle_.thread.join();
    }
  }

  void update(const std::function<bool(OverlayState&)>& change) override {
    bool changed;
    {
      // Held while the change runs, so a change must not call update() again.
      std::lock_guard<std::mutex> hold(handle_.shared->state_lock);
      changed = change(handle_.shared->state);
    }
    if (changed) post_to_overlay(handle_, kOverlayRepaint);
  }
  void close() override { post_to_overlay(handle_, kOverlayClose); }
  void wait() override {
    if (handle_.thread.joinable()) handle_.thread.join();
  }
  bool closed() const override { return handle_.shared->closed.load(); }

 private:
  OverlayHandle handle_;
};

}  // namespace

std::unique_ptr<RunOverlay> start_run_overlay(const std::string& title, std::uint64_t total, Lang lang,
                                              const std::string& hotkey, RunControlPtr control) {
  return std::make_unique<WinRunOverlay>(start_overlay(title, total, lang, hotkey, std::move(control)));
}

ConfirmChoice show_confirmation(const std::string& name, bool downloaded, Lang lang, std::uint64_t step_count,
                                const ScriptScan& scan) {
  return show_confirm_window(name, downloaded, lang, step_count, scan);
}

}  // namespace kolvane
