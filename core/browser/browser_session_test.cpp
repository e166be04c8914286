// The DevTools connection against a scripted server on loopback.
#include <gtest/gtest.h>

#include "core/browser/browser.h"
#include "core/testing/test_browser_server.h"

namespace kolvane {
namespace browser_session_tests {
namespace {

using testing::FakeServer;
using testing::Peer;
using testing::server_frame;

// Builds the result of an evaluate command: the script's value sits one level down, under "result"
// and then "value". evaluate_reply("complete") gives {"result":{"type":"x","value":"complete"}},
// and the server's reply() adds the message around it.
Value evaluate_reply(const Value& value) { return Value{{"result", {{"type", "x"}, {"value", value}}}}; }

// A session on a server that, after connect_tab's own commands, runs `then`.
struct Connected {
  // The order of these two members matters. The server is built first because the session's
  // initializer asks it for its target, and it is destroyed last, after the client side has gone.
  FakeServer server;
  Result<CdpSessionPtr> session;
  // The script is copied into the server's lambda, but whatever a test's lambda captures by
  // reference has to outlive this object. The connect result is kept unchecked, so tests assert on
  // session before they dereference it.
  explicit Connected(std::function<void(Peer&)> then)
      : server({[then](Peer& p) {
          p.accept_session();
          then(p);
        }}),
        session(connect_tab(server.target(), 5)) {}
};

TEST(BrowserSession, CommandsCountUpFromOneInMemberOrder) {
  std::vector<std::string> payloads;
  // Four frames are expected: three that connect_tab sends by itself and one from the cdp_call
  // below. The payloads are kept as raw text, since comparing parsed values would not show the
  // order of the members.
  FakeServer server({[&](Peer& p) {
    p.accept_websocket();
    for (int i = 0; i < 4; ++i) {
      auto f = p.read_frame();
      // A connection that ends early stops the script, and the size check after the join then
      // reports how many commands came.
      if (!f) return;
      payloads.push_back(f->payload);
      Value cmd = Value::parse(f->payload);
      // The evaluate command asks for document.readyState, so "complete" tells connect_tab that
      // the page has loaded. The other commands need no more than an empty object.
      p.reply(cmd, cmd["method"] == "Runtime.evaluate" ? evaluate_reply("complete") : Value::object());
    }
  }});
  auto s = connect_tab(server.target(), 5);
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE(cdp_call(**s, "Page.navigate", Value{{"url", "x"}}, 5));
  drop_session(std::move(*s));
  // The server's script fills payloads, so it has to be finished before the vector is read.
  server.join();
  ASSERT_EQ(payloads.size(), 4u);
  EXPECT_EQ(payloads[0], R"({"id":1,"method":"Page.enable","params":{}})");
  EXPECT_EQ(payloads[1], R"({"id":2,"method":"Page.bringToFront","params":{}})");
  EXPECT_EQ(payloads[2],
            R"({"id":3,"method":"Runtime.evaluate","params":{"expression":"document.readyState","returnByValue":true,"awaitPromise":true}})");
  EXPECT_EQ(payloads[3], R"({"id":4,"method":"Page.navigate","params":{"url":"x"}})");
}

// Whatever arrives before the reply: events, replies to other ids, ids that
// are not unsigned integers, pings, pongs, fragments.
TEST(BrowserSession, ReplyFoundAmongOtherTraffic) {
  std::string pong;
  Connected c([&](Peer& p) {
    Value cmd = p.read_command();
    // The real id is needed as a number to build near misses from it. None of the messages sent
    // with those has an object with "big" as its result, so taking one for the reply would fail
    // the size check at the end.
    auto id = cmd["id"].get<std::uint64_t>();
    p.send_json(Value{{"method", "Page.loadEventFired"}, {"params", Value::object()}});
    p.send_json(Value{{"id", static_cast<double>(id)}, {"result", "float id"}});
    p.send_json(Value{{"id", std::to_string(id)}, {"result", "text id"}});
    p.send_json(Value{{"id", id + 7}, {"result", "other id"}});
    // An array has no "method" or "id" to look up, so it has to be passed over without being read
    // as an object.
    p.send_json(Value::array({1, 2}));
    p.send(server_frame(kWsPong, "unasked"));
    p.send(server_frame(kWsPing, "are you there"));
    // The script waits here for the answer to its ping before it sends the reply. The client must
    // therefore answer pings while it is inside cdp_call, and pong is set before that call can
    // return.
    auto f = p.read_frame();
    if (f && f->opcode == kWsPong) pong = f->payload;
    // With 200000 characters the last fragment is longer than 65535 bytes and needs the 64-bit
    // length form of a WebSocket frame, while the first two, of 10 and 100 bytes, fit the short
    // form.
    std::string reply = Value{{"id", id}, {"result", {{"big", std::string(200000, 'z')}}}}.dump();
    // masked, split in three: a text frame without the final bit, then two
    // continuations
    p.send(server_frame(kWsText, reply.substr(0, 10), false, 0xA1B2C3D4u));
    // The mask was given for the first fragment alone, so unmasking has to go by the frame and not
    // by the message. The pieces cover bytes 0-9, 10-109 and 110 to the end.
    p.send(server_frame(kWsContinuation, reply.substr(10, 100), false));
    p.send(server_frame(kWsContinuation, reply.substr(110), true));
  });
  ASSERT_TRUE(c.session) << c.session.error();
  auto r = cdp_call(**c.session, "Test.method", Value::object(), 5);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["big"].get<std::string>().size(), 200000u);
  EXPECT_EQ(pong, "are you there");
}

TEST(BrowserSession, ErrorsOfACall) {
  struct Case {
    const char* name;
    std::function<void(Peer&, const Value&)> answer;
    // Part of the expected error text. Empty stands for a case that may end with either of two
    // deadline errors.
    std::string want;
  };
  const Case cases[] = {
      {"error with a message", [](Peer& p, const Value& cmd) {
         p.send_json(Value{{"id", cmd["id"]}, {"error", {{"code", -32000}, {"message", "No target"}}}});
       }, "Test.method: No target"},
      {"error without a message", [](Peer& p, const Value& cmd) {
         p.send_json(Value{{"id", cmd["id"]}, {"error", {{"code", 1}}}});
       }, "Test.method: error"},
      {"close frame", [](Peer& p, const Value&) { p.send(server_frame(kWsClose, "")); },
       "browser closed the connection"},
      {"end of stream", [](Peer& p, const Value&) { p.sock.shutdown_both(); }, "browser closed the connection"},
      {"no answer", [](Peer& p, const Value&) { p.fill(1u << 20); }, "browser did not answer in time"},
      {"events until the deadline", [](Peer& p, const Value&) {
         // 30 events at 100 ms apart last about 3 s, longer than the 2 s that a call with timeout
         // 0 waits. The deadline thus has to hold for the whole call and must not start again with
         // each message.
         for (int i = 0; i < 30; ++i) {
           p.send_json(Value{{"method", "Ev"}});
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
       }, ""},
      {"not JSON", [](Peer& p, const Value&) { p.send(server_frame(kWsText, "{oops")); }, "parse error"},
  };
  for (const Case& k : cases) {
    // A new connection for each case, because several of them leave the old one closed or out of
    // step.
    Connected c([&](Peer& p) { k.answer(p, p.read_command()); });
    ASSERT_TRUE(c.session) << c.session.error();
    // Timeout 0 still leaves about 2 s for an answer, which keeps the cases without a reply short.
    auto r = cdp_call(**c.session, "Test.method", Value::object(), 0);
    ASSERT_FALSE(r) << k.name;
    if (k.want.empty()) {
      // the deadline passes while messages still arrive
      EXPECT_TRUE(r.error() == "Test.method: no answer from the browser" ||
                  r.error() == "browser did not answer in time") << r.error();
    } else {
      EXPECT_NE(r.error().find(k.want), std::string::npos) << k.name << ": " << r.error();
    }
    drop_session(std::move(*c.session));
  }
}

// Puts depth arrays inside one another around inner: nested(3) gives [[[0]]].
std::string nested(std::size_t depth, std::string_view inner = "0") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// A message nested without end is refused before it is read into a value,
// as a reply or as an event before it; brackets in strings do not count.
TEST(BrowserSession, DeeplyNestedMessagesAreRefused) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& id)> message;
    // The message's own object counts as a level. A result of 1000 arrays makes 1001 levels and is
    // refused, while 999 make 1000 and pass.
    bool refused;
  };
  const Case cases[] = {
      {"reply 10000 deep", [](const std::string& id) {
         return "{\"id\":" + id + ",\"result\":" + nested(10000) + "}";
       }, true},
      {"event 10000 deep", [](const std::string&) { return "{\"method\":\"Ev\",\"params\":" + nested(10000) + "}"; },
       true},
      {"reply 1001 deep", [](const std::string& id) {
         return "{\"id\":" + id + ",\"result\":" + nested(1000) + "}";
       }, true},
      {"reply 1000 deep", [](const std::string& id) {
         return "{\"id\":" + id + ",\"result\":" + nested(999) + "}";
       }, false},
      {"brackets in a string", [](const std::string& id) {
         // The 5000 brackets would be far over the limit if they counted. The escaped quote after
         // them does not end the string, so the two braces that follow are still text as well.
         return "{\"id\":" + id + ",\"result\":\"" + std::string(5000, '[') + "\\\"{{\"}";
       }, false},
  };
  for (const Case& k : cases) {
    Connected c([&](Peer& p) {
      Value cmd = p.read_command();
      std::string id = cmd["id"].dump();
      std::string m = k.message(id);
      p.send(server_frame(kWsText, m));
      // The event cases get a proper reply too. If the deep event were let through, the call would
      // succeed and the test would fail at once instead of running into the 5 s timeout.
      if (m.find("\"Ev\"") != std::string::npos) p.reply(cmd, Value::object());
    });
    ASSERT_TRUE(c.session) << c.session.error();
    auto r = cdp_call(**c.session, "Test.method", Value::object(), 5);
    if (k.refused) {
      ASSERT_FALSE(r) << k.name;
      EXPECT_EQ(r.error(), "browser connection lost: message too deeply nested") << k.name;
    } else {
      EXPECT_TRUE(r) << k.name << ": " << r.error();
    }
    drop_session(std::move(*c.session));
  }
}

TEST(BrowserSession, ZeroTimeoutStillWaitsAndLateReplyIsDropped) {
  Connected c([](Peer& p) {
    Value first = p.read_command();
    // 800 ms is well within the 2 s that a zero timeout allows, so the first call must still get
    // its answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    p.reply(first, "first");
    Value second = p.read_command();
    // The client sends its third command after the second call has given up, so waiting for it
    // here makes the second reply late without relying on a sleep.
    Value third = p.read_command();
    // the reply to the second call comes only after the third was sent
    p.reply(second, "second");
    p.reply(third, "third");
  });
  ASSERT_TRUE(c.session) << c.session.error();
  auto a = cdp_call(**c.session, "A", Value::object(), 0);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, "first");
  // Give up on the second before its answer comes: a 0 s call waits 2 s.
  auto t0 = SteadyClock::now();
  auto b = cdp_call(**c.session, "B", Value::object(), 0);
  EXPECT_FALSE(b);
  EXPECT_GE(SteadyClock::now() - t0, std::chrono::milliseconds(1900));
  // This call meets the reply "second" first. Its id belongs to the abandoned call, so it has to
  // be skipped until "third" arrives.
  auto d = cdp_call(**c.session, "C", Value::object(), 5);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(*d, "third");
}

TEST(BrowserSession, EvaluateResults) {
  struct Case {
    // The whole result of the evaluate command, sent back unchanged.
    Value result;
    bool ok;
    Value want;  // the value, or the error text
  };
  // A result without a value reads as null. The presence of exceptionDetails makes the call fail,
  // even beside a result or when it is null. The error is the first line of the exception's
  // description, else of the text, else a fixed phrase: "Error: boom\n    at ..." becomes "Error:
  // boom".
  const Case cases[] = {
      {Value{{"result", {{"type", "number"}, {"value", 42}}}}, true, 42},
      {Value{{"result", {{"type", "undefined"}}}}, true, nullptr},
      {Value{{"result", {{"type", "object"}}}, {"exceptionDetails",
             {{"text", "Uncaught"}, {"exception", {{"description", "Error: boom\n    at <anonymous>:1:7"}}}}}},
       false, "Error: boom"},
      {Value{{"exceptionDetails", {{"text", "Uncaught (in promise)\nmore"}}}}, false, "Uncaught (in promise)"},
      {Value{{"exceptionDetails", nullptr}}, false, "JavaScript error"},
  };
  for (const Case& k : cases) {
    std::string expression;
    Connected c([&](Peer& p) {
      Value cmd = p.read_command();
      expression = cmd["params"]["expression"];
      p.reply(cmd, k.result);
    });
    ASSERT_TRUE(c.session) << c.session.error();
    auto r = evaluate_js(**c.session, "1 + 1", 5);
    ASSERT_EQ(r.ok(), k.ok) << k.result.dump();
    if (r) EXPECT_EQ(*r, k.want);
    else EXPECT_EQ(r.error(), k.want.get<std::string>());
    drop_session(std::move(*c.session));
    // The script writes expression, so it is read after the join.
    c.server.join();
    EXPECT_EQ(expression, "1 + 1");
  }
}

TEST(BrowserSession, ConnectFailures) {
  struct Case {
    const char* name;
    Value target;
    std::string want;
  };
  // The checks run in order: a text URL, the ws scheme, a local host, then the address. The last
  // two cases name localhost and so get as far as the address, where one has no port and the other
  // has 99999, above the highest port 65535.
  const Case cases[] = {
      {"not an object", Value::array(), "no debugging URL for the tab"},
      {"URL not a text", Value{{"webSocketDebuggerUrl", 1}}, "no debugging URL for the tab"},
      {"wss", Value{{"webSocketDebuggerUrl", "wss://127.0.0.1:1/x"}}, "only ws:// debugging URLs are supported"},
      {"another computer", Value{{"webSocketDebuggerUrl", "ws://192.0.2.7:9222/devtools/page/1"}},
       "the debugging URL does not point to this computer: ws://192.0.2.7:9222/devtools/page/1"},
      {"a name that is not local", Value{{"webSocketDebuggerUrl", "ws://example.com:9222/x"}},
       "the debugging URL does not point to this computer: ws://example.com:9222/x"},
      {"missing port", Value{{"webSocketDebuggerUrl", "ws://localhost/x"}},
       "cannot connect to the browser: invalid socket address"},
      {"bad port", Value{{"webSocketDebuggerUrl", "ws://localhost:99999/x"}},
       "cannot connect to the browser: invalid port value"},
  };
  for (const Case& k : cases) {
    auto r = connect_tab(k.target, 1);
    ASSERT_FALSE(r) << k.name;
    EXPECT_EQ(r.error(), k.want) << k.name;
  }
}

TEST(BrowserSession, HandshakeFailures) {
  struct Case {
    const char* name;
    std::string reply;
    std::string want;
  };
  // A status other than 101 is reported with its status line. The other two heads never reach the
  // blank line that ends them: one because the script finishes and the connection ends, the other
  // because its header line of more than 16400 characters is too long to be accepted.
  const Case cases[] = {
      {"refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
       "browser refused the connection: HTTP/1.1 403 Forbidden"},
      {"ends early", "HTTP/1.1 101 Switching", "browser closed the connection"},
      {"too long", "HTTP/1.1 101 Switching\r\nX: " + std::string(16400, 'a'), "bad handshake"},
  };
  for (const Case& k : cases) {
    std::string path;
    FakeServer server({[&](Peer& p) {
      path = p.read_head();
      p.send(k.reply);
    }});
    auto r = connect_tab(Value{{"webSocketDebuggerUrl", server.ws_url("/devtools/page/AB")}}, 1);
    ASSERT_FALSE(r) << k.name;
    EXPECT_EQ(r.error(), k.want) << k.name;
    server.join();
    // path holds the whole request head, so it is cut at the first line break to compare the
    // request line.
    EXPECT_EQ(path.substr(0, path.find("\r\n")), "GET /devtools/page/AB HTTP/1.1") << k.name;
  }
}

TEST(BrowserSession, FrameRightAfterTheHandshakeIsKept) {
  FakeServer server({[](Peer& p) {
    p.read_head();
    // an event in the same write as the head
    p.send("HTTP/1.1 101 Switching Protocols\r\n\r\n" + server_frame(kWsText, R"({"method":"Ev"})"));
    // These are the three commands of connect_tab. The client may have read the event's bytes
    // together with the head, so they must go on to the frame reader, and the event must be
    // skipped while the first reply is awaited.
    for (int i = 0; i < 3; ++i) {
      Value cmd = p.read_command();
      p.reply(cmd, cmd["method"] == "Runtime.evaluate" ? evaluate_reply("complete") : Value::object());
    }
  }});
  // The URL has no path after the port and gives the host by name; both must be accepted.
  auto s = connect_tab(Value{{"webSocketDebuggerUrl", "ws://localhost:" + std::to_string(server.port())}}, 5);
  ASSERT_TRUE(s) << s.error();
}

// A close is done once the browser has ended the tab's connection, as it
// does when the tab (or the browser) is gone. A tab known by its id is closed
// by the id, without asking the page; one that stays fails the close, and
// the connection then ends with a close frame of ours.
TEST(BrowserSession, ClosingIsDoneOnlyOnceTheTabIsGone) {
  struct Case {
    const char* name;
    bool all;
    const char* id;  // the target's id; nullptr: its description has none
    bool browser_ends;
    Value params;       // of the closing command
    const char* error;  // nullptr: closed
  };
  const Case cases[] = {
      {"tab by its id", false, "T1", true, Value{{"targetId", "T1"}}, nullptr},
      {"tab without an id", false, nullptr, true, Value::object(), nullptr},
      {"browser", true, "T1", true, Value::object(), nullptr},
      {"tab that stays", false, "T1", false, Value{{"targetId", "T1"}}, "the browser did not close the tab within 1 s"},
      {"browser that stays", true, "T1", false, Value::object(), "the browser did not quit within 1 s"},
  };
  for (const Case& k : cases) {
    Value command;
    // Stays empty if the connection ends without another frame, which the cases that stay open
    // treat as a failure.
    std::optional<WsFrame> after;
    FakeServer server({[&](Peer& p) {
      p.accept_session();
      command = p.read_command();
      p.reply(command, Value::object());
      // Returning ends the script and with it the connection, which is the sign the closing call
      // waits for. The reply sent just before is not enough.
      if (k.browser_ends) return;
      // an event or two while the tab stays, then whatever comes next
      p.send_json(Value{{"method", "Page.frameResized"}});
      after = p.read_frame();
    }});
    Value target = server.target();
    // The id is added for the cases that have one, and it decides between Target.closeTarget and
    // Page.close.
    if (k.id) target["id"] = k.id;
    auto s = connect_tab(target, 5);
    ASSERT_TRUE(s) << s.error();
    // Both calls take the session over, so s must not be used afterwards. The 1 s limit appears in
    // the expected error texts.
    Status r = k.all ? close_browser(std::move(*s), 1) : close_tab(std::move(*s), 1);
    // command and after are set by the script, so the checks on them wait for its end.
    server.join();
    const char* method = k.all ? "Browser.close" : k.id ? "Target.closeTarget" : "Page.close";
    EXPECT_EQ(command["method"], method) << k.name;
    EXPECT_EQ(command["params"], k.params) << k.name;
    if (k.error) {
      ASSERT_FALSE(r) << k.name;
      EXPECT_EQ(r.error(), k.error) << k.name;
      ASSERT_TRUE(after) << k.name;
      EXPECT_EQ(after->opcode, kWsClose) << k.name;
      EXPECT_TRUE(after->payload.empty()) << k.name;
    } else {
      EXPECT_TRUE(r) << k.name << ": " << r.error();
    }
  }
}

TEST(BrowserSession, PageLoadWaitEndsAtTheTimeoutWithoutError) {
  int polls = 0;
  Connected c([&](Peer& p) {
    for (;;) {
      Value cmd = p.read_command();
      // A null command means that the connection has ended. It is the loop's one way out.
      if (cmd.is_null()) return;
      ++polls;
      p.reply(cmd, evaluate_reply("interactive"));
    }
  });
  ASSERT_TRUE(c.session) << c.session.error();
  auto t0 = SteadyClock::now();
  // Long enough for a few polls also when the machine is busy.
  EXPECT_TRUE(wait_page_loaded(**c.session, 2));
  auto took = SteadyClock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::seconds(15));  // ended, although the page never loads
  // The session has to go before the join: the script keeps reading commands until the connection
  // ends, so joining first would wait forever.
  drop_session(std::move(*c.session));
  c.server.join();
  // At least three polls show that the wait asks repeatedly and does not just sleep until the
  // timeout. The commands of connect_tab are not counted, as accept_session has dealt with them.
  EXPECT_GE(polls, 3);
}

}  // namespace
}  // namespace browser_session_tests
}  // namespace kolvane
