// Page operations: elements found with document.querySelector in the page,
// clicks and typing sent as the protocol's input events.
#include <cmath>
#include <cstdio>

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

}  // namespace

std::string query_selector_expr(std::string_view selector) {
  return "document.querySelector(" + js_string(selector) + ")";
}

Result<bool> wait_for_element(CdpSession& s, std::string_view selector, bool visible, Timeout timeout) {
  auto deadline = deadline_after(timeout);
  const std::string js = fill("(() => { const e = {}; return !!e && e.getClientRects().length > 0; })()",
                              {query_selector_expr(selector)});
  for (;;) {
    bool protocol_error = false;
    auto v = evaluate_js_detail(s, js, kPollEvalLimit, &protocol_error);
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
    sleep_ms(200);
  }
}

Status wait_visible(CdpSession& s, std::string_view selector, Timeout timeout) {
  auto r = wait_for_element(s, selector, true, timeout);
  if (!r) return r.take_error();
  if (!*r)
    return fail("\"" + std::string(selector) + "\" not found on the page within " + timeout_seconds_text(timeout) + " s");
  return {};
}

Status browser_navigate(CdpSession& s, std::string_view url, Timeout timeout) {
  auto r = cdp_call(s, "Page.navigate", obj({{"url", std::string(url)}}), timeout.seconds());
  if (!r) return r.take_error();
  if (r->is_object() && r->contains("errorText") && (*r)["errorText"].is_string())
    return fail("cannot open " + std::string(url) + ": " + (*r)["errorText"].get<std::string>());
  sleep_ms(300);
  wait_page_loaded(s, timeout.seconds());
  return {};
}

Status browser_click(CdpSession& s, std::string_view selector, Timeout timeout) {
  auto deadline = deadline_after(timeout);
  if (auto w = wait_visible(s, selector, timeout); !w) return w;
  // The click goes to whatever is on top at the point: a banner, a dialog's
  // backdrop or a spinner over the element would take it instead. So the
  // page is asked what is there, and the click waits until that is the
  // element, something inside it, or a label of it (a check box drawn by
  // its label gets the click all the same). The document's answer is
  // retargeted to the light tree, so an element with a shadow root counts
  // as itself. No element at all (a point outside the view) is left to the
  // click as before.
  const std::string js =
      fill("(() => { const e = {}; e.scrollIntoView({block: 'center', inline: 'center'}); const r = "
           "e.getBoundingClientRect(); const x = r.left + r.width / 2, y = r.top + r.height / 2; "
           "const h = document.elementFromPoint(x, y); const l = h && h.closest('label'); "
           "return [x, y, !!h && h !== e && !e.contains(h) && !(l && l.control === e)]; })()",
           {query_selector_expr(selector)});
  Value pt;
  for (;;) {
    auto r = evaluate_js(s, js, timeout.seconds());
    if (!r) return r.take_error();
    pt = std::move(*r);
    bool covered = pt.is_array() && pt.size() > 2 && pt[2].is_boolean() && pt[2].get<bool>();
    if (!covered) break;
    if (SteadyClock::now() >= deadline)
      return fail("\"" + std::string(selector) + "\" is covered by another element");
    sleep_ms(200);
  }
  auto coord = [&](std::size_t i) {
    return pt.is_array() && pt.size() > i && pt[i].is_number() ? pt[i].get<double>() : 0.0;
  };
  double x = coord(0), y = coord(1);
  for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
    auto r = cdp_call(s, "Input.dispatchMouseEvent",
                      obj({{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}}),
                      timeout.seconds());
    if (!r) return r.take_error();
  }
  return {};
}

Status browser_type(CdpSession& s, std::string_view selector, std::string_view text, bool clear, bool submit,
                    Timeout timeout) {
  if (auto w = wait_visible(s, selector, timeout); !w) return w;
  // The text goes in wherever the keyboard focus is: an element that did
  // not take it (a heading, a disabled field) would send the text to the
  // field focused before. So the focus is checked before anything is
  // cleared, as is whether the element takes typed text at all.
  auto prep = evaluate_js(
      s,
      fill("(() => { const e = {}; e.scrollIntoView({block: 'center'}); e.focus(); "
           "const a = document.activeElement; "
           "if (a !== e && !(a && e.contains(a) && a.isContentEditable)) return 'unfocused'; "
           "if (e instanceof HTMLSelectElement || e.readOnly === true) return 'no text'; "
           "if ({}) { if ('value' in e) { "
           "e.value = ''; e.dispatchEvent(new Event('input', {bubbles: true})); } else { e.textContent = ''; } } "
           "return true; })()",
           {query_selector_expr(selector), clear ? "true" : "false"}),
      timeout.seconds());
  if (!prep) return prep.take_error();
  if (prep->is_string()) {
    const std::string why = prep->get<std::string>();
    if (why == "unfocused")
      return fail("cannot type into \"" + std::string(selector) + "\": it did not take the keyboard focus");
    if (why == "no text")
      return fail("cannot type into \"" + std::string(selector) + "\": it does not take typed text");
  }
  if (!text.empty()) {
    auto r = cdp_call(s, "Input.insertText", obj({{"text", std::string(text)}}), timeout.seconds());
    if (!r) return r.take_error();
  }
  if (submit) {
    for (bool down : {true, false}) {
      auto r = cdp_call(s, "Input.dispatchKeyEvent",
                        obj({{"type", down ? "keyDown" : "keyUp"},
                             {"key", "Enter"},
                             {"code", "Enter"},
                             {"windowsVirtualKeyCode", 13},
                             {"text", down ? "\r" : ""}}),
                        timeout.seconds());
      if (!r) return r.take_error();
    }
  }
  return {};
}

Result<std::string> browser_read(CdpSession& s, std::string_view selector, std::string_view prop,
                                 Timeout timeout) {
  if (auto w = wait_visible(s, selector, timeout); !w) return w.take_error();
  std::string expr;
  if (prop.empty() || prop == "text") expr = "e.innerText";
  else if (prop == "html") expr = "e.outerHTML";
  else if (prop == "value") expr = "('value' in e ? e.value : e.textContent)";
  else expr = "(e.getAttribute(" + js_string(prop) + ") || '')";
  auto v = evaluate_js(s, fill("(() => { const e = {}; return String({}); })()", {query_selector_expr(selector), expr}),
                       timeout.seconds());
  if (!v) return v.take_error();
  return v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace kolvane
