// The pieces of the editor's DevTools traffic that need no browser: the
// pipe's framing (JSON messages, each ended by a NUL byte), the reading of
// one message as an answer or an event, and the cutting of a long text into
// parts that each fit one evaluation in the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/script/value.h"

namespace kolvane::editor {

// The largest message taken off the pipe. A longer one is skipped whole
// (up to its NUL) and the reading goes on: one huge message must not end
// the window.
inline constexpr std::size_t kMaxPipeMessage = std::size_t{512} << 20;

// Cuts a byte stream into NUL-ended messages, however the bytes arrive.
class PipeFramer {
 public:
  explicit PipeFramer(std::size_t max_message = kMaxPipeMessage) : max_(max_message) {}
  void feed(std::string_view bytes);
  // The next whole message, without its NUL; none until one is whole.
  std::optional<std::string> take();
  // How many messages were skipped as too long so far.
  std::size_t skipped() const { return skipped_; }

 private:
  std::size_t max_;
  std::string pending_;
  std::size_t head_ = 0;     // where the next message in pending_ begins
  std::size_t scanned_ = 0;  // pending_ up to here holds no NUL after head_
  bool skipping_ = false;    // inside a message that is too long
  std::size_t skipped_ = 0;
};

// Appends one message as it goes on the pipe: the text and its NUL.
void append_pipe_frame(std::string& out, std::string_view message);

// One message from the browser: the answer to a call (an id), an event (a
// method), or neither (dropped).
struct CdpMessage {
  enum class Kind { none, answer, event } kind = Kind::none;
  std::uint64_t id = 0;
  Result<Value> reply = Value();  // an answer's `result`, or its error's text
  std::string method;
  Value params = Value::object();
  std::string session;  // the attached target's session, empty for the browser's own
};
CdpMessage read_cdp_message(std::string_view text);

// Appends a JSON text as it stands between the quotes of a single-quoted
// script string, where the page reads it back with JSON.parse. JSON escapes
// every control character inside its strings, so the backslash and the
// quote need escapes of their own, and a control character only where it
// stands between tokens (a line break there would end the script string).
void append_single_quoted(std::string& out, std::string_view json);
// The same script string's text as it stands between the quotes of a JSON
// string (the script inside a DevTools message), written in one pass.
void append_json_single_quoted(std::string& out, std::string_view json);
// A text as it stands between the quotes of a JSON string; the text must
// be valid UTF-8, which is written as it is.
void append_json_escaped(std::string& out, std::string_view text);

// The text cut into parts of at most `max` bytes (at least 4), never inside
// a UTF-8 sequence, so that each part is a text of its own.
std::vector<std::string_view> utf8_parts(std::string_view text, std::size_t max);

}  // namespace kolvane::editor
