// Helpers shared by the browser's source files; not for other modules.
#pragma once

#include <string_view>

#include "core/browser.h"

namespace kolvane {

SteadyClock::time_point deadline_after(double seconds);
SteadyClock::time_point deadline_after(Timeout timeout);
void sleep_ms(int ms);
// As cdp_call and evaluate_js; `protocol_error` tells whether the failure
// was the browser's error reply to the command (not a lost connection, a
// time limit or a page exception).
Result<Value> cdp_call_detail(CdpSession& s, std::string_view method, const Value& params, double timeout,
                              bool* protocol_error);
Result<Value> evaluate_js_detail(CdpSession& s, std::string_view js, double timeout, bool* protocol_error);

}  // namespace kolvane
