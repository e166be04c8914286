// A minimal HTTP/1.1 client for the browser's DevTools endpoints on this
// computer: one request per connection to 127.0.0.1.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/os/socket.h"
#include "core/result.h"

namespace kolvane {

// The discovery answers are small (a list of a few hundred tabs is far
// below this): a longer answer is refused rather than held.
inline constexpr std::size_t kMaxHttpResponse = 4u << 20;
// The most one exchange may take, whatever the caller's deadline: a
// browser answers these in milliseconds, and a program that is not one
// must not hold the caller.
inline constexpr std::chrono::seconds kHttpExchangeLimit{5};

// The response body of `method` `path` on 127.0.0.1:`port`, or the system's
// text, the status line of an answer other than 200, "bad HTTP response",
// "HTTP response too large", or "stopped" once `stop` is set. The exchange
// ends by `deadline` and at most kHttpExchangeLimit after it began.
Result<std::string> devtools_http(std::uint16_t port, std::string_view method, std::string_view path,
                                  const std::atomic<bool>* stop = nullptr,
                                  SteadyClock::time_point deadline = SteadyClock::time_point::max());

// One read of the connection, waiting until `until` at most.
using HttpRead = std::function<RecvResult(char* buf, std::size_t max, SteadyClock::time_point until)>;
// Reads one answer through `read`: its head, then the body up to its
// Content-Length (to the end of the stream without one). Each read waits
// 200 ms at most, so that `stop` is seen in time.
Result<std::string> read_http_response(const HttpRead& read, SteadyClock::time_point deadline,
                                       const std::atomic<bool>* stop);

// The pieces of an exchange, apart for tests.
std::string devtools_request(std::string_view method, std::string_view path, std::uint16_t port);
// Success for a 200 answer, else the head's first line as received.
Status http_status_ok(std::string_view head);
// The first Content-Length header whose value reads as a number.
std::optional<std::uint64_t> http_content_length(std::string_view head);

}  // namespace kolvane
