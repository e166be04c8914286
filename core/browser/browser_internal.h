// Helpers shared by the browser's source files; not for other modules.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/browser/browser.h"

namespace kolvane {

// The deepest nesting of arrays and objects a DevTools message may have;
// the browser's own serialiser of page values stops at this depth as well.
inline constexpr std::size_t kMaxJsonDepth = 1000;
// True when the JSON text nests arrays and objects more than `limit` deep
// (brackets inside strings do not count).
bool json_nested_deeper_than(std::string_view text, std::size_t limit);

SteadyClock::time_point deadline_after(double seconds);
SteadyClock::time_point deadline_after(Timeout timeout);
// The seconds from now to `deadline`, 0 once it has passed.
double seconds_left(SteadyClock::time_point deadline);
bool stop_requested(const StopFlag& stop);
// Sleeps in short slices; false as soon as the stop flag is set.
bool sleep_unless_stopped(const StopFlag& stop, int ms);
// As cdp_call and evaluate_js; `protocol_error` tells whether the failure
// was the browser's error reply to the command (not a lost connection, a
// time limit or a page exception).
Result<Value> cdp_call_detail(CdpSession& s, std::string_view method, const Value& params, double timeout,
                              bool* protocol_error);
Result<Value> evaluate_js_detail(CdpSession& s, std::string_view js, double timeout, bool* protocol_error);

// The first half of connect_tab: connected, with the page's events on, but
// without waiting for the page to load.
Result<CdpSessionPtr> connect_page_events(const Value& target, double timeout, StopFlag stop);
// Navigates a tab just opened blank to `start_url` and waits for it to
// load: a box the page shows while it loads ends the wait, a page that
// does not answer in time is as loaded as it gets.
Status navigate_opened_tab(CdpSession& s, std::string_view start_url, double timeout);

}  // namespace kolvane
