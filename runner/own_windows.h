// The runner's own windows as run and record modes use them: the progress
// overlay and the run confirmation window. Natively there are none (the
// overlay is absent, the confirmation answers Cancel).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/desktop/confirm_layout.h"
#include "core/lang.h"
#include "core/desktop/overlay_layout.h"
#include "core/engine/run_control.h"
#include "core/script/scan.h"

namespace kolvane {

class RunOverlay {
 public:
  virtual ~RunOverlay() = default;
  // Changes the shown state under the overlay's lock; when the change
  // answers true, asks for a repaint.
  virtual void update(const std::function<bool(OverlayState&)>& change) = 0;
  virtual void close() = 0;
  // Until the overlay's thread has ended.
  virtual void wait() = 0;
  // The panel is gone (closed by the user, by itself, or never made).
  virtual bool closed() const = 0;
};

// None where the panel cannot be shown at all.
std::unique_ptr<RunOverlay> start_run_overlay(const std::string& title, std::uint64_t total, Lang lang,
                                              const std::string& hotkey, RunControlPtr control);

// The overlay's part of a run event: a step, a log message, a halt. True
// when the state changed.
bool apply_event_to_overlay(OverlayState& state, const RunEvent& event);

// The modal confirmation window on the calling thread.
ConfirmChoice show_confirmation(const std::string& name, bool downloaded, Lang lang, std::uint64_t step_count,
                                const ScriptScan& scan);

}  // namespace kolvane
