// WinPlatform: the engine's Platform on the Windows desktop.
#pragma once

#include <windows.h>

#include <memory>

#include "core/desktop/lookup.h"
#include "core/engine/platform.h"
#include "core/engine/run_control.h"
#include "core/script/target.h"
#include "core/win/uia.h"

namespace kolvane {

// Finds windows and elements on the desktop and acts on them through window calls, UI Automation,
// or simulated mouse and keyboard input. Window and target methods take their WinSel or Target
// through a lookup that waits within the caller's timeout, and return its error when nothing is
// found. The lookups work on the tree in uia_ and watch the flag behind stop_, so whoever shares
// that flag can end a wait early.
class WinPlatform : public Platform {
 public:
  // Starts UI Automation on the calling thread, which must be the thread that
  // then runs the engine; fails with uia_init's message.
  static Result<std::unique_ptr<WinPlatform>> create(StopFlag stop);
  WinPlatform(UiaContext uia, StopFlag stop);

  Status launch(const std::string& path, const std::string& args, const std::string& cwd,
                const std::optional<WinSel>& window, bool wait, Timeout timeout) override;
  Status open(const std::string& target) override;
  // Running out of time is a normal result here, false rather than an error; an error means the
  // wait itself was ended, as by the stop flag.
  Result<bool> window_wait(const WinSel& window, bool appear, Timeout timeout) override;
  Status window_focus(const WinSel& window, Timeout timeout) override;
  Status window_close(const WinSel& window, Timeout timeout) override;
  Status window_state(const WinSel& window, WindowState state, Timeout timeout) override;
  // The size is used only when both width and height are positive: {50, 60, 350, 260} gives 300 by
  // 200, while {70, 80, 0, 0} only moves the window to (70, 80).
  Status window_move(const WinSel& window, Rect rect, Timeout timeout) override;
  Status ui_click(const Target& target, MouseButton button, bool invoke,
                  const std::vector<std::uint16_t>& mods, Timeout timeout) override;
  Status ui_type(const std::optional<Target>& target, const std::string& text, TypeMode mode,
                 bool clear, Timeout timeout) override;
  Status ui_keys(const std::optional<Target>& target, const std::vector<KeyCombo>& keys,
                 Timeout timeout) override;
  Result<bool> ui_wait(const Target& target, bool appear, Timeout timeout) override;
  Result<std::string> ui_read(const Target& target, const std::string& prop,
                              Timeout timeout) override;
  // With a window given, x and y count from its top-left corner; without one they are screen
  // coordinates.
  Status mouse_move(std::int32_t x, std::int32_t y, const std::optional<WinSel>& window,
                    Timeout timeout) override;
  Status mouse_scroll(std::int32_t amount, const std::optional<Target>& target,
                      Timeout timeout) override;
  Result<std::string> clipboard_get() override;
  Status clipboard_set(const std::string& text) override;
  Status screenshot(const std::string& path, const std::optional<WinSel>& window,
                    Timeout timeout) override;
  Status message(const std::string& title, const std::string& text) override;
  Result<std::optional<std::string>> ask(const std::string& title, const std::string& prompt,
                                         const std::string& default_answer) override;

  // The window a selector finds, waiting for it within the timeout.
  Result<HWND> find_window_wait(const WinSel& window, Timeout timeout);
  Result<FoundElement> find_element(const Target& target, Timeout timeout,
                                    FindFor purpose = FindFor::action);
  Result<std::optional<FoundElement>> focus_target(const std::optional<Target>& target,
                                                   Timeout timeout, const char* edits = nullptr);
  Result<FoundElement> find_actionable(const Target& target, Timeout timeout, ActionNeeds needs);

  UiaContext& uia() { return uia_; }

 private:
  // Lists the desktop windows anew on each call and dereferences stop_, which must therefore hold
  // a flag.
  Lookup lookup();

  UiaContext uia_;
  StopFlag stop_;
};

}  // namespace kolvane
