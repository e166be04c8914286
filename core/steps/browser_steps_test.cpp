// The browser steps through the executor's handlers, on a scripted page.
#include "core/steps/browser_steps.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/browser/browser.h"
#include "core/engine/exec.h"
#include "core/testing/test_browser_server.h"

namespace kolvane {
namespace browser_steps_tests {
namespace {

using testing::FakeServer;
using testing::NoDesktop;
using testing::Peer;

// Builds the reply to an evaluate command: the outer "result" is the reply's own, the inner one
// describes the evaluated value. value_of(true) gives {"result": {"result": {"type": "x", "value":
// true}}}. The "id" is left out here, since the server loops copy it from the command.
Value value_of(const Value& v) { return Value{{"result", {{"result", {{"type", "x"}, {"value", v}}}}}}; }

// Members are initialised in the order they are declared, and ctx is built from script and
// platform, so both have to stay above it.
struct Fixture {
  NoDesktop platform;
  Script script;
  ExecContext ctx{script, platform, [](RunEvent) {}, new_run_control()};
};

// Calls the handler straight from step_handlers(), past run_step, so the time limit is exactly the
// one passed in and a "timeout" parameter plays no part. An unknown type makes at() throw.
Result<Flow> run(ExecContext& ctx, const char* type, Value params, double timeout = 5) {
  Step step;
  step.id = "b1";
  step.type = type;
  step.params = std::move(params);
  return step_handlers().at(type)(ctx, step, Timeout::from_seconds(timeout));
}

TEST(BrowserSteps, WithoutAnOpenBrowser) {
  Fixture f;
  f.ctx.vars["v"] = "x";
  const char* types[] = {"browser.navigate", "browser.click", "browser.type",
                         "browser.wait",     "browser.read",  "browser.eval"};
  for (const char* type : types) {
    // One set of parameters serves all six types, so that no step fails for a missing parameter
    // before it gets to look for the browser.
    auto r = run(f.ctx, type, Value{{"selector", "#{{v}}"}, {"url", "u"}, {"script", "1"}, {"var", "out"}});
    ASSERT_FALSE(r) << type;
    EXPECT_EQ(r.error(), "no browser is open: add an \"Open browser\" step first") << type;
  }
  // a parameter that cannot be read fails first
  auto bad = run(f.ctx, "browser.click", Value{{"selector", "{{missing"}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error(), "no browser is open: add an \"Open browser\" step first");
  // Closing is the exception: with no session there is nothing to end, and the step succeeds.
  EXPECT_TRUE(run(f.ctx, "browser.close", Value{{"all", true}}));
}

// A page that answers every command from `answer` and records them.
struct PageContext : Fixture {
  // This list and the two flags are plain members written by the server's script while a step
  // runs, so tests read them after joining the server.
  std::vector<Value> sent;
  bool closed = false;  // a close frame came
  bool gone = false;    // the tab was closed, and its connection ended
  std::function<Value(const Value&)> answer;
  // Declared last because its script uses the members above: they must exist before it starts and
  // outlive it.
  FakeServer server;

  explicit PageContext(std::function<Value(const Value&)> a)
      : answer(std::move(a)), server({[this](Peer& p) {
          p.accept_session();
          for (;;) {
            auto frame = p.read_frame();
            // No frame at all means the connection ended without a close frame, and closed then
            // stays false. That difference is what tells a polite end from a dropped one.
            if (!frame || frame->opcode == kWsClose) {
              closed = frame.has_value();
              return;
            }
            Value cmd = Value::parse(frame->payload);
            sent.push_back(cmd);
            Value reply = answer(cmd);
            // The reply carries the command's own id, by which the client matches an answer to its
            // request.
            reply["id"] = cmd["id"];
            p.send_json(reply);
            // the browser ends the connection of a tab it closed
            if (cmd["method"] == "Page.close" || cmd["method"] == "Browser.close") {
              // Set after the reply has gone out, so the step gets its answer before the
              // connection ends.
              gone = true;
              return;
            }
          }
        }}) {
    // A fatal assertion cannot be used in a constructor. A failed connect is therefore recorded as
    // a failure and leaves ctx.browser empty.
    auto s = connect_tab(server.target(), 5);
    EXPECT_TRUE(s) << s.error();
    if (s) ctx.browser = std::move(*s);
  }
  // Ends the test's side first and joins second: the server's loop runs until its connection ends,
  // so joining with the session still open would wait on a server that is itself waiting for a
  // frame. The cast is unchecked and needs ctx.browser to hold a CdpSession. After a close step
  // ctx.browser is already empty.
  void finish() {
    if (ctx.browser) drop_session(CdpSessionPtr(static_cast<CdpSession*>(ctx.browser.release())));
    server.join();
  }
};

TEST(BrowserSteps, ReadAndEvalStoreTheirResults) {
  // The script text decides the answer: the visibility test gets true, the reading of the text
  // gets "Hello", and anything else, here the eval scripts, gets an object.
  PageContext page([](const Value& cmd) {
    std::string js = cmd["params"]["expression"];
    if (js.find("getClientRects") != std::string::npos) return value_of(true);
    if (js.find("String(") != std::string::npos) return value_of("Hello");
    return value_of(Value{{"n", 3}});
  });
  ExecContext& ctx = page.ctx;
  ctx.vars["who"] = "World";
  ASSERT_TRUE(run(ctx, "browser.read", Value{{"selector", "h1"}, {"var", "title"}}));
  EXPECT_EQ(ctx.vars["title"], "Hello");
  auto no_var = run(ctx, "browser.read", Value{{"selector", "h1"}});
  ASSERT_FALSE(no_var);
  EXPECT_EQ(no_var.error(), "no variable to store the result in");
  // The variable is expanded before the script is sent. The page's answer is fixed at {"n": 3},
  // which is also what 'World'.length - 2 comes to (5 - 2), and it is stored as an object, not as
  // text.
  ASSERT_TRUE(run(ctx, "browser.eval", Value{{"script", "({n: '{{who}}'.length - 2})"}, {"var", "obj"}}));
  EXPECT_EQ(ctx.vars["obj"], Value({{"n", 3}}));
  // without a variable the value is dropped
  ASSERT_TRUE(run(ctx, "browser.eval", Value{{"script", "1"}}));
  page.finish();
  // Each read sends two commands, the visibility test and the text, even the one that then has no
  // variable to store into. The first eval is therefore index 4 and the second index 5, six in
  // all.
  ASSERT_GE(page.sent.size(), 6u);
  EXPECT_EQ(page.sent[4]["params"]["expression"], "({n: 'World'.length - 2})");
}

TEST(BrowserSteps, WaitStatesAndTheirMessages) {
  struct Case {
    Value params;
    bool visible;  // what the page answers
    std::string error;  // empty: success
  };
  // Without a state the step waits for the element to appear. The last row shows that the state is
  // matched exactly: "Disappear" is not "disappear", so it too waits for appearing and succeeds on
  // a visible element.
  const Case cases[] = {
      {Value{{"selector", "#a"}}, true, ""},
      {Value{{"selector", "#a"}, {"state", "appear"}}, false, "\"#a\" did not appear within 0 s"},
      {Value{{"selector", "#a"}, {"state", "disappear"}}, false, ""},
      {Value{{"selector", "#a"}, {"state", "disappear"}}, true, "\"#a\" did not disappear within 0 s"},
      {Value{{"selector", "#a"}, {"state", "Disappear"}}, true, ""},
  };
  for (const Case& k : cases) {
    PageContext page([&](const Value&) { return value_of(k.visible); });
    auto r = run(page.ctx, "browser.wait", k.params, 0);
    EXPECT_EQ(r ? std::string() : r.error(), k.error) << k.params.dump();
    page.finish();
    EXPECT_EQ(page.sent.size(), 1u);  // a zero timeout makes exactly one test
  }
}

// What a page answers where a test does not say otherwise: the element is
// there and drawn, the tab in front, the click point free, the page loaded.
Value usual_answer(const Value& cmd) {
  if (cmd["method"] != "Runtime.evaluate") return Value{{"result", Value::object()}};
  const std::string js = cmd["params"]["expression"];
  if (js == "document.visibilityState") return value_of("visible");
  if (js == "document.readyState") return value_of("complete");
  // The point given here comes back in the step's next script as "const x = 10", by which the line
  // below recognises that script. Change the two together.
  if (js.find("inline: 'center'") != std::string::npos) return value_of(Value::array({10, 10}));
  if (js.find("const x = 10") != std::string::npos) return value_of("ok");
  if (js.find("getClientRects") != std::string::npos) return value_of(true);
  return value_of("text");
}

// The method is compared first, so that an expression is looked up in evaluate commands alone.
bool evaluates(const Value& cmd, std::string_view part) {
  return cmd["method"] == "Runtime.evaluate" &&
         cmd["params"]["expression"].get<std::string>().find(part) != std::string::npos;
}

// Every browser step that works on a page, stopped in each kind of wait it
// makes (a command the browser never answers, a poll that never ends),
// ends as stopped soon after the stop, long before its own time limit.
TEST(BrowserSteps, StopEndsEveryStepInEveryWait) {
  using Cmd = const Value&;
  struct Case {
    const char* name;
    const char* type;
    Value params;
    std::function<bool(Cmd)> at;  // the command the step waits on
    Value polled;                 // null: `at` is never answered; else its answer each time
  };
  auto method = [](const char* m) { return [m](Cmd c) { return c["method"] == m; }; };
  // The hover, press and release of a click share one method and differ in their type, so both are
  // compared.
  auto mouse = [](const char* t) {
    return [t](Cmd c) { return c["method"] == "Input.dispatchMouseEvent" && c["params"]["type"] == t; };
  };
  auto evaluating = [](const char* part) { return [part](Cmd c) { return evaluates(c, part); }; };
  const Value sel = Value{{"selector", "#x"}};
  // submit makes the step go on to press Enter after the text, which the Enter row needs to reach
  // its wait.
  const Value typing = Value{{"selector", "#q"}, {"text", "abc"}, {"submit", true}};
  const Value nav = Value{{"url", "http://h/next"}};
  const Value read = Value{{"selector", "#x"}, {"var", "v"}};
  // The last column is JSON: nullptr becomes null and leaves the command unanswered, while false
  // is a real value, sent back on each poll.
  const Case cases[] = {
      {"navigate: the browser never answers", "browser.navigate", nav, method("Page.navigate"), nullptr},
      {"navigate: the page never loads", "browser.navigate", nav, evaluating("document.readyState"), "loading"},
      {"click: the element never shows", "browser.click", sel, evaluating("getClientRects"), false},
      {"click: the tab's state never comes", "browser.click", sel, evaluating("visibilityState"), nullptr},
      {"click: the point never comes", "browser.click", sel, evaluating("inline: 'center'"), nullptr},
      {"click: the element stays covered", "browser.click", sel, evaluating("const x = 10"), "covered"},
      {"click: the element stays disabled", "browser.click", sel, evaluating("const x = 10"), "disabled"},
      {"click: the hover is never answered", "browser.click", sel, mouse("mouseMoved"), nullptr},
      {"click: the press is never answered", "browser.click", sel, mouse("mousePressed"), nullptr},
      {"click: the release is never answered", "browser.click", sel, mouse("mouseReleased"), nullptr},
      {"type: the element never shows", "browser.type", typing, evaluating("getClientRects"), false},
      {"type: the focus is never answered", "browser.type", typing, evaluating("e.focus()"), nullptr},
      {"type: the text is never answered", "browser.type", typing, method("Input.insertText"), nullptr},
      {"type: Enter is never answered", "browser.type", typing, method("Input.dispatchKeyEvent"), nullptr},
      {"wait: never appears", "browser.wait", sel, evaluating("getClientRects"), false},
      {"wait: never disappears", "browser.wait", Value{{"selector", "#x"}, {"state", "disappear"}},
       evaluating("getClientRects"), true},
      {"wait: the test is never answered", "browser.wait", sel, evaluating("getClientRects"), nullptr},
      {"read: the element never shows", "browser.read", read, evaluating("getClientRects"), false},
      {"read: the text is never answered", "browser.read", read, evaluating("String("), nullptr},
      {"eval: the script never ends", "browser.eval", Value{{"script", "new Promise(() => {})"}, {"var", "v"}},
       evaluating("new Promise"), nullptr},
      {"close: the tab never answers", "browser.close", Value::object(), method("Page.close"), nullptr},
      {"close all: the browser never answers", "browser.close", Value{{"all", true}}, method("Browser.close"),
       nullptr},
  };
  for (const Case& k : cases) {
    // Shared by three threads: the server sets it, the stopper polls it, and the test sets it once
    // the step is over.
    std::atomic<bool> reached{false};
    FakeServer server({[&](Peer& p) {
      p.accept_session();
      for (;;) {
        Value cmd = p.read_command();
        if (cmd.is_null()) return;
        Value reply = usual_answer(cmd);
        if (k.at(cmd)) {
          reached = true;
          // Withholds the reply but keeps reading, so the loop still notices when the connection
          // ends.
          if (k.polled.is_null()) continue;
          reply = value_of(k.polled);
        }
        reply["id"] = cmd["id"];
        p.send_json(reply);
      }
    }});
    Fixture f;
    auto s = connect_tab(server.target(), 5);
    ASSERT_TRUE(s) << s.error();
    f.ctx.browser = std::move(*s);
    std::thread stopper([control = f.ctx.control, &reached] {
      while (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Gives the step time to settle into its wait, so that the stop arrives during the wait and
      // not ahead of it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      request_stop(*control);
    });
    const auto started = SteadyClock::now();
    // The limit of 120 s is twice the 60 s allowed below, so a step that merely ran out of time
    // could not pass as stopped.
    auto r = run(f.ctx, k.type, k.params, 120);
    const auto took = SteadyClock::now() - started;
    reached = true;  // lets the stopper end should the step never get there
    // Has to come before the fatal assertion below: returning from the test with an unjoined
    // thread would terminate the program.
    stopper.join();
    ASSERT_FALSE(r) << k.name;
    EXPECT_EQ(r.error(), "stopped") << k.name;
    EXPECT_LT(took, std::chrono::seconds(60)) << k.name;
    // The close steps may have taken the session already. Otherwise it is dropped before the join,
    // as the server reads until the connection ends.
    if (f.ctx.browser) drop_session(CdpSessionPtr(static_cast<CdpSession*>(f.ctx.browser.release())));
    server.join();
  }
}

TEST(BrowserSteps, CloseTabOrBrowser) {
  for (bool all : {false, true}) {
    PageContext page([](const Value&) { return Value{{"result", Value::object()}}; });
    ASSERT_TRUE(run(page.ctx, "browser.close", Value{{"all", all}}));
    EXPECT_FALSE(page.ctx.browser);
    // The server's script returns by itself once it has answered a close command, so a plain join
    // is enough.
    page.server.join();
    ASSERT_EQ(page.sent.size(), 1u);
    EXPECT_EQ(page.sent[0]["method"], all ? "Browser.close" : "Page.close");
    EXPECT_TRUE(page.gone);
  }
}

// The page answers false to everything, so the element is never found. The failure must leave
// ctx.browser set, so that a later step can go on with the same tab.
TEST(BrowserSteps, FailedStepKeepsTheSession) {
  PageContext page([](const Value&) { return value_of(false); });
  auto r = run(page.ctx, "browser.click", Value{{"selector", "#gone"}}, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "\"#gone\" not found on the page within 0 s");
  EXPECT_TRUE(page.ctx.browser);
  page.finish();
}

TEST(BrowserSteps, ClosingTheConnectionLeavesTheTabOpen) {
  PageContext page([](const Value&) { return Value{{"result", Value::object()}}; });
  // Ownership passes to the function, which ends the connection. An empty list of commands then
  // proves that no Page.close or Browser.close was sent.
  close_browser_connection(std::move(page.ctx.browser));
  page.server.join();
  EXPECT_TRUE(page.closed);
  EXPECT_TRUE(page.sent.empty());
}

}  // namespace
}  // namespace browser_steps_tests
}  // namespace kolvane
