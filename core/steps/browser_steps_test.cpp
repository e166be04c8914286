// The browser steps through the executor's handlers, on a scripted page.
#include "core/steps/browser_steps.h"

#include <gtest/gtest.h>

#include "core/browser/browser.h"
#include "core/engine/exec.h"
#include "core/testing/test_browser_server.h"

namespace kolvane {
namespace {

using testing::FakeServer;
using testing::NoDesktop;
using testing::Peer;

Value value_of(const Value& v) { return Value{{"result", {{"result", {{"type", "x"}, {"value", v}}}}}}; }

struct Fixture {
  NoDesktop platform;
  Script script;
  ExecContext ctx{script, platform, [](RunEvent) {}, new_run_control()};
};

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
    auto r = run(f.ctx, type, Value{{"selector", "#{{v}}"}, {"url", "u"}, {"script", "1"}, {"var", "out"}});
    ASSERT_FALSE(r) << type;
    EXPECT_EQ(r.error(), "no browser is open: add an \"Open browser\" step first") << type;
  }
  // a parameter that cannot be read fails first
  auto bad = run(f.ctx, "browser.click", Value{{"selector", "{{missing"}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error(), "no browser is open: add an \"Open browser\" step first");
  EXPECT_TRUE(run(f.ctx, "browser.close", Value{{"all", true}}));
}

// A page that answers every command from `answer` and records them.
struct PageContext : Fixture {
  std::vector<Value> sent;
  bool closed = false;
  std::function<Value(const Value&)> answer;
  FakeServer server;

  explicit PageContext(std::function<Value(const Value&)> a)
      : answer(std::move(a)), server({[this](Peer& p) {
          p.accept_session();
          for (;;) {
            auto frame = p.read_frame();
            if (!frame || frame->opcode == kWsClose) {
              closed = frame.has_value();
              return;
            }
            Value cmd = Value::parse(frame->payload);
            sent.push_back(cmd);
            Value reply = answer(cmd);
            reply["id"] = cmd["id"];
            p.send_json(reply);
          }
        }}) {
    auto s = connect_tab(server.target(), 5);
    EXPECT_TRUE(s) << s.error();
    if (s) ctx.browser = std::move(*s);
  }
  void finish() {
    if (ctx.browser) drop_session(CdpSessionPtr(static_cast<CdpSession*>(ctx.browser.release())));
    server.join();
  }
};

TEST(BrowserSteps, ReadAndEvalStoreTheirResults) {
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
  ASSERT_TRUE(run(ctx, "browser.eval", Value{{"script", "({n: '{{who}}'.length - 2})"}, {"var", "obj"}}));
  EXPECT_EQ(ctx.vars["obj"], Value({{"n", 3}}));
  // without a variable the value is dropped
  ASSERT_TRUE(run(ctx, "browser.eval", Value{{"script", "1"}}));
  page.finish();
  ASSERT_GE(page.sent.size(), 6u);
  EXPECT_EQ(page.sent[4]["params"]["expression"], "({n: 'World'.length - 2})");
}

TEST(BrowserSteps, WaitStatesAndTheirMessages) {
  struct Case {
    Value params;
    bool visible;  // what the page answers
    std::string error;  // empty: success
  };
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

TEST(BrowserSteps, CloseTabOrBrowser) {
  for (bool all : {false, true}) {
    PageContext page([](const Value&) { return Value{{"result", Value::object()}}; });
    ASSERT_TRUE(run(page.ctx, "browser.close", Value{{"all", all}}));
    EXPECT_FALSE(page.ctx.browser);
    page.server.join();
    ASSERT_EQ(page.sent.size(), 1u);
    EXPECT_EQ(page.sent[0]["method"], all ? "Browser.close" : "Page.close");
    EXPECT_TRUE(page.closed);
  }
}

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
  close_browser_connection(std::move(page.ctx.browser));
  page.server.join();
  EXPECT_TRUE(page.closed);
  EXPECT_TRUE(page.sent.empty());
}

}  // namespace
}  // namespace kolvane
