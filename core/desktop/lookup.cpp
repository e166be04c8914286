#include "core/desktop/lookup.h"

#include <algorithm>

namespace kolvane {
namespace {

bool empty_rect(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Halves rounded toward zero, in 64 bits so that no rectangle overflows.
Pt centre(const Rect& r) {
  return Pt{static_cast<std::int32_t>((static_cast<std::int64_t>(r.left) + r.right) / 2),
            static_cast<std::int32_t>((static_cast<std::int64_t>(r.top) + r.bottom) / 2)};
}

Pt offset(const Rect& r, const Pt& p) {
  return Pt{static_cast<std::int32_t>(static_cast<std::int64_t>(r.left) + p.x),
            static_cast<std::int32_t>(static_cast<std::int64_t>(r.top) + p.y)};
}

}  // namespace

std::string window_not_found(const WinSel& window, Timeout timeout) {
  return "window " + describe_window(window) + " not found within " +
         timeout_seconds_text(timeout) + " s";
}

std::string could_not_bring_to_front(const WinSel& window) {
  return "could not bring " + describe_window(window) + " to the front";
}

std::string typing_stopped(const WinSel& window) {
  return "typing stopped: " + describe_window(window) + " lost the keyboard focus";
}

std::string window_disabled(const WinSel& window) {
  return describe_window(window) + " is disabled";
}

std::string covered_by_another_window(const Target& target) {
  return describe_target(target) + " is covered by another window";
}

std::string outside_every_screen(const Target& target, const Pt& p) {
  return describe_target(target) + " is outside every screen (at " + std::to_string(p.x) + ", " +
         std::to_string(p.y) + ")";
}

std::string point_outside_every_screen(const Pt& p) {
  return "the point " + std::to_string(p.x) + ", " + std::to_string(p.y) + " is outside every screen";
}

std::string could_not_clear(const Target& target) {
  return "could not clear " + describe_target(target) + ": it still holds text";
}

Result<WindowHandle> find_window_wait(Lookup& lk, const WinSel& window, Timeout timeout) {
  return poll_until<WindowHandle>(
      lk.clock, lk.stop, timeout,
      [&]() -> std::optional<Result<WindowHandle>> {
        if (WindowHandle h = find_window(lk.windows, window)) return Result<WindowHandle>(h);
        return std::nullopt;
      },
      [&]() -> Result<WindowHandle> { return fail(window_not_found(window, timeout)); });
}

Result<FoundElement> find_element(Lookup& lk, const Target& target, Timeout timeout,
                                  FindFor purpose) {
  bool seen = false;
  WindowHandle last_hwnd = 0;
  // A recorded click on a part of a control (a tab, a toolbar button, a
  // row) goes where it was made while that lies on the element the path
  // found; the middle of the element may be another part of it.
  auto aim = [&](const Rect& er, WindowHandle hwnd) {
    if (target.point) {
      Pt p = offset(lk.windows.window_rect(hwnd), *target.point);
      if (p.x >= er.left && p.x < er.right && p.y >= er.top && p.y < er.bottom) return p;
    }
    return centre(er);
  };
  using Answer = std::optional<Result<FoundElement>>;
  return poll_until<FoundElement>(
      lk.clock, lk.stop, timeout,
      [&]() -> Answer {
        auto r = resolve_target(lk.tree, lk.windows, target);
        if (!r) return Result<FoundElement>(r.take_error());
        switch (r->kind) {
          case Resolution::Kind::WindowMissing:
            return std::nullopt;
          case Resolution::Kind::ElementMissing:
            seen = true;
            last_hwnd = r->hwnd;
            return std::nullopt;
          case Resolution::Kind::WindowOnly: {
            Rect wr = lk.windows.window_rect(r->hwnd);
            Pt p = target.point ? offset(wr, *target.point) : centre(wr);
            return Result<FoundElement>(FoundElement{r->hwnd, nullptr, p});
          }
          case Resolution::Kind::ElementFound:
            break;
        }
        Element e = std::move(r->element);
        if (purpose == FindFor::reading) return Result<FoundElement>(FoundElement{r->hwnd, std::move(e), Pt{}});
        Rect er = element_rect(lk.tree, e);
        // An unreadable off-screen state counts as on-screen.
        if (empty_rect(er) || lk.tree.offscreen(e).value_or(false)) {
          lk.tree.scroll_into_view(e);
          er = element_rect(lk.tree, e);
        }
        if (!empty_rect(er)) return Result<FoundElement>(FoundElement{r->hwnd, std::move(e), aim(er, r->hwnd)});
        seen = true;
        last_hwnd = r->hwnd;
        return std::nullopt;
      },
      [&]() -> Result<FoundElement> {
        // The recorded point means nothing once its window is gone.
        if (seen && target.point && purpose == FindFor::action && lk.windows.is_visible(last_hwnd)) {
          Rect wr = lk.windows.window_rect(last_hwnd);
          return FoundElement{last_hwnd, nullptr, offset(wr, *target.point)};
        }
        if (seen)
          return fail(describe_target(target) + " not found within " +
                      timeout_seconds_text(timeout) + " s");
        return fail(window_not_found(target.window, timeout));
      });
}

Result<bool> wait_for_target(Lookup& lk, const Target& target, bool appear, Timeout timeout) {
  return poll_until<bool>(
      lk.clock, lk.stop, timeout,
      [&]() -> std::optional<Result<bool>> {
        auto r = resolve_target(lk.tree, lk.windows, target);
        if (!r) return Result<bool>(r.take_error());
        bool present = r->kind == Resolution::Kind::WindowOnly ||
                       r->kind == Resolution::Kind::ElementFound;
        if (present == appear) return Result<bool>(true);
        return std::nullopt;
      },
      []() -> Result<bool> { return false; });
}

namespace {

// What lies at the point, asked at the element level, is the target, inside
// it, or a window that belongs to it (a combo box's list, which the tree
// holds as a pop-up window of its own, and the program's own open menu or
// list, which are its program window's): so a sibling laid over the target,
// or another window of the same program over it (a Find box), covers it as
// another program's window does. Where the element at the point cannot be
// read, the top-level window at the point must be the target's own.
Element popup_owner_element(Lookup& lk, const Element& e) {
  WindowHandle h = lk.tree.native_window(e);
  WindowHandle owner = h ? lk.windows.popup_owner(h) : 0;
  if (!owner) return nullptr;
  auto w = lk.tree.from_window(owner);
  return w ? std::move(*w) : nullptr;
}

bool point_reaches(Lookup& lk, const FoundElement& f) {
  Element want = f.element;
  if (!want) {
    if (auto w = lk.tree.from_window(f.hwnd)) want = std::move(*w);
  }
  Element hit = lk.tree.from_point(f.point.x, f.point.y);
  if (!want || !hit) return lk.windows.window_at_point(f.point.x, f.point.y) == f.hwnd;
  const Element root = lk.tree.root();
  // Up from the element at the point; a pop-up's chain goes on from the
  // element it belongs to. Bounded, as a tree may answer in a circle.
  Element e = std::move(hit);
  for (std::size_t up = 0; e && up <= 2 * kMaxChainParents; ++up) {
    if (lk.tree.same(e, want)) return true;
    Element next = lk.tree.parent(e);
    if (!next || (root && lk.tree.same(next, root))) next = lk.tree.owner(e);
    if (!next) next = popup_owner_element(lk, e);
    e = std::move(next);
  }
  return false;
}

// The point that the action will act on with the pointer: the mouse's, or
// the click that gives a window target with a point the keyboard.
bool uses_point(const ActionNeeds& needs, const Target& target, const FoundElement& f) {
  return needs.mouse || (needs.keyboard && !f.element && target.point);
}

// The target found with its window shown: a minimised window is restored
// before the wait, and again when it turned up minimised during it.
Result<FoundElement> find_shown(Lookup& lk, FrontActions& act, const Target& target, Timeout timeout) {
  if (WindowHandle w = find_window(lk.windows, target.window); w != 0 && act.is_minimised(w))
    act.restore(w);
  auto f = find_element(lk, target, timeout);
  if (!f || !act.is_minimised(f->hwnd)) return f;
  act.restore(f->hwnd);
  return find_element(lk, target, timeout);
}

Status check_enabled(Lookup& lk, FrontActions& act, const Target& target, const FoundElement& f) {
  // From the element up to (not including) its top-level window, which is
  // asked as a window: an element tree need not say that a window its
  // program disabled is disabled.
  const Element root = lk.tree.root();
  Element e = f.element;
  for (std::size_t up = 0; e && up <= kMaxChainParents; ++up) {
    if (lk.tree.native_window(e) == f.hwnd || (root && lk.tree.same(e, root))) break;
    if (lk.tree.input_state(e) == InputState::disabled) return fail(kElementDisabled);
    e = lk.tree.parent(e);
  }
  if (!act.is_enabled(f.hwnd)) return fail(window_disabled(target.window));
  return {};
}

}  // namespace

Result<FoundElement> find_actionable(Lookup& lk, FrontActions& act, const Target& target,
                                     Timeout timeout, ActionNeeds needs) {
  auto f = find_shown(lk, act, target, timeout);
  if (!f) return f;
  if (auto s = check_enabled(lk, act, target, *f); !s) return s.take_error();
  if (needs.edits && f->element && lk.tree.input_state(f->element) == InputState::read_only)
    return fail(std::string(needs.edits) + ": " + kElementReadOnly);
  if (uses_point(needs, target, *f) && !act.on_a_screen(f->point.x, f->point.y))
    return fail(outside_every_screen(target, f->point));
  if (!needs.keyboard && !needs.mouse) return f;
  // The mouse acts wherever the window ended up; only the covered test
  // below decides whether it reaches it.
  if (!act.bring_to_front(f->hwnd) && needs.keyboard)
    return fail(could_not_bring_to_front(target.window));
  if (!needs.mouse) return f;
  act.dodge_overlay(f->point.x, f->point.y);
  if (!point_reaches(lk, *f)) {
    lk.clock.sleep(std::chrono::milliseconds(150));
    act.bring_to_front(f->hwnd);
    if (!point_reaches(lk, *f)) return fail(covered_by_another_window(target));
  }
  return f;
}

Status still_reachable(Lookup& lk, FrontActions& act, const Target& target, const FoundElement& f) {
  act.take_pending_input(f.hwnd);
  if (auto s = check_enabled(lk, act, target, f); !s) return s;
  if (!point_reaches(lk, f)) return fail(covered_by_another_window(target));
  return {};
}

PressCheck press_check(Lookup& lk, FrontActions& act, const Target& target, const FoundElement& f) {
  return [&lk, &act, &target, &f]() { return still_reachable(lk, act, target, f); };
}

Status finish_clearing(ElementTree& tree, const Element& field, const Target& target,
                       const std::function<Status()>& press_delete) {
  if (!field) return {};
  auto holds_text = [&] {
    std::optional<std::string> v = tree.value(field);
    return v && !v->empty();
  };
  if (!holds_text()) return {};
  if (tree.select_all(field)) {
    if (auto s = press_delete(); !s) return s;
    if (!holds_text()) return {};
  }
  auto set = tree.set_value(field, "");
  if (set && *set && !holds_text()) return {};
  return fail(could_not_clear(target));
}

Result<std::optional<FoundElement>> focus_target(Lookup& lk, FrontActions& act,
                                                 const std::optional<Target>& target,
                                                 Timeout timeout, const char* edits) {
  if (!target) return std::optional<FoundElement>{};
  auto f = find_actionable(lk, act, *target, timeout, ActionNeeds{true, false, edits});
  if (!f) return f.take_error();
  if (f->element) {
    (void)lk.tree.set_focus(f->element);
  } else if (target->point) {
    // The click that gives it the keyboard is the mouse's, and must reach
    // the window, also at the moment the button goes down.
    act.dodge_overlay(f->point.x, f->point.y);
    if (!point_reaches(lk, *f)) return fail(covered_by_another_window(*target));
    if (auto s = act.left_click(f->point.x, f->point.y, press_check(lk, act, *target, *f)); !s)
      return s.take_error();
  }
  lk.clock.sleep(std::chrono::milliseconds(60));
  return std::optional<FoundElement>(std::move(*f));
}

}  // namespace kolvane
