// The timed lookups every desktop operation waits on: a top-level window for
// a selector, a target's window, element and click point, and a target made
// ready for the keyboard. Portable: they run over the element tree and the
// window system with the run's stop flag and a wait clock, so the waiting
// rule and its time-out outcomes test without a desktop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/desktop/element.h"
#include "core/desktop/input.h"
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

// What the checks before an action do to, and ask of, the desktop's windows.
class FrontActions {
 public:
  virtual ~FrontActions() = default;
  // Restores a minimised window as it brings it to the front.
  virtual bool bring_to_front(WindowHandle h) = 0;
  virtual bool is_minimised(WindowHandle h) = 0;
  // Shows a minimised window again without making it the active one.
  virtual void restore(WindowHandle h) = 0;
  // A window that its program has disabled (as it does behind a question
  // of its own) takes no input at all, nor does anything inside it.
  virtual bool is_enabled(WindowHandle h) = 0;
  // Whether the point lies on one of the screens.
  virtual bool on_a_screen(std::int32_t x, std::int32_t y) = 0;
  virtual void dodge_overlay(std::int32_t x, std::int32_t y) = 0;
  // Lets the window's program take the input sent so far (within a short
  // bound), so that what it does when the pointer arrives (disable itself,
  // open a pop-up) is done before the window is looked at again.
  virtual void take_pending_input(WindowHandle h) = 0;
  virtual Status left_click(std::int32_t x, std::int32_t y, const PressCheck& before_press) = 0;
};

// "window {} not found within {} s" at the time-out.
Result<WindowHandle> find_window_wait(Lookup& lk, const WinSel& window, Timeout timeout);

// What a lookup is for. For an action, a target whose window was seen but
// whose element never became usable still acts at its recorded point at the
// deadline (unless that window has closed or hidden itself meanwhile), and
// an element must have a place on the screen. Reading asks neither: the
// element is found as soon as it is there (no point is given), and one that
// is not is "{} not found within {} s". An element's action point is its
// middle, or the target's point where that lies on the element: a recorded
// click on one tab of a tab control goes to that tab.
enum class FindFor { action, reading };
Result<FoundElement> find_element(Lookup& lk, const Target& target, Timeout timeout,
                                  FindFor purpose = FindFor::action);

// Whether the target is present (its window, and its element when it has a
// path) equals `appear`: reached true at the first attempt that says so,
// false at the deadline. An element need not be on the screen to be there.
Result<bool> wait_for_target(Lookup& lk, const Target& target, bool appear, Timeout timeout);

// What an action asks of its target before anything of it is sent.
struct ActionNeeds {
  // Keys go to it: its window must come to the foreground ("could not
  // bring {} to the front").
  bool keyboard = false;
  // The pointer acts at its point: the point must lie on a screen ("{} is
  // outside every screen (at {}, {})"), the window is brought to the front,
  // and what lies at the point must be the target, inside it, or a window
  // of the target's own such as its combo box's list: any other window,
  // of any program, covers it ("{} is covered by another window").
  bool mouse = false;
  // It changes the element's text: a read-only element refuses it with
  // this prefix before ": this element is read-only"; null when the action
  // changes no text.
  const char* edits = nullptr;
};

// The one check every action on a window or element makes before it acts:
// the target is found (its window restored first when minimised, as its
// elements and points lie far off the screen then), the element and every
// window above it up to the top-level window are enabled ("this element is
// disabled", "{} is disabled" for the top-level window), an element whose
// text the action changes is not read-only, and what `needs` asks holds.
// A point that the keyboard's action clicks (a window target with a point)
// must lie on a screen too. A failure sends nothing to the program.
Result<FoundElement> find_actionable(Lookup& lk, FrontActions& act, const Target& target,
                                     Timeout timeout, ActionNeeds needs);

// The enabled and point tests of the check once more, for the pointer at
// the found point right before a button goes down or the wheel turns: the
// program has taken the pointer's arrival first. A window that disabled
// itself, or a pop-up that opened over the point, fails as the check would.
Status still_reachable(Lookup& lk, FrontActions& act, const Target& target, const FoundElement& f);
PressCheck press_check(Lookup& lk, FrontActions& act, const Target& target, const FoundElement& f);

// After the keys that clear a field ("Ctrl+A Delete"), once the program has
// taken them: a field whose value can be read and still holds text (a
// control that ignores Ctrl+A) has its text selected through the control
// and deleted by `press_delete`, or else its value set empty. One that
// still holds text then fails with "could not clear {}: it still holds
// text". A null field, or one whose value cannot be read, is left as the
// keys left it.
Status finish_clearing(ElementTree& tree, const Element& field, const Target& target,
                       const std::function<Status()>& press_delete);

// No target gives none at once. Otherwise the target is found and checked
// for the keyboard (find_actionable), and the element focused, or its point
// clicked; then 60 ms for the focus to settle.
Result<std::optional<FoundElement>> focus_target(Lookup& lk, FrontActions& act,
                                                 const std::optional<Target>& target,
                                                 Timeout timeout, const char* edits = nullptr);

// The message texts, built in one place.
std::string window_not_found(const WinSel& window, Timeout timeout);
std::string could_not_bring_to_front(const WinSel& window);
// Typing ended because the window lost the keyboard to another window.
std::string typing_stopped(const WinSel& window);
// "{} is disabled": the top-level window takes no input (its program shows
// a question of its own, or has disabled it for another reason).
std::string window_disabled(const WinSel& window);
std::string covered_by_another_window(const Target& target);
std::string outside_every_screen(const Target& target, const Pt& p);
// A pointer move to a point that no screen shows.
std::string point_outside_every_screen(const Pt& p);
std::string could_not_clear(const Target& target);

}  // namespace kolvane
