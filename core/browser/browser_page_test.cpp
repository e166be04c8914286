// Page operations against a scripted page: what is sent, and how answers
// and failures come back.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/browser/browser.h"
#include "core/testing/test_browser_server.h"

namespace kolvane {
namespace browser_page_tests {
namespace {

using testing::FakeServer;
using testing::Peer;

// A whole reply message to Runtime.evaluate with the value `v`.
Value value_of(const Value& v) { return Value{{"result", {{"result", {{"type", "x"}, {"value", v}}}}}}; }

bool is_tab_state(const Value& cmd) {
  return (cmd["method"] == "Runtime.evaluate" && cmd["params"]["expression"] == "document.visibilityState") ||
         cmd["method"] == "Page.bringToFront";
}

// A page whose answers come from `answer` (given each command, it gives the
// whole reply message); every command is recorded. The look at whether the
// tab is in front, and bringing it there, are answered apart (`in_front`)
// and recorded in `front`.
struct Page {
  std::vector<Value> sent;
  std::vector<std::string> front;
  std::string in_front = "visible";
  std::size_t brought_after = 0;  // how many commands `sent` held when the tab was brought to the front
  std::function<Value(const Value&)> answer;
  FakeServer server;
  Result<CdpSessionPtr> session;

  explicit Page(std::function<Value(const Value&)> a)
      : answer(std::move(a)),
        server({[this](Peer& p) {
          p.accept_session();
          for (;;) {
            Value cmd = p.read_command();
            if (cmd.is_null()) return;
            Value reply;
            if (is_tab_state(cmd)) {
              front.push_back(cmd["method"] == "Page.bringToFront" ? "bringToFront" : "visibilityState");
              reply = cmd["method"] == "Page.bringToFront" ? Value{{"result", Value::object()}} : value_of(in_front);
              if (cmd["method"] == "Page.bringToFront") {
                in_front = "visible";
                brought_after = sent.size();
              }
            } else {
              sent.push_back(cmd);
              reply = answer(cmd);
            }
            if (reply.is_null()) continue;  // no answer at all
            reply["id"] = cmd["id"];
            p.send_json(reply);
          }
        }}),
        session(connect_tab(server.target(), 5)) {}
  // Ends the connection and waits until the server has recorded everything.
  std::vector<Value> finish() {
    if (session) drop_session(std::move(*session));
    server.join();
    return sent;
  }
};

std::vector<std::string> methods(const std::vector<Value>& cmds) {
  std::vector<std::string> m;
  for (const Value& c : cmds) m.push_back(c["method"]);
  return m;
}

bool is_visibility_test(const Value& cmd) {
  return cmd["method"] == "Runtime.evaluate" &&
         cmd["params"]["expression"].get<std::string>().find("return !!e && e.getClientRects().length > 0 && ") !=
             std::string::npos;
}

TEST(PageScripts, SelectorQuotedAsJsonString) {
  EXPECT_EQ(query_selector_expr(R"(a[title="x\y"])"), R"(document.querySelector("a[title=\"x\\y\"]"))");
  EXPECT_EQ(query_selector_expr("#\xC3\xA9\n"), "document.querySelector(\"#\xC3\xA9\\n\")");
}

TEST(PageWait, VisibilityStates) {
  struct Case {
    const char* name;
    std::vector<Value> answers;  // visibility values in turn, the last repeated
    bool visible;
    double timeout;
    bool want;
    std::size_t polls;  // 0: at least two
  };
  const Case cases[] = {
      {"appears at once", {true}, true, 5, true, 1},
      {"appears later", {false, false, true}, true, 5, true, 3},
      {"zero timeout makes one test", {false}, true, 0, false, 1},
      {"missing element has disappeared", {false}, false, 5, true, 1},
      {"a non-bool counts as not visible", {"true"}, true, 0.5, false, 0},
  };
  for (const Case& k : cases) {
    std::size_t n = 0;
    Page page([&](const Value&) { return value_of(k.answers[std::min(n++, k.answers.size() - 1)]); });
    ASSERT_TRUE(page.session) << page.session.error();
    auto r = wait_for_element(**page.session, "#x", k.visible, Timeout::from_seconds(k.timeout));
    ASSERT_TRUE(r) << k.name << ": " << r.error();
    EXPECT_EQ(*r, k.want) << k.name;
    auto sent = page.finish();
    if (k.polls) EXPECT_EQ(sent.size(), k.polls) << k.name;
    else EXPECT_GE(sent.size(), 2u) << k.name;
    for (const Value& c : sent) EXPECT_TRUE(is_visibility_test(c)) << c.dump();
  }
}

// A click that navigates leaves the page between two documents for a
// moment: the browser's error replies then do not end the wait.
TEST(PageWait, PollsThroughLostContextButNotPageExceptions) {
  int n = 0;
  Page page([&](const Value&) -> Value {
    if (n++ < 2) return Value{{"error", {{"code", -32000}, {"message", "Cannot find context with specified id"}}}};
    return value_of(true);
  });
  ASSERT_TRUE(page.session) << page.session.error();
  auto ok = wait_for_element(**page.session, "#done", true, Timeout::from_seconds(5));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(*ok);
  EXPECT_EQ(page.finish().size(), 3u);

  Page throwing([](const Value&) {
    return Value{{"result",
                  {{"result", Value::object()},
                   {"exceptionDetails", {{"exception", {{"description", "SyntaxError: bad selector\n at x"}}}}}}}};
  });
  ASSERT_TRUE(throwing.session);
  auto bad = wait_for_element(**throwing.session, "#[", true, Timeout::from_seconds(5));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "SyntaxError: bad selector");
  EXPECT_EQ(throwing.finish().size(), 1u);

  Page lost([](const Value&) { return Value{{"error", {{"message", "Execution context was destroyed."}}}}; });
  ASSERT_TRUE(lost.session);
  auto gone = wait_for_element(**lost.session, "#x", true, Timeout::from_seconds(0.5));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Runtime.evaluate: Execution context was destroyed.");
  EXPECT_GE(lost.finish().size(), 2u);
}

bool is_click_point(const Value& cmd) {
  return cmd["method"] == "Runtime.evaluate" &&
         cmd["params"]["expression"].get<std::string>().find("scrollIntoView") != std::string::npos;
}

// The look, after a press, at where it landed.
bool is_press_verdict(const Value& cmd) {
  return cmd["method"] == "Runtime.evaluate" &&
         cmd["params"]["expression"].get<std::string>().find("if (!g) return null;") != std::string::npos;
}

// The taking away of a press's guard after a missed press.
bool is_unguard(const Value& cmd) {
  return cmd["method"] == "Runtime.evaluate" &&
         cmd["params"]["expression"].get<std::string>().find("if (g) g.off(); return true;") != std::string::npos;
}

// Each look at the click point: the page answers where the point is (or
// why there is none), the mouse moves there, and the page says what is at
// the point then. Only "ok" is pressed; a point with no element or outside
// the view gets no mouse event at all.
TEST(PageOps, ClickPressesOnlyWhereTheElementTakesIt) {
  struct Case {
    const char* name;
    Value point;                      // the answer of every look at the point
    std::vector<const char*> checks;  // the answer of each check in turn, the last repeated
    double timeout;
    const char* error;  // nullptr: clicked
    std::size_t moves;  // 0: at least two
    bool behind = false;  // the tab is hidden behind another one
    // where each press landed, as its guard saw it, the last repeated
    std::vector<Value> landed = {"hit"};
    int presses = -1;  // -1: one for a click done, none for an error; 0: at least one
  };
  const Value at = Value::array({12.5, 40});
  const Case cases[] = {
      {"on the element at once", at, {"ok"}, 5, nullptr, 1},
      {"cover goes away", at, {"covered", "covered", "ok"}, 5, nullptr, 3},
      {"cover stays", at, {"covered"}, 0.5, "\"#go\" is covered by another element", 0},
      {"zero timeout looks once", at, {"covered"}, 0, "\"#go\" is covered by another element", 1},
      {"hidden after the hover", at, {"hidden"}, 0, "\"#go\" is hidden and cannot be clicked", 1},
      {"no size", "no size", {"ok"}, 0, "\"#go\" has no size and cannot be clicked", 0},
      {"outside the view", "outside", {"ok"}, 0.5,
       "\"#go\" lies outside the visible part of the page and cannot be clicked", 0},
      {"disabled stays", at, {"disabled"}, 0.5, "\"#go\" is disabled and cannot be clicked", 0},
      {"enabled while waiting", at, {"disabled", "ok"}, 5, nullptr, 2},
      {"tab behind another", at, {"ok"}, 5, nullptr, 1, true},
      // the press landed elsewhere (the element moved, a cover came in
      // after the look): the click looks again and presses once more
      {"press missed, the next one hit", at, {"ok"}, 5, nullptr, 2, false, {"missed", "hit"}, 2},
      {"no press reached the page", at, {"ok"}, 5, nullptr, 2, false, {"unseen", "hit"}, 2},
      {"every press missed", at, {"ok"}, 0.5, "\"#go\" is covered by another element", 0, false, {"missed"}, 0},
      {"missed, then covered", at, {"ok", "covered"}, 0.5, "\"#go\" is covered by another element", 0, false,
       {"missed"}, 1},
      // the press led the page away: no guard is left to ask
      {"the document went with the press", at, {"ok"}, 5, nullptr, 1, false, {nullptr}},
  };
  for (const Case& k : cases) {
    std::size_t n = 0, v = 0;
    Page page([&](const Value& cmd) {
      if (is_visibility_test(cmd)) return value_of(true);
      if (is_click_point(cmd)) return value_of(k.point);
      if (is_press_verdict(cmd)) return value_of(k.landed[std::min(v++, k.landed.size() - 1)]);
      if (is_unguard(cmd)) return value_of(true);
      if (cmd["method"] == "Runtime.evaluate") return value_of(k.checks[std::min(n++, k.checks.size() - 1)]);
      return Value{{"result", Value::object()}};
    });
    ASSERT_TRUE(page.session);
    if (k.behind) page.in_front = "hidden";
    auto r = browser_click(**page.session, "#go", Timeout::from_seconds(k.timeout));
    auto sent = page.finish();
    // the tab is looked at once, and brought to the front before any input
    if (k.behind) {
      EXPECT_EQ(page.front, (std::vector<std::string>{"visibilityState", "bringToFront"})) << k.name;
      for (std::size_t i = 0; i < page.brought_after; ++i) EXPECT_NE(sent[i]["method"], "Input.dispatchMouseEvent");
    } else {
      EXPECT_EQ(page.front, std::vector<std::string>{"visibilityState"}) << k.name;
    }
    std::vector<std::string> mouse;
    for (const Value& c : sent) {
      if (c["method"] != "Input.dispatchMouseEvent") continue;
      mouse.push_back(c["params"]["type"]);
      EXPECT_EQ(c["params"].dump(), Value({{"type", c["params"]["type"]}, {"x", 12.5}, {"y", 40.0},
                                           {"button", "left"}, {"clickCount", 1}})
                                        .dump())
          << k.name;
    }
    // each check asks about the point the mouse went to
    for (const Value& c : sent) {
      if (c["method"] == "Runtime.evaluate" && !is_visibility_test(c) && !is_click_point(c) && !is_press_verdict(c) &&
          !is_unguard(c)) {
        EXPECT_NE(c["params"]["expression"].get<std::string>().find("const x = 12.5, y = 40.0;"), std::string::npos)
            << k.name;
      }
    }
    const auto moves = static_cast<std::size_t>(std::count(mouse.begin(), mouse.end(), "mouseMoved"));
    if (!k.point.is_array()) EXPECT_EQ(moves, 0u) << k.name;
    else if (k.moves) EXPECT_EQ(moves, k.moves) << k.name;
    else EXPECT_GE(moves, 2u) << k.name;
    // every press is asked where it landed, and released whatever it hit;
    // a guard left after a missed press is taken away before the next look
    std::size_t verdicts = 0, unguards = 0;
    std::vector<std::string> order;
    for (const Value& c : sent) {
      if (is_press_verdict(c)) ++verdicts, order.push_back("verdict");
      if (is_unguard(c)) ++unguards, order.push_back("unguard");
      if (c["method"] == "Input.dispatchMouseEvent" && c["params"]["type"] != "mouseMoved")
        order.push_back(c["params"]["type"]);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == "mousePressed") {
        ASSERT_LT(i + 2, order.size()) << k.name;
        EXPECT_EQ(order[i + 1], "verdict") << k.name;
        EXPECT_EQ(order[i + 2], "mouseReleased") << k.name;
      }
    }
    const auto presses = static_cast<std::size_t>(std::count(mouse.begin(), mouse.end(), "mousePressed"));
    EXPECT_EQ(static_cast<std::size_t>(std::count(mouse.begin(), mouse.end(), "mouseReleased")), presses) << k.name;
    EXPECT_EQ(verdicts, presses) << k.name;
    if (k.error) {
      ASSERT_FALSE(r) << k.name;
      EXPECT_EQ(r.error(), k.error) << k.name;
      // a press that missed is the only kind an error may have made
      if (k.presses == 0) {
        EXPECT_GE(presses, 1u) << k.name;
      } else {
        EXPECT_EQ(presses, static_cast<std::size_t>(std::max(k.presses, 0))) << k.name;
      }
      EXPECT_EQ(unguards, presses) << k.name;
    } else {
      ASSERT_TRUE(r) << k.name << ": " << r.error();
      EXPECT_EQ(presses, static_cast<std::size_t>(k.presses < 0 ? 1 : k.presses)) << k.name;
      EXPECT_EQ(unguards, presses - 1) << k.name;
      ASSERT_GE(mouse.size(), 3u) << k.name;
      EXPECT_EQ(std::vector<std::string>(mouse.end() - 3, mouse.end()),
                (std::vector<std::string>{"mouseMoved", "mousePressed", "mouseReleased"}))
          << k.name;
    }
  }
}

// A stop ends a long wait for an element that never comes, and a call
// whose reply never comes.
TEST(PageOps, StopEndsWaitsAndCalls) {
  auto stop_soon = [](CdpSession& s) {
    s.stop = std::make_shared<std::atomic<bool>>(false);
    return std::thread([flag = s.stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      *flag = true;
    });
  };
  Page page([](const Value&) { return value_of(false); });
  ASSERT_TRUE(page.session);
  std::thread stopper = stop_soon(**page.session);
  auto r = wait_for_element(**page.session, "#never", true, Timeout::from_seconds(60));
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "stopped");

  FakeServer mute({[](Peer& p) {
    p.accept_session();
    p.hold();
  }});
  auto s = connect_tab(mute.target(), 5);
  ASSERT_TRUE(s) << s.error();
  stopper = stop_soon(**s);
  auto v = evaluate_js(**s, "1", 60);
  stopper.join();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "stopped");
  drop_session(std::move(*s));
}

// An element that never shows fails the click after the timeout: one that
// is not there (or has no box) as not found, one that is there but not
// drawn (in a closed <details>, clipped to nothing) as hidden.
TEST(PageOps, ClickOnAnElementThatNeverShows) {
  for (bool boxed : {false, true}) {
    Page page([&](const Value& cmd) { return value_of(is_visibility_test(cmd) ? false : boxed); });
    ASSERT_TRUE(page.session);
    auto r = browser_click(**page.session, "#nope", Timeout::from_seconds(0.4));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), boxed ? "\"#nope\" is hidden and cannot be clicked" : "\"#nope\" not found on the page within 0 s");
    for (const Value& c : page.finish()) EXPECT_EQ(c["method"], "Runtime.evaluate");
    EXPECT_TRUE(page.front.empty());
  }
}

TEST(PageOps, TypingClearAndSubmit) {
  struct Case {
    std::string text;
    bool clear, submit;
    std::vector<std::string> after_prepare;
    bool behind = false;  // the tab is hidden behind another one
  };
  const Case cases[] = {
      {"hello", true, false, {"Input.insertText"}},
      {"", false, true, {"Input.dispatchKeyEvent", "Input.dispatchKeyEvent"}},
      {"a", false, true, {"Input.insertText", "Input.dispatchKeyEvent", "Input.dispatchKeyEvent"}},
      {"b", true, true, {"Input.insertText", "Input.dispatchKeyEvent", "Input.dispatchKeyEvent"}, true},
  };
  for (const Case& k : cases) {
    Page page([](const Value&) { return value_of(true); });
    ASSERT_TRUE(page.session);
    if (k.behind) page.in_front = "hidden";
    ASSERT_TRUE(browser_type(**page.session, "#q", k.text, k.clear, k.submit, Timeout::from_seconds(5)));
    auto sent = page.finish();
    // brought to the front before the focus moves and the text goes in
    if (k.behind) {
      EXPECT_EQ(page.front, (std::vector<std::string>{"visibilityState", "bringToFront"}));
      EXPECT_EQ(page.brought_after, 1u);  // after the visibility test
    } else {
      EXPECT_EQ(page.front, std::vector<std::string>{"visibilityState"});
    }
    ASSERT_EQ(sent.size(), 2 + k.after_prepare.size());
    std::string prep = sent[1]["params"]["expression"];
    EXPECT_NE(prep.find("e.focus(); "), std::string::npos);
    EXPECT_NE(prep.find(std::string("if (") + (k.clear ? "true" : "false") + ") {"), std::string::npos);
    std::vector<std::string> rest = methods(std::vector<Value>(sent.begin() + 2, sent.end()));
    EXPECT_EQ(rest, k.after_prepare);
    if (!k.text.empty()) {
      EXPECT_EQ(sent[2]["params"], Value({{"text", k.text}}));
    }
    if (k.submit) {
      EXPECT_EQ(sent[sent.size() - 2]["params"].dump(),
                R"({"type":"keyDown","key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"text":"\r"})");
      EXPECT_EQ(sent.back()["params"]["type"], "keyUp");
      EXPECT_EQ(sent.back()["params"]["text"], "");
    }
  }
}

// The text goes in at the keyboard focus: an element that did not take it,
// or that takes no typed text, fails the step before anything is cleared or
// sent.
TEST(PageOps, TypingNeedsAnElementThatTookTheFocus) {
  struct Case {
    const char* selector;
    Value prepared;  // what the page's preparation answers
    const char* error;
  };
  const Case cases[] = {
      {"#head", "unfocused", "cannot type into \"#head\": it did not take the keyboard focus"},
      {"#ro", "no text", "cannot type into \"#ro\": it does not take typed text"},
  };
  for (const Case& k : cases) {
    Page page([&](const Value& cmd) {
      return value_of(is_visibility_test(cmd) ? Value(true) : k.prepared);
    });
    ASSERT_TRUE(page.session);
    auto r = browser_type(**page.session, k.selector, "typed", true, true, Timeout::from_seconds(5));
    ASSERT_FALSE(r) << k.selector;
    EXPECT_EQ(r.error(), k.error);
    auto sent = page.finish();
    // the visibility test and the preparation, no text and no key
    ASSERT_EQ(sent.size(), 2u) << k.selector;
    // In the page, the focus is checked before the field is emptied.
    std::string prep = sent[1]["params"]["expression"];
    auto focus_check = prep.find("document.activeElement");
    auto emptying = prep.find("e.value = ''");
    ASSERT_NE(focus_check, std::string::npos) << prep;
    EXPECT_LT(focus_check, emptying) << prep;
    EXPECT_LT(prep.find("'no text'"), emptying) << prep;
  }
}

// Typing is done only when the field took it: a field that takes no typed
// text fails at once naming its kind, a date or time field gets the text as
// its value (and fails when it keeps none), and a field whose value the
// typing left as it was fails without Enter being pressed.
TEST(PageOps, TypingIsDoneOnlyWhenTheFieldTookIt) {
  struct Case {
    const char* name;
    std::string text;
    bool clear;
    Value prepared;             // the preparation's answer: [kind, value] or a refusal
    Value kept;                 // the value a date field kept
    std::vector<Value> values;  // the field's value at each look after the typing, the last repeated
    std::vector<std::string> after;  // what followed the preparation (one "read" for the looks at the value)
    const char* error;               // nullptr: typed
  };
  const Value blank_number = Value::array({"number", ""});
  const Case cases[] = {
      {"check box", "x", true, "kind:checkbox", nullptr, {}, {},
       "cannot type into \"#f\": a field of type checkbox takes no typed text"},
      {"colour field", "#ff0000", true, "kind:color", nullptr, {}, {},
       "cannot type into \"#f\": a field of type color takes no typed text"},
      {"letters into a number field", "abc", true, blank_number, nullptr, {""}, {"insert", "read"},
       "cannot type into \"#f\": the field did not take the text"},
      {"a length limit keeps part", "abcdef", true, Value::array({"text", ""}), nullptr, {"abc"},
       {"insert", "read", "enter", "enter"}, nullptr},
      {"the value follows a moment later", "5", true, blank_number, nullptr, {"", "", "5"},
       {"insert", "read", "enter", "enter"}, nullptr},
      {"already the text", "abc", false, Value::array({"text", "abc"}), nullptr, {}, {"insert", "enter", "enter"},
       nullptr},
      {"no value to look at", "note", true, Value::array({"", nullptr}), nullptr, {}, {"insert", "enter", "enter"},
       nullptr},
      {"date field takes its value", "2020-03-02", true, Value::array({"date", ""}), "2020-03-02", {},
       {"set", "enter", "enter"}, nullptr},
      {"date field refuses another form", "02.03.2020", false, Value::array({"date", "2019-01-01"}), "", {},
       {"set"}, "cannot type into \"#f\": a field of type date does not take \"02.03.2020\" (it takes a value such as "
                "2020-03-02)"},
      {"week field", "2020-W10", true, Value::array({"week", ""}), "2020-W10", {}, {"set", "enter", "enter"}, nullptr},
  };
  for (const Case& k : cases) {
    std::size_t looks = 0;
    Page page([&](const Value& cmd) {
      if (is_visibility_test(cmd)) return value_of(true);
      if (cmd["method"] != "Runtime.evaluate") return Value{{"result", Value::object()}};
      const std::string js = cmd["params"]["expression"];
      if (js.find("e.focus()") != std::string::npos) return value_of(k.prepared);
      if (js.find("HTMLInputElement.prototype, 'value').set.call(e, ") != std::string::npos) return value_of(k.kept);
      return value_of(k.values[std::min(looks++, k.values.size() - 1)]);
    });
    ASSERT_TRUE(page.session);
    auto r = browser_type(**page.session, "#f", k.text, k.clear, true, Timeout::from_seconds(5));
    if (k.error) {
      ASSERT_FALSE(r) << k.name;
      EXPECT_EQ(r.error(), k.error) << k.name;
    } else {
      EXPECT_TRUE(r) << k.name << ": " << r.error();
    }
    auto sent = page.finish();
    ASSERT_GE(sent.size(), 2u) << k.name;
    std::vector<std::string> after;
    for (std::size_t i = 2; i < sent.size(); ++i) {
      const std::string m = sent[i]["method"];
      if (m == "Input.insertText") {
        after.push_back("insert");
        EXPECT_EQ(sent[i]["params"]["text"], k.text) << k.name;
      } else if (m == "Input.dispatchKeyEvent") {
        after.push_back("enter");
      } else {
        const std::string js = sent[i]["params"]["expression"];
        const bool sets = js.find(".set.call(e, " + Value(k.text).dump() + ");") != std::string::npos;
        // the looks at the value, however many the wait for it made, are one
        if (sets) after.push_back("set");
        else if (after.empty() || after.back() != "read") after.push_back("read");
      }
    }
    EXPECT_EQ(after, k.after) << k.name;
  }
}

TEST(PageOps, ReadPropertyExpressions) {
  struct Case {
    std::string prop;
    std::string expr;
  };
  const Case cases[] = {
      {"", "e.innerText"},
      {"text", "e.innerText"},
      {"html", "e.outerHTML"},
      {"value", "('value' in e ? e.value : e.textContent)"},
      {"HTML", "(e.getAttribute(\"HTML\") || '')"},
      {"data-id", "(e.getAttribute(\"data-id\") || '')"},
  };
  for (const Case& k : cases) {
    Page page([](const Value& cmd) { return is_visibility_test(cmd) ? value_of(true) : value_of("read"); });
    ASSERT_TRUE(page.session);
    auto r = browser_read(**page.session, "#a", k.prop, Timeout::from_seconds(5));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "read");
    auto sent = page.finish();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["params"]["expression"],
              "(() => { const e = document.querySelector(\"#a\"); return String(" + k.expr + "); })()");
  }
  Page page([](const Value& cmd) { return is_visibility_test(cmd) ? value_of(true) : value_of(7); });
  ASSERT_TRUE(page.session);
  auto r = browser_read(**page.session, "#a", "", Timeout::from_seconds(5));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");
}

TEST(PageOps, NavigateReportsTheBrowsersErrorText) {
  Page page([](const Value& cmd) {
    if (cmd["method"] == "Page.navigate")
      return Value{{"result", {{"frameId", "F"}, {"errorText", "net::ERR_NAME_NOT_RESOLVED"}}}};
    return value_of("complete");
  });
  ASSERT_TRUE(page.session);
  auto r = browser_navigate(**page.session, "http://nowhere.invalid/ a", Timeout::from_seconds(5));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot open http://nowhere.invalid/ a: net::ERR_NAME_NOT_RESOLVED");
  auto sent = page.finish();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["params"]["url"], "http://nowhere.invalid/ a");

  Page fine([](const Value& cmd) {
    return cmd["method"] == "Page.navigate" ? Value{{"result", {{"frameId", "F"}}}} : value_of("complete");
  });
  ASSERT_TRUE(fine.session);
  EXPECT_TRUE(browser_navigate(**fine.session, "http://127.0.0.1/", Timeout::from_seconds(5)));
  EXPECT_EQ(methods(fine.finish()), (std::vector<std::string>{"Page.navigate", "Runtime.evaluate"}));
}


Value dialog_opening(const char* type, const char* message) {
  return Value{{"method", "Page.javascriptDialogOpening"},
               {"params", {{"url", "http://h/"}, {"message", message}, {"type", type}, {"hasBrowserHandler", false}}}};
}

TEST(PageDialogs, TextsNameTheBoxAndItsMessage) {
  const std::pair<PageDialog, const char*> cases[] = {
      {{"alert", "Saved!"}, "the page shows a message box: \"Saved!\""},
      {{"confirm", "Delete it?"}, "the page shows a question box: \"Delete it?\""},
      {{"prompt", "Your name"}, "the page shows a text prompt: \"Your name\""},
      {{"beforeunload", ""}, "the page shows a leave-page question: \"\""},
      {{"", "x"}, "the page shows a message box: \"x\""},
  };
  for (const auto& [dialog, text] : cases) EXPECT_EQ(dialog_error(dialog), text);
}

// A page that opens a box on one command: it announces the box and answers
// nothing but the tab's closing until the test lets the user close it
// (`close_box`); then it announces that and answers the held command late.
struct BoxPage {
  std::function<bool(const Value&)> opens;  // whether this command opens the box
  std::function<Value(const Value&)> result;
  Value box = dialog_opening("alert", "Saved!");
  std::vector<Value> sent;
  std::atomic<bool> close_box{false}, closed{false};
  FakeServer server;
  Result<CdpSessionPtr> session;

  BoxPage(std::function<bool(const Value&)> o, std::function<Value(const Value&)> r)
      : opens(std::move(o)), result(std::move(r)), server({[this](Peer& p) {
          p.accept_session();
          for (;;) {
            Value cmd = p.read_command();
            if (cmd.is_null()) return;
            sent.push_back(cmd);
            if (!opens(cmd)) {
              p.reply(cmd, result(cmd));
              continue;
            }
            p.send_json(box);
            // While the box is up only the tab's closing is answered.
            while (!close_box) {
              std::uint64_t need = 0;
              if (auto f = ws_take_frame(p.rx, need)) {
                if (f->opcode == kWsClose) return;
                Value c = Value::parse(f->payload);
                sent.push_back(c);
                // the browser closes the tab, and with it the connection
                if (c["method"] == "Page.close") {
                  p.reply(c, Value::object());
                  return;
                }
                continue;
              }
              char buf[4096];
              RecvResult r = p.sock.recv_some(buf, sizeof buf, SteadyClock::now() + std::chrono::milliseconds(50));
              if (r.kind == RecvResult::data) p.rx.append(buf, r.size);
              if (r.kind == RecvResult::end || r.kind == RecvResult::failed) return;
            }
            p.send_json(Value{{"method", "Page.javascriptDialogClosed"}, {"params", {{"result", true}}}});
            p.reply(cmd, Value::object());
            closed = true;
          }
        }}),
        session(connect_tab(server.target(), 5)) {}
  ~BoxPage() {
    close_box = true;
    if (session) drop_session(std::move(*session));
    server.join();
  }
  std::size_t count() {
    // what the server read so far, once it has read it
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return sent.size();
  }
};

Value page_result(const Value& cmd) {
  if (cmd["method"] != "Runtime.evaluate") return Value::object();
  std::string js = cmd["params"]["expression"];
  Value v = "text";
  if (js.find("getClientRects") != std::string::npos) v = true;
  if (js == "document.visibilityState") v = "visible";
  if (js.find("scrollIntoView({behavior: 'instant', block: 'center', inline") != std::string::npos)
    v = Value::array({10, 10});
  if (js.find("elementFromPoint(x, y)") != std::string::npos && js.find("const x = 10") != std::string::npos) v = "ok";
  return Value{{"result", {{"type", "x"}, {"value", v}}}};
}

template <class R>
std::string error_of(const R& r) {
  return r ? std::string("ok") : r.error();
}

bool is_mouse(const Value& cmd, const char* type) {
  return cmd["method"] == "Input.dispatchMouseEvent" && cmd["params"]["type"] == type;
}

// A click whose release opens a box is made; while the box is up every
// page operation fails at once naming it, and nothing more is sent; once the
// user closes it the page works again; the tab closes with the box up.
TEST(PageDialogs, ABoxOpenedByAClickStallsNothing) {
  BoxPage page([](const Value& cmd) { return is_mouse(cmd, "mouseReleased"); }, page_result);
  ASSERT_TRUE(page.session) << page.session.error();
  CdpSession& s = **page.session;
  const auto t = Timeout::from_seconds(60);
  const auto started = SteadyClock::now();
  auto clicked = browser_click(s, "#save", t);
  ASSERT_TRUE(clicked) << clicked.error();
  const std::size_t after_click = page.count();
  const std::string box = "the page shows a message box: \"Saved!\"";
  EXPECT_EQ(error_of(browser_read(s, "#out", "", t)), box);
  EXPECT_EQ(error_of(wait_for_element(s, "#out", false, t)), box);
  EXPECT_EQ(error_of(browser_click(s, "#save", t)), box);
  EXPECT_EQ(error_of(browser_type(s, "#q", "x", true, true, t)), box);
  EXPECT_EQ(error_of(browser_navigate(s, "http://h/next", t)), box);
  EXPECT_EQ(error_of(evaluate_js(s, "1", 60)), box);
  // none of them waited for an answer, nor sent anything to the blocked page
  EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(page.count(), after_click);

  page.close_box = true;
  while (!page.closed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto read = browser_read(s, "#out", "", Timeout::from_seconds(5));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "text");
}

// The step that opened a box reports what it did: a press or text that
// went in is done (the keys after it are not sent), a script or a page
// change that did not finish fails naming the box, and a page that shows a
// box while it loads is as loaded as it gets.
TEST(PageDialogs, TheStepThatOpenedABox) {
  const auto t = Timeout::from_seconds(60);
  struct Case {
    const char* name;
    std::function<bool(const Value&)> opens;
    Value box;
    std::function<Status(CdpSession&)> step;
    const char* error;  // nullptr: ok
  };
  auto evaluating = [](const char* js) {
    return [js](const Value& cmd) { return cmd["method"] == "Runtime.evaluate" && cmd["params"]["expression"] == js; };
  };
  const Case cases[] = {
      {"press opens it", [](const Value& c) { return is_mouse(c, "mousePressed"); }, dialog_opening("alert", "a"),
       [&](CdpSession& s) { return browser_click(s, "#b", t); }, nullptr},
      {"the page opens one right after the press",
       [](const Value& c) {
         return c["method"] == "Runtime.evaluate" &&
                c["params"]["expression"].get<std::string>().find("if (!g) return null;") != std::string::npos;
       },
       dialog_opening("alert", "late"), [&](CdpSession& s) { return browser_click(s, "#b", t); }, nullptr},
      {"typed text opens it", [](const Value& c) { return c["method"] == "Input.insertText"; },
       dialog_opening("prompt", "p"), [&](CdpSession& s) { return browser_type(s, "#q", "x", true, true, t); }, nullptr},
      {"Enter opens it", [](const Value& c) { return c["method"] == "Input.dispatchKeyEvent"; },
       dialog_opening("confirm", "c"), [&](CdpSession& s) { return browser_type(s, "#q", "x", true, true, t); },
       nullptr},
      {"a script opens it", evaluating("confirm('Sure?')"), dialog_opening("confirm", "Sure?"),
       [](CdpSession& s) -> Status {
         auto v = evaluate_js(s, "confirm('Sure?')", 60);
         if (!v) return v.take_error();
         return {};
       },
       "the page shows a question box: \"Sure?\""},
      {"leaving the page asks", [](const Value& c) { return c["method"] == "Page.navigate"; },
       dialog_opening("beforeunload", ""), [&](CdpSession& s) { return browser_navigate(s, "http://h/next", t); },
       "the page shows a leave-page question: \"\""},
      {"the next page shows one while it loads", evaluating("document.readyState"), dialog_opening("alert", "hi"),
       [&](CdpSession& s) { return browser_navigate(s, "http://h/next", t); }, nullptr},
  };
  for (const Case& k : cases) {
    BoxPage page(k.opens, page_result);
    page.box = k.box;
    ASSERT_TRUE(page.session) << page.session.error();
    const auto started = SteadyClock::now();
    Status r = k.step(**page.session);
    EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(30)) << k.name;
    if (k.error) {
      ASSERT_FALSE(r) << k.name;
      EXPECT_EQ(r.error(), k.error) << k.name;
    } else {
      EXPECT_TRUE(r) << k.name << ": " << r.error();
    }
    // nothing is sent after the command that opened the box
    std::size_t n = page.count();
    ASSERT_GE(n, 1u);
    EXPECT_TRUE(page.opens(page.sent[n - 1])) << k.name << ": " << page.sent[n - 1].dump();
    EXPECT_TRUE((**page.session).dialog) << k.name;
    // and the tab still closes
    Status closed = close_tab(std::move(*page.session));
    EXPECT_TRUE(closed) << k.name << ": " << closed.error();
    page.server.join();
    ASSERT_EQ(page.sent.size(), n + 1) << k.name;
    EXPECT_EQ(page.sent.back()["method"], "Page.close") << k.name;
  }
}

}  // namespace
}  // namespace browser_page_tests
}  // namespace kolvane
