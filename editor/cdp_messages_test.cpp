/*
 * Checks the pipe's framing, the reading of browser messages, the cutting of long texts and the
 * escaping for script strings, without a browser. Framing tests push one NUL-ended stream through
 * framers in several chunk sizes and expect the same messages from each. Escaping is checked by
 * round trip, through a small reader written here, and against the JSON library's own output. Each
 * framer keeps unfinished bytes between feeds, so the tests drain it after every feed and start a
 * fresh one for each chunk size.
 */
#include "editor/cdp_messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/unicode.h"

namespace kolvane::editor {
namespace cdp_messages_tests {
namespace {

using Strings = std::vector<std::string>;

// One feed can complete several messages, so this takes until the framer has none. An empty
// message is still a value, not nullopt, and does not stop the loop.
Strings take_all(PipeFramer& f) {
  Strings out;
  while (auto m = f.take()) out.push_back(*m);
  return out;
}

std::string frames(std::initializer_list<std::string_view> messages) {
  std::string out;
  for (std::string_view m : messages) append_pipe_frame(out, m);
  return out;
}

TEST(PipeFramer, MessagesComeOutWholeHoweverTheBytesArrive) {
  // The empty message in the middle is two NULs in a row and has to come out as "" rather than
  // vanish. With chunks of one byte, the two bytes of the accented letter also arrive in separate
  // feeds.
  const std::string stream = frames({R"({"id":1,"result":{}})", "", "{\"a\":\"\xC3\xA9\"}"});
  const Strings want = {R"({"id":1,"result":{}})", "", "{\"a\":\"\xC3\xA9\"}"};
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
    PipeFramer f;
    Strings got;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      f.feed(std::string_view(stream).substr(i, chunk));
      for (auto& m : take_all(f)) got.push_back(m);
    }
    EXPECT_EQ(got, want) << chunk;
  }
  PipeFramer f;
  f.feed("{\"id\":2");  // no NUL yet: nothing
  EXPECT_FALSE(f.take());
}

TEST(PipeFramer, ATooLongMessageIsSkippedAndTheNextComesThrough) {
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
    // The limit is inclusive: 8 bytes pass, 15 do not. In chunks of 1 the framer gives up at the
    // ninth byte, before any NUL, and discards up to it; in one chunk of 1000 the NUL is already
    // there and the length alone rejects the message. Both ways must count one skip and leave "ok"
    // intact.
    PipeFramer f(8);
    const std::string stream = frames({"12345678", "123456789abcdef", "ok"});
    Strings got;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      f.feed(std::string_view(stream).substr(i, chunk));
      for (auto& m : take_all(f)) got.push_back(m);
    }
    EXPECT_EQ(got, (Strings{"12345678", "ok"})) << chunk;
    EXPECT_EQ(f.skipped(), 1u) << chunk;
  }
}

TEST(CdpMessage, AnswersEventsAndTheRest) {
  CdpMessage a = read_cdp_message(R"({"id":4,"result":{"x":1},"sessionId":"S"})");
  EXPECT_EQ(a.kind, CdpMessage::Kind::answer);
  EXPECT_EQ(a.id, 4u);
  ASSERT_TRUE(a.reply);
  EXPECT_EQ((*a.reply)["x"], 1);
  EXPECT_EQ(a.session, "S");

  CdpMessage e = read_cdp_message(R"({"id":5,"error":{"code":-32000,"message":"No target"}})");
  EXPECT_EQ(e.kind, CdpMessage::Kind::answer);
  ASSERT_FALSE(e.reply);
  EXPECT_EQ(e.reply.error(), "No target");
  // An error with no string `message` is reported as its own JSON text, hence the quotes around
  // odd.
  EXPECT_EQ(read_cdp_message(R"({"id":6,"error":"odd"})").reply.error(), "\"odd\"");
  // An answer with neither result nor error is a success holding null.
  EXPECT_TRUE(read_cdp_message(R"({"id":7})").reply->is_null());

  CdpMessage ev = read_cdp_message(R"({"method":"Runtime.bindingCalled","params":{"name":"b"}})");
  EXPECT_EQ(ev.kind, CdpMessage::Kind::event);
  EXPECT_EQ(ev.method, "Runtime.bindingCalled");
  EXPECT_EQ(ev.params["name"], "b");
  EXPECT_TRUE(ev.session.empty());
  // An event without params keeps the default empty object, so a handler can look up keys in it.
  EXPECT_TRUE(read_cdp_message(R"({"method":"Page.loadEventFired"})").params.is_object());

  // An id that is present but not an unsigned integer drops the message at once; it is not tried
  // as an event.
  for (const char* dropped : {"", "not json", "[1]", "{}", R"({"id":-1,"result":{}})", R"({"id":"1"})",
                              R"({"method":5})", "{\"method\":\"a\"", R"({"id":1.5,"result":{}})"})
    EXPECT_EQ(read_cdp_message(dropped).kind, CdpMessage::Kind::none) << dropped;
}

TEST(Utf8Parts, PartsFitAndNeverCutASequence) {
  // a, e-acute (2 bytes), a CJK character (3), an emoji (4)
  const std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80" "bcdefgh\xE6\x97\xA5";
  // At 4 the first cut would fall inside the three-byte character that starts at byte 3, so it
  // moves back and the first part is 3 bytes. The parts are then 3, 3, 4, 4, 3 and 3 bytes, 20 in
  // all.
  for (std::size_t max : {std::size_t{4}, std::size_t{5}, std::size_t{6}, std::size_t{9}, std::size_t{100}}) {
    std::string joined;
    for (std::string_view p : utf8_parts(text, max)) {
      EXPECT_LE(p.size(), max);
      EXPECT_FALSE(p.empty());
      EXPECT_TRUE(is_valid_utf8(p)) << max;
      joined += p;
    }
    EXPECT_EQ(joined, text) << max;
  }
  // An empty text gives one empty part, never an empty list.
  EXPECT_EQ(utf8_parts("", 10), std::vector<std::string_view>{""});
  EXPECT_EQ(utf8_parts(std::string(10, 'x'), 4).size(), 3u);
  // Bytes that are not UTF-8 are still cut into parts that fit.
  for (std::string_view p : utf8_parts(std::string(10, '\x80'), 4)) EXPECT_LE(p.size(), 4u);
}

// What the page's script reader makes of the text between the quotes of a
// single-quoted string: nothing, when a quote or a line break would end it
// early or break it.
std::optional<std::string> read_single_quoted(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\'' || c == '\n' || c == '\r') return std::nullopt;
    if (c == '\\') {
      if (++i == quoted.size()) return std::nullopt;
      c = quoted[i];
      if (c == 'u' && i + 4 < quoted.size() && quoted.substr(i + 1, 2) == "00") {
        c = static_cast<char>(std::stoi(std::string(quoted.substr(i + 3, 2)), nullptr, 16));
        i += 4;
      } else if (c != '\\' && c != '\'') {
        return std::nullopt;  // no other escape is made
      }
    }
    out += c;
  }
  return out;
}

TEST(SingleQuoted, EveryJsonTextReadsBackAsItself) {
  const std::vector<Value> payloads = {
      Value{{"kind", "log"}, {"level", "info"}, {"text", "it's a \\ \"quoted\" 'word'\n\ttab"}},
      Value{{"kind", "var"}, {"name", "x"}, {"value", "\\'"}},
      Value{{"kind", "var"}, {"name", "u"}, {"value", "\xE2\x80\xA8 line and paragraph \xE2\x80\xA9 \x01"}},
      Value{{"kind", "log"}, {"level", "warn"}, {"text", "');alert(1);('"}},
  };
  for (const Value& p : payloads) {
    const std::string json = p.dump();
    // The buffer starts with text of its own to show that the function appends and does not
    // overwrite.
    std::string quoted = "kept";
    append_single_quoted(quoted, json);
    ASSERT_EQ(quoted.substr(0, 4), "kept");
    auto back = read_single_quoted(std::string_view(quoted).substr(4));
    ASSERT_TRUE(back) << quoted;
    // Equal bytes are asked for, not just an equal value: the page must receive the very text that
    // was quoted.
    EXPECT_EQ(*back, json);
    EXPECT_EQ(Value::parse(*back), p);
  }
}

// A runner's line reaches the page as the text it came in, which may hold
// white space between its tokens; a line break there would end the script
// string.
TEST(SingleQuoted, WhiteSpaceBetweenTokensReadsBackToo) {
  const std::string json = "{\"kind\" :\t\"log\",\r\n \"text\": \"a 'b' \\\\ c\"}";
  std::string quoted;
  append_single_quoted(quoted, json);
  auto back = read_single_quoted(quoted);
  ASSERT_TRUE(back) << quoted;
  EXPECT_EQ(*back, json);
}

// The one-pass forms give what the library writes for the same strings.
TEST(JsonEscaped, EqualsTheLibrarysStringOfTheSameText) {
  const std::vector<std::string> texts = {
      "",
      "plain text",
      R"({"kind":"log","text":"it's a \\ \"quoted\" 'word'\n"})",
      "\x01\t\r\n between \x1f",
      "\xE2\x80\xA8 \xC3\xA9 ');alert(1);('",
  };
  for (const std::string& t : texts) {
    // The last argument turns off ASCII-only output, so the library leaves é and U+2028 as raw
    // UTF-8, just as append_json_escaped does.
    const std::string library = Value(t).dump(-1, ' ', false);
    std::string mine = "\"";
    append_json_escaped(mine, t);
    EXPECT_EQ(mine + "\"", library) << t;

    // Quoting for the script and then for JSON must equal the single pass. One backslash becomes
    // two in the script and four in the JSON string.
    std::string script;
    append_single_quoted(script, t);
    std::string one_pass = "\"";
    append_json_single_quoted(one_pass, t);
    EXPECT_EQ(one_pass + "\"", Value(script).dump(-1, ' ', false)) << t;
  }
}

}  // namespace
}  // namespace cdp_messages_tests
}  // namespace kolvane::editor
