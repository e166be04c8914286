// The timed lookups every desktop operation waits on: a top-level window for
// a selector, a target's window, element and click point, and a target made
// ready for the keyboard. Portable: they run over the element tree and the
// window system with the run's stop flag and a wait clock, so the waiting
// rule and its time-out outcomes test without a desktop.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/desktop/element.h"
#include "core/engine/platform.h"
#include "core/result.h"
#include "core/script/target.h"
#include "core/desktop/window_find.h"

namespace kolvane {

// What the lookups read, for one call.
struct Lookup {
  ElementTree& tree;
  WindowSystem& windows;
  const std::atomic<bool>& stop;
  WaitClock& clock;
};

// A located target: its top-level window, the element when there is one
// (the receiver owns the reference), and the screen point where a mouse
// action on it goes.
struct FoundElement {
  WindowHandle hwnd = 0;
  Element element;
  Pt point;
};

// The actions focus_target takes on the desktop.
class FrontActions {
 public:
  virtual ~FrontActions() = default;
  // Restores a minimised window as it brings it to the front.
  virtual bool bring_to_front(WindowHandle h) = 0;
  virtual bool is_minimised(WindowHandle h) = 0;
  virtual void dodge_overlay(std::int32_t x, std::int32_t y) = 0;
  virtual Status left_click(std::int32_t x, std::int32_t y) = 0;
};

// "window {} not found within {} s" at the time-out.
Result<WindowHandle> find_window_wait(Lookup& lk, const WinSel& window, Timeout timeout);

// With `point_fallback`, a target whose window was seen but whose element
// never became usable still acts at its recorded point at the deadline;
// without it (reading an element), or when that window has closed or hidden
// itself meanwhile, that is "{} not found within {} s".
Result<FoundElement> find_element(Lookup& lk, const Target& target, Timeout timeout,
                                  bool point_fallback = true);

// Whether the target is present (its window, and its element when it has a
// path) equals `appear`: reached true at the first attempt that says so,
// false at the deadline. An element need not be on the screen to be there.
Result<bool> wait_for_target(Lookup& lk, const Target& target, bool appear, Timeout timeout);

// find_element for an action at the target's point. A minimised window's
// elements and points lie in its minimised rectangle far off the screen, so
// the window is restored first and the point taken only afterwards.
Result<FoundElement> find_element_in_front(Lookup& lk, FrontActions& act, const Target& target,
                                           Timeout timeout);

// No target gives none at once. Otherwise the target is found, its window
// brought to the front ("could not bring {} to the front") and the element
// focused, or its point clicked; then 60 ms for the focus to settle.
Result<std::optional<FoundElement>> focus_target(Lookup& lk, FrontActions& act,
                                                 const std::optional<Target>& target,
                                                 Timeout timeout);

// The message texts, built in one place.
std::string window_not_found(const WinSel& window, Timeout timeout);
std::string could_not_bring_to_front(const WinSel& window);
// Typing ended because the window lost the keyboard to another window.
std::string typing_stopped(const WinSel& window);

// Whether keys may go to a found element: a disabled one takes none ("this
// element is disabled"), a read-only one no text ("cannot type: this
// element is read-only") when `edits` says the keys would change it.
Status check_takes_keys(ElementTree& tree, const Element& e, bool edits);
// A mouse click on a disabled element does nothing: "this element is
// disabled".
Status check_enabled(ElementTree& tree, const Element& e);

}  // namespace kolvane
