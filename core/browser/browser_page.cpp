// Page operations: elements found with document.querySelector in the page,
// clicks and typing sent as the protocol's input events.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/browser/browser.h"
#include "core/browser/browser_internal.h"
#include "core/engine/platform.h"

namespace kolvane {
namespace {

constexpr double kPollEvalLimit = 5;

std::string js_string(std::string_view s) {
  return Value(std::string(s)).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Fills each "{}" of a template in turn.
std::string fill(std::string_view tpl, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    if (tpl[i] == '{' && i + 1 < tpl.size() && tpl[i + 1] == '}' && arg != args.end()) {
      out.append(*arg++);
      ++i;
    } else {
      out += tpl[i];
    }
  }
  return out;
}

Value obj(std::initializer_list<std::pair<const char*, Value>> members) {
  Value v = Value::object();
  for (const auto& [k, m] : members) v[k] = m;
  return v;
}

// Whether the browser draws an element that has a box: not inside skipped
// content (a closed <details>, content-visibility:hidden; checkVisibility
// tells), and not clipped to nothing by an ancestor of no size whose
// overflow hides what lies outside it. Only the ancestors that hold the
// element's box clip it: a fixed or absolute one skips the others. Style
// visibility is left to the click check, so that an element shown on
// hover counts as there.
constexpr const char* kDrawnFn =
    "(n => { if (typeof n.checkVisibility === 'function' && !n.checkVisibility()) return false; "
    "let pos = getComputedStyle(n).position; "
    "for (let a = n.parentElement; a && a !== document.body && a !== document.documentElement; a = a.parentElement) { "
    "if (!(a instanceof HTMLElement)) continue; "
    "const s = getComputedStyle(a); "
    "const holds = pos === 'fixed' ? s.transform !== 'none' || s.filter !== 'none' || /paint|layout|strict|content/.test(s.contain) "
    ": pos === 'absolute' ? s.position !== 'static' || s.transform !== 'none' : true; "
    "if (!holds) continue; "
    "pos = s.position; "
    "if (s.display === 'inline' || s.display === 'contents') continue; "
    "if ((s.overflowX !== 'visible' && a.clientWidth === 0) || (s.overflowY !== 'visible' && a.clientHeight === 0)) "
    "return false; } "
    "return true; })";

// The visibility test: the element exists, has a box and is drawn.
std::string visibility_js(std::string_view selector) {
  return fill("(() => { const e = {}; return !!e && e.getClientRects().length > 0 && {}(e); })()",
              {query_selector_expr(selector), kDrawnFn});
}

}  // namespace

std::string query_selector_expr(std::string_view selector) {
  return "document.querySelector(" + js_string(selector) + ")";
}

Result<bool> wait_for_element(CdpSession& s, std::string_view selector, bool visible, Timeout timeout) {
  auto deadline = deadline_after(timeout);
  const std::string js = visibility_js(selector);
  for (;;) {
    bool protocol_error = false;
    // A poll may run a second past the deadline, not its whole own limit.
    auto v = evaluate_js_detail(s, js, std::min(kPollEvalLimit, seconds_left(deadline) + 1), &protocol_error);
    if (stop_requested(s.stop)) return fail("stopped");
    // Between two documents (after a click that navigates) the browser
    // answers with an error for the lost context: the next document may
    // still bring the element, so only a page exception or a broken
    // connection ends the wait early.
    if (!v && !protocol_error) return v.take_error();
    if (v && (v->is_boolean() && v->get<bool>()) == visible) return true;
    if (SteadyClock::now() >= deadline) {
      if (!v) return v.take_error();
      return false;
    }
    if (!sleep_unless_stopped(s.stop, 200)) return fail("stopped");
  }
}

namespace {

std::string not_found_error(std::string_view selector, Timeout timeout) {
  return "\"" + std::string(selector) + "\" not found on the page within " + timeout_seconds_text(timeout) + " s";
}

}  // namespace

Status wait_visible(CdpSession& s, std::string_view selector, Timeout timeout) {
  auto r = wait_for_element(s, selector, true, timeout);
  if (!r) return r.take_error();
  if (!*r) return fail(not_found_error(selector, timeout));
  return {};
}

Status browser_navigate(CdpSession& s, std::string_view url, Timeout timeout) {
  auto deadline = deadline_after(timeout);
  auto r = cdp_call(s, "Page.navigate", obj({{"url", std::string(url)}}), timeout.seconds());
  if (!r) return r.take_error();
  if (r->is_object() && r->contains("errorText") && (*r)["errorText"].is_string())
    return fail("cannot open " + std::string(url) + ": " + (*r)["errorText"].get<std::string>());
  if (!sleep_unless_stopped(s.stop, 300)) return fail("stopped");
  return wait_page_loaded(s, seconds_left(deadline));
}

namespace {

// Where a click on the element goes, as a user would aim it: into the view
// first, then the middle of its box, unless something else is at that point
// there (the box of a link that wraps over two lines has its middle between
// the two parts), in which case the middle of its first piece in the view.
// The view is the page's client area, without its scroll bars. The scroll
// is instant even where the page asks for smooth scrolling: the point is
// read at once, and a smooth scroll would still be moving the element.
// The point is put on a whole device pixel inside the box: the mouse
// events a press makes carry whole pixels, and the middle of a box one
// pixel wide, at a whole or a sub-pixel position, is rounded out of it.
// The answer is the point, or why there is none.
constexpr const char* kClickPointJs =
    "(() => { const e = {}; e.scrollIntoView({behavior: 'instant', block: 'center', inline: 'center'}); "
    "const r = e.getBoundingClientRect(); "
    "if (!(r.width > 0 && r.height > 0)) return 'no size'; "
    "const v = document.scrollingElement || document.documentElement; "
    "const inView = (x, y) => x >= 0 && y >= 0 && x < v.clientWidth && y < v.clientHeight; "
    "const onIt = (x, y) => { const h = document.elementFromPoint(x, y); const l = h && h.closest('label'); "
    "return !!h && (h === e || e.contains(h) || (!!l && l.control === e)); }; "
    "const dpr = window.devicePixelRatio || 1; "
    "const snap = (lo, size) => { const m = lo + size / 2, hi = lo + size; let p = Math.round(m * dpr) / dpr; "
    "if (p >= lo && p < hi) return p; p = Math.ceil(lo * dpr) / dpr; return p < hi ? p : m; }; "
    "const x = snap(r.left, r.width), y = snap(r.top, r.height); "
    "if (inView(x, y) && onIt(x, y)) return [x, y]; "
    "for (const c of e.getClientRects()) { const cx = snap(c.left, c.width), cy = snap(c.top, c.height); "
    "if (c.width > 0 && c.height > 0 && inView(cx, cy)) return [cx, cy]; } "
    "return inView(x, y) ? [x, y] : 'outside'; })()";

// The guard of one press, put into the page with the look that found the
// element at the point: the browser's press may still land elsewhere (the
// element moved, a cover came in between). Listening first, in the capture
// phase, it sees where the press landed before any handler of the page: on
// the element, inside it or on its label is a hit; anything else is a miss,
// and then neither the press nor the release and click that follow reach
// the page. The step reads the verdict after the press.
constexpr const char* kGuardJs =
    "const G = Symbol.for('kolvane.press'); if (window[G]) window[G].off(); "
    "const g = {seen: '', fns: []}; "
    "g.off = () => { for (const [t, f] of g.fns) removeEventListener(t, f, true); g.fns = []; "
    "if (window[G] === g) delete window[G]; }; "
    "const on = (t, f) => { addEventListener(t, f, true); g.fns.push([t, f]); }; "
    "const mine = ev => { const p = ev.composedPath(); "
    "return p.includes(e) || p.some(n => n instanceof HTMLLabelElement && n.control === e); }; "
    "const stop = ev => { ev.stopImmediatePropagation(); ev.preventDefault(); }; "
    "const down = ev => { if (!ev.isTrusted) return; if (!g.seen) g.seen = mine(ev) ? 'hit' : 'missed'; "
    "if (g.seen === 'missed') stop(ev); }; "
    "const after = ev => { if (ev.isTrusted && g.seen === 'missed') stop(ev); }; "
    "on('pointerdown', down); on('mousedown', down); on('pointerup', after); on('mouseup', after); "
    "on('click', after); window[G] = g; ";

// Where the guarded press landed: "hit", "missed", "unseen" (no press
// reached this document; one into a frame element stays in its own
// document and counts as a hit), or null when the guard is gone with the
// document (the press led the page away).
constexpr const char* kVerdictJs =
    "(() => { const e = {}; const g = window[Symbol.for('kolvane.press')]; if (!g) return null; "
    "let v = g.seen || 'unseen'; "
    "if (v === 'unseen' && (e instanceof HTMLIFrameElement || e instanceof HTMLFrameElement || "
    "e instanceof HTMLObjectElement || e instanceof HTMLEmbedElement)) v = 'hit'; "
    "if (v === 'hit') g.off(); return v; })()";

// Takes a guard away once the release after a missed press has passed it.
constexpr const char* kUnguardJs =
    "(() => { const g = window[Symbol.for('kolvane.press')]; if (g) g.off(); return true; })()";

// With the mouse at the point (so that what shows on hover shows): whether
// the element, something inside it or its label would take a press there.
// A disabled form control (also one in a disabled fieldset, or inside a
// disabled button) is hit but takes no click, as for a user's hand.
// Hit testing passes over a hidden element, so "hidden" and "no size" are
// told apart from a real cover. An "ok" puts the press's guard in place.
constexpr const char* kClickCheckJs =
    "(() => { const e = {}; const x = {}, y = {}; const drawn = {}; "
    "const off = n => { const c = n.closest('button, input, select, textarea, optgroup, option'); "
    "return !!c && c.matches(':disabled'); }; "
    "const h = document.elementFromPoint(x, y); const l = h && h.closest('label'); "
    "if (h && (h === e || e.contains(h) || (l && l.control === e))) { if (off(h) || off(e)) return 'disabled'; "
    "{} return 'ok'; } "
    "if (!h) return 'outside'; "
    "if (e.getClientRects().length === 0 || !drawn(e) || getComputedStyle(e).visibility !== 'visible') return 'hidden'; "
    "const r = e.getBoundingClientRect(); if (!(r.width > 0 && r.height > 0)) return 'no size'; "
    "return 'covered'; })()";

// Whether the element is there with a box, drawn or not.
constexpr const char* kBoxedJs = "(() => { const e = {}; return !!e && e.getClientRects().length > 0; })()";

std::string number_js(double v) { return Value(std::isfinite(v) ? v : 0.0).dump(); }

Status click_refusal(std::string_view selector, const std::string& why) {
  const std::string quoted = "\"" + std::string(selector) + "\"";
  if (why == "hidden") return fail(quoted + " is hidden and cannot be clicked");
  if (why == "no size") return fail(quoted + " has no size and cannot be clicked");
  if (why == "outside") return fail(quoted + " lies outside the visible part of the page and cannot be clicked");
  if (why == "disabled") return fail(quoted + " is disabled and cannot be clicked");
  return fail(quoted + " is covered by another element");
}

Status dispatch_mouse_event(CdpSession& s, const char* type, double x, double y, SteadyClock::time_point deadline) {
  auto r = cdp_call(s, "Input.dispatchMouseEvent",
                    obj({{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}}),
                    seconds_left(deadline));
  if (!r) return r.take_error();
  return {};
}

// Input goes to the tab in front: another tab opened over the session's
// (a link with target=_blank) leaves it hidden, and a hidden tab takes its
// mouse events only after seconds.
Status tab_to_front(CdpSession& s, SteadyClock::time_point deadline) {
  auto state = evaluate_js(s, "document.visibilityState", seconds_left(deadline));
  if (!state) return state.take_error();
  if (state->is_string() && state->get<std::string>() == "visible") return {};
  auto r = cdp_call(s, "Page.bringToFront", Value::object(), seconds_left(deadline));
  if (!r) return r.take_error();
  return {};
}

}  // namespace

Status browser_click(CdpSession& s, std::string_view selector, Timeout timeout) {
  auto deadline = deadline_after(timeout);
  const std::string element = query_selector_expr(selector);
  auto seen = wait_for_element(s, selector, true, timeout);
  if (!seen) return seen.take_error();
  if (!*seen) {
    // There, but not drawn: the same refusal as for any hidden element.
    auto boxed = evaluate_js(s, fill(kBoxedJs, {element}), kPollEvalLimit);
    if (boxed && boxed->is_boolean() && boxed->get<bool>()) return click_refusal(selector, "hidden");
    return fail(not_found_error(selector, timeout));
  }
  if (auto front = tab_to_front(s, deadline); !front) return front;
  const std::string point_js = fill(kClickPointJs, {element});
  // The click is pressed only where the element would take it. Until the
  // deadline, a cover (a banner, a spinner, a dialog's backdrop) may go
  // away and a hidden element may show, so the look is repeated.
  for (;;) {
    auto pt = evaluate_js(s, point_js, seconds_left(deadline));
    if (!pt) return pt.take_error();
    std::string why;
    if (pt->is_string()) {
      why = pt->get<std::string>();
    } else {
      auto coord = [&](std::size_t i) {
        return pt->is_array() && pt->size() > i && (*pt)[i].is_number() ? (*pt)[i].get<double>() : 0.0;
      };
      const double x = coord(0), y = coord(1);
      if (auto moved = dispatch_mouse_event(s, "mouseMoved", x, y, deadline); !moved) return moved;
      auto check = evaluate_js(s, fill(kClickCheckJs, {element, number_js(x), number_js(y), kDrawnFn, kGuardJs}),
                               seconds_left(deadline));
      if (!check) return check.take_error();
      why = check->is_string() ? check->get<std::string>() : std::string("covered");
      if (why == "ok") {
        if (auto pressed = dispatch_mouse_event(s, "mousePressed", x, y, deadline); !pressed) return pressed;
        // A box the press opened takes the release: the press was made.
        if (s.dialog) return {};
        bool protocol_error = false;
        auto verdict = evaluate_js_detail(s, fill(kVerdictJs, {element}), seconds_left(deadline), &protocol_error);
        // A box the page opened after the press (from a timer it set then).
        if (s.dialog) return {};
        // An error other than the browser's (a page exception, a lost
        // connection) ends the step; the browser's own (the document went
        // away with the press) counts as a press the page took.
        if (!verdict && !protocol_error) return verdict.take_error();
        // The button goes up whatever the press hit, or it stays down.
        if (auto released = dispatch_mouse_event(s, "mouseReleased", x, y, deadline); !released) return released;
        if (s.dialog) return {};
        const std::string landed = verdict && verdict->is_string() ? verdict->get<std::string>() : std::string();
        if (landed != "missed" && landed != "unseen") return {};
        (void)evaluate_js(s, kUnguardJs, seconds_left(deadline));
        why = "covered";
      }
    }
    if (SteadyClock::now() >= deadline) return click_refusal(selector, why);
    if (!sleep_unless_stopped(s.stop, 200)) return fail("stopped");
  }
}

namespace {

// Date and time fields take no typed characters (their parts are picked
// with the arrow keys); each takes its value in one written form.
struct DatedKind {
  const char* type;
  const char* example;
};
constexpr DatedKind kDatedKinds[] = {{"date", "2020-03-02"},
                                     {"time", "13:45"},
                                     {"datetime-local", "2020-03-02T13:45"},
                                     {"month", "2020-03"},
                                     {"week", "2020-W10"}};

const DatedKind* dated_kind(std::string_view type) {
  for (const DatedKind& k : kDatedKinds)
    if (type == k.type) return &k;
  return nullptr;
}

// The field's value, or null for an element that has none.
constexpr const char* kFieldValueJs =
    "(() => { const e = {}; return 'value' in e ? String(e.value) : null; })()";

// Gives a date or time field its value as the page's own code would (the
// prototype's setter, which a framework's wrapper of the field's own one
// passes over), then tells the page as an edit would; the answer is the
// value the field kept: a text it does not read as its kind leaves it empty.
constexpr const char* kSetDatedJs =
    "(() => { const e = {}; Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, {}); "
    "e.dispatchEvent(new Event('input', {bubbles: true})); e.dispatchEvent(new Event('change', {bubbles: true})); "
    "return String(e.value); })()";

// How long a field's value may take to follow the typing (a framework
// that writes it back a moment later).
constexpr auto kValueSettles = std::chrono::milliseconds(600);

}  // namespace

Status browser_type(CdpSession& s, std::string_view selector, std::string_view text, bool clear, bool submit,
                    Timeout timeout) {
  auto deadline = deadline_after(timeout);
  const std::string quoted = "\"" + std::string(selector) + "\"";
  if (auto w = wait_visible(s, selector, timeout); !w) return w;
  if (auto front = tab_to_front(s, deadline); !front) return front;
  // The text goes in wherever the keyboard focus is: an element that did
  // not take it (a heading, a disabled field) would send the text to the
  // field focused before. So the focus is checked before anything is
  // cleared, as is whether the element takes typed text at all: a check
  // box, a slider, a colour or a file field, a button take the focus but
  // no text, and the text would go nowhere. The answer is the kind of
  // field and its value once prepared (null for an element without one).
  auto prep = evaluate_js(
      s,
      fill("(() => { const e = {}; "
           "const kind = e instanceof HTMLInputElement ? e.type : e instanceof HTMLButtonElement ? 'button' : ''; "
           "if (['checkbox', 'radio', 'range', 'color', 'file', 'button', 'submit', 'reset', 'image'].includes(kind)) "
           "return 'kind:' + kind; "
           "e.scrollIntoView({block: 'center'}); e.focus(); "
           "const a = document.activeElement; "
           "if (a !== e && !(a && e.contains(a) && a.isContentEditable)) return 'unfocused'; "
           "if (e instanceof HTMLSelectElement || e.readOnly === true) return 'no text'; "
           "if ({}) { if ('value' in e) { "
           "e.value = ''; e.dispatchEvent(new Event('input', {bubbles: true})); } else { e.textContent = ''; } } "
           "return [kind, 'value' in e ? String(e.value) : null]; })()",
           {query_selector_expr(selector), clear ? "true" : "false"}),
      seconds_left(deadline));
  if (!prep) return prep.take_error();
  if (prep->is_string()) {
    const std::string why = prep->get<std::string>();
    if (why == "unfocused") return fail("cannot type into " + quoted + ": it did not take the keyboard focus");
    if (why == "no text") return fail("cannot type into " + quoted + ": it does not take typed text");
    if (why.rfind("kind:", 0) == 0)
      return fail("cannot type into " + quoted + ": a field of type " + why.substr(5) + " takes no typed text");
  }
  std::string kind;
  std::optional<std::string> before;
  if (prep->is_array() && prep->size() == 2) {
    if ((*prep)[0].is_string()) kind = (*prep)[0].get<std::string>();
    if ((*prep)[1].is_string()) before = (*prep)[1].get<std::string>();
  }
  if (!text.empty()) {
    if (const DatedKind* dated = dated_kind(kind)) {
      auto kept = evaluate_js(s, fill(kSetDatedJs, {query_selector_expr(selector), js_string(text)}),
                              seconds_left(deadline));
      // A box the page opened on the new value: the value went in.
      if (s.dialog) return {};
      if (!kept) return kept.take_error();
      if (kept->is_string() && kept->get<std::string>().empty())
        return fail("cannot type into " + quoted + ": a field of type " + kind + " does not take \"" +
                    std::string(text) + "\" (it takes a value such as " + dated->example + ")");
    } else {
      auto r = cdp_call(s, "Input.insertText", obj({{"text", std::string(text)}}), seconds_left(deadline));
      if (!r) return r.take_error();
      // A box the text opened takes the keys that would follow it.
      if (s.dialog) return {};
      // The insertion goes nowhere in a field that refuses what it is
      // given (letters into a number field): its value stays as it was.
      // One that keeps only part of it (a length limit) or reshapes it (a
      // mask) has changed, and so has taken the typing.
      if (before && *before != text) {
        const auto settle_until = std::min(std::max(deadline, SteadyClock::now()), SteadyClock::now() + kValueSettles);
        for (;;) {
          auto now_value = evaluate_js(s, fill(kFieldValueJs, {query_selector_expr(selector)}), seconds_left(deadline));
          if (s.dialog) return {};
          if (!now_value) return now_value.take_error();
          if (!now_value->is_string() || now_value->get<std::string>() != *before) break;
          if (SteadyClock::now() >= settle_until)
            return fail("cannot type into " + quoted + ": the field did not take the text");
          if (!sleep_unless_stopped(s.stop, 100)) return fail("stopped");
        }
      }
    }
  }
  if (submit) {
    for (bool down : {true, false}) {
      auto r = cdp_call(s, "Input.dispatchKeyEvent",
                        obj({{"type", down ? "keyDown" : "keyUp"},
                             {"key", "Enter"},
                             {"code", "Enter"},
                             {"windowsVirtualKeyCode", 13},
                             {"text", down ? "\r" : ""}}),
                        seconds_left(deadline));
      if (!r) return r.take_error();
      if (s.dialog) return {};
    }
  }
  return {};
}

Result<std::string> browser_read(CdpSession& s, std::string_view selector, std::string_view prop,
                                 Timeout timeout) {
  auto deadline = deadline_after(timeout);
  if (auto w = wait_visible(s, selector, timeout); !w) return w.take_error();
  std::string expr;
  if (prop.empty() || prop == "text") expr = "e.innerText";
  else if (prop == "html") expr = "e.outerHTML";
  else if (prop == "value") expr = "('value' in e ? e.value : e.textContent)";
  else expr = "(e.getAttribute(" + js_string(prop) + ") || '')";
  auto v = evaluate_js(s, fill("(() => { const e = {}; return String({}); })()", {query_selector_expr(selector), expr}),
                       seconds_left(deadline));
  if (!v) return v.take_error();
  return v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace kolvane
