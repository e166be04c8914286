// A minimal HTTP/1.1 client for the browser's DevTools endpoints on this
// computer: one request per connection to 127.0.0.1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kolvane {

// The response body of `method` `path` on 127.0.0.1:`port`, or the system's
// text, the status line of an answer other than 200, or "bad HTTP response".
Result<std::string> devtools_http(std::uint16_t port, std::string_view method, std::string_view path);

// The pieces of an exchange, apart for tests.
std::string devtools_request(std::string_view method, std::string_view path, std::uint16_t port);
// Success for a 200 answer, else the head's first line as received.
Status http_status_ok(std::string_view head);
// The first Content-Length header whose value reads as a number.
std::optional<std::uint64_t> http_content_length(std::string_view head);

}  // namespace kolvane
