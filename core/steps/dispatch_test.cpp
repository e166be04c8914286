/*
 * Sends single steps through run_step on a test platform that records its calls as lines of text,
 * and compares those lines and the outcome with what is expected. dispatch() sets the base folder,
 * runs the step and folds the Result into one string, so that a table row can state a whole case.
 * The table tests make a new TestRun for each row, which keeps variables and recorded calls apart.
 * Answers for the platform have to be set before the step is dispatched. The last test compares
 * the handler table with the catalog.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "core/script/catalog.h"
#include "core/script/expr.h"
#include "core/engine/files.h"
#include "core/engine/step_params.h"
#include "core/testing/test_run.h"
#include "core/testing/remove_tree.h"

namespace kolvane {
namespace dispatch_tests {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

#ifdef _WIN32
// Paths are spelled per system because kAbsoluteProgram has to count as absolute where the test
// runs; otherwise it would be joined to the base folder.
constexpr const char* kBase = "C:\\base";
constexpr const char* kAbsoluteProgram = "C:\\tools\\app.exe";
#else
constexpr const char* kBase = "/base";
constexpr const char* kAbsoluteProgram = "/tools/app.exe";
#endif

// Shows up in the recorded calls as Button "OK"; the window's title is not part of that text.
const Value kTarget = {{"window", {{"title", "Doc"}}}, {"path", {{{"type", "Button"}, {"name", "OK"}}}}};

// One step through the dispatcher: the platform calls it made and its outcome.
struct Outcome {
  Lines calls;
  std::string result;  // "normal", "stop", ... or "error: <text>"
};

// Runs one step on t and may be called again on the same t. Variables then carry over, which the
// Ask test uses.
Outcome dispatch(TestRun& t, const std::string& type, Value params) {
  t.ctx.base_folder = kBase;
  Step step = make_step("s", type, std::move(params));
  Result<Flow> r = run_step(t.ctx, step);
  // A copy of everything recorded on t so far, not just this step's calls: after a second dispatch
  // on the same TestRun it also holds the lines of the first.
  Outcome o{t.platform.calls, {}};
  if (!r) o.result = "error: " + r.error();
  else if (*r == Flow::normal) o.result = "normal";
  else if (*r == Flow::stop) o.result = "stop";
  else if (*r == Flow::break_) o.result = "break";
  else o.result = "continue";
  return o;
}

TEST(Dispatcher, PlatformCallsAndErrors) {
  struct Case {
    const char* type;
    Value params;
    // Empty where the step must end before it reaches the platform, as with unreadable parameters,
    // and for the flow steps, which never call it.
    Lines calls;
    // Null where just the beginning of the error is compared.
    const char* result;
  } cases[] = {
      // launch: bare names pass as written, paths join the base folder, a
      // window replaces waiting.
      {"launch", {{"path", " notepad.exe "}},
       {"launch notepad.exe args= cwd= window=- wait=1 timeout=10"}, "normal"},
      {"launch", {{"path", "bin/app.exe"}, {"args", " -x "}, {"wait", false}},
       {"launch " + join_path(kBase, "bin/app.exe") + " args= -x  cwd= window=- wait=0 timeout=10"},
       "normal"},
      {"launch", {{"path", kAbsoluteProgram}},
       {std::string("launch ") + kAbsoluteProgram + " args= cwd= window=- wait=1 timeout=10"}, "normal"},
      {"launch", {{"path", "app"}, {"window", {{"process", "app.exe"}}}},
       {"launch app args= cwd= window=app.exe wait=0 timeout=10"}, "normal"},
      {"launch", {{"path", "  "}}, {}, "error: no program given"},
      {"launch", {{"path", "x"}, {"window", 5}}, {}, nullptr},  // "bad window: ..." checked below
      // open
      {"open", {{"target", "https://example.com/a"}}, {"open https://example.com/a"}, "normal"},
      {"open", {{"target", "mailto:me@example.com"}}, {"open mailto:me@example.com"}, "normal"},
      {"open", {{"target", "report.pdf"}}, {"open " + join_path(kBase, "report.pdf")}, "normal"},
      {"open", {}, {}, "error: nothing to open"},
      // windows
      {"window.focus", {}, {"window_focus foreground window timeout=10"}, "normal"},
      {"window.close", {{"window", {{"title", "{{name}}"}}}}, {"window_close \"Notes\" timeout=10"},
       "normal"},
      {"window.state", {{"state", "minimize"}}, {"window_state foreground window state=1 timeout=10"},
       "normal"},
      {"window.state", {{"state", "Restore"}}, {"window_state foreground window state=0 timeout=10"},
       "normal"},
      {"window.move", {{"x", "abc"}, {"y", "2,5"}, {"width", 100}, {"height", "{{n}}"}},
       {"window_move foreground window rect=0,2,100,11 timeout=10"}, "normal"},
      {"window.move", {{"x", "{{name}}"}}, {}, "error: \"x\" = \"Notes\" is not a number"},
      {"window.move", {{"x", 2147483000}, {"width", 2000}},
       {"window_move foreground window rect=2147483000,0,2147483647,0 timeout=10"}, "normal"},
      // elements and input
      {"ui.click", {{"target", kTarget}, {"mods", "ctrl+shift"}, {"button", "double"}},
       {"ui_click Button \"OK\" button=3 invoke=0 mods=17+16 timeout=10"}, "normal"},
      {"ui.click", {{"target", kTarget}, {"mode", "invoke"}, {"mods", "none"}},
       {"ui_click Button \"OK\" button=0 invoke=1 mods= timeout=10"}, "normal"},
      {"ui.click", {{"target", {{"window", Value::object()}}}}, {}, "error: no target element chosen"},
      {"ui.click", {}, {}, "error: no target element chosen"},
      {"ui.type", {{"text", "hi {{name}}"}, {"mode", "paste"}, {"clear", "yes"}},
       {"ui_type - text=hi Notes mode=1 clear=1 timeout=10"}, "normal"},
      {"ui.keys", {{"keys", "ctrl+a, Enter"}},
       {"ui_keys - keys=17+'97' 13 timeout=10"}, "normal"},
      {"ui.keys", {{"keys", " , "}}, {}, "error: no keys given"},
      {"mouse.move", {{"x", 10.9}, {"y", -3.9}, {"window", {{"class", "Notepad"}}}},
       {"mouse_move 10,-3 window=[Notepad] timeout=10"}, "normal"},
      {"mouse.move", {{"window", {{"title", ""}}}}, {"mouse_move 0,0 window=- timeout=10"}, "normal"},
      {"mouse.scroll", {}, {"mouse_scroll -3 - timeout=10"}, "normal"},
      {"mouse.scroll", {{"amount", "5"}, {"target", kTarget}},
       {"mouse_scroll 5 Button \"OK\" timeout=10"}, "normal"},
      // the step's timeout
      {"window.focus", {{"timeout", "0"}}, {"window_focus foreground window timeout=0"}, "normal"},
      {"window.focus", {{"timeout", "7200"}}, {"window_focus foreground window timeout=3600"}, "normal"},
      {"window.focus", {{"timeout", "2,5"}}, {"window_focus foreground window timeout=2.500000000"},
       "normal"},
      {"window.focus", {{"timeout", "NaN"}}, {"window_focus foreground window timeout=0"}, "normal"},
      {"window.focus", {{"timeout", -1}}, {"window_focus foreground window timeout=0"}, "normal"},
      {"window.focus", {{"timeout", "soon"}}, {"window_focus foreground window timeout=10"}, "normal"},
      // dialogs and flow
      {"message", {{"text", "Hello {{name}}"}}, {"message demo: Hello Notes"}, "normal"},
      {"message", {{"text", "x"}, {"title", "T"}}, {"message T: x"}, "normal"},
      {"stop", {}, {}, "stop"},
      {"break", {}, {}, "break"},
      {"continue", {}, {}, "continue"},
      {"Wait", {}, {}, "error: unknown step type \"Wait\""},
      {"", {}, {}, "error: unknown step type \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.params.dump());
    TestRun t;
    t.script.name = "demo";
    // The rows rely on these two values. In the first window.move row "abc" falls back to 0 and
    // "2,5" is cut to 2; the height "{{n}}" is 9, so the bottom edge is 2 + 9 = 11. A placeholder
    // that expands to a non-number, such as "{{name}}", is an error instead of falling back.
    t.ctx.vars = {{"name", "Notes"}, {"n", 9}};
    // The rows without a usable timeout of their own expect timeout=10, which step_timeout takes
    // from the script's settings.
    Outcome o = dispatch(t, c.type, c.params);
    EXPECT_EQ(o.calls, c.calls);
    if (c.result) EXPECT_EQ(o.result, c.result);
    else EXPECT_EQ(o.result.rfind("error: bad window: ", 0), 0u) << o.result;
  }
}

TEST(Dispatcher, WaitsReportTheirOwnTimeOut) {
  TestRun t;
  // The window never turns up, so the step runs out its half second and has to word the message
  // itself.
  t.platform.answer("window_wait", TestPlatform::Answer::never());
  Outcome o = dispatch(t, "window.wait", {{"window", {{"title", "Save"}, {"process", "app.exe"}}},
                                          {"timeout", 0.5}});
  EXPECT_EQ(o.result, "error: timed out after 0 s waiting for window app.exe \u00b7 \"Save\"");

  // A new TestRun for each scenario, so that the scripted answers and the count of attempts start
  // afresh.
  TestRun gone;
  gone.platform.answer("ui_wait", TestPlatform::Answer::never());
  // The limit is text with a decimal comma and must be read as half a second.
  o = dispatch(gone, "ui.wait", {{"target", kTarget}, {"state", "disappear"}, {"timeout", "0,5"}});
  EXPECT_EQ(o.calls, (Lines{"ui_wait Button \"OK\" appear=0 timeout=0.500000000"}));
  // Half a second is written as 0: a half goes to the even neighbour.
  EXPECT_EQ(o.result, "error: Button \"OK\" did not disappear within 0 s");

  TestRun appear;
  appear.platform.answer("ui_wait", TestPlatform::Answer::never());
  o = dispatch(appear, "ui.wait", {{"target", kTarget}, {"timeout", 0.2}});
  EXPECT_EQ(o.result, "error: Button \"OK\" did not appear within 0 s");
  // A zero-length wait still tries once, a longer one keeps trying.
  EXPECT_GE(appear.platform.attempts, 2);

  TestRun found;
  // The first try fails and the second succeeds, well within 5 s, so the wait must go on after a
  // failed try.
  found.platform.answer("window_wait", TestPlatform::Answer::on_attempt(2));
  EXPECT_EQ(dispatch(found, "window.wait", {{"timeout", 5}}).result, "normal");

  TestRun once;
  once.platform.answer("window_focus", TestPlatform::Answer::never());
  // Focusing has no message of its own in the dispatcher, so the platform's error text comes
  // through done() unchanged. A limit of zero still allows one attempt, no more.
  EXPECT_EQ(dispatch(once, "window.focus", {{"timeout", "0"}}).result,
            "error: window_focus timed out");
  EXPECT_EQ(once.platform.attempts, 1);
}

TEST(Dispatcher, ResultsGoToVariables) {
  TestRun t;
  t.platform.answer("ui_read", TestPlatform::Answer::with_text("42"));
  Outcome o = dispatch(t, "ui.read", {{"target", kTarget}, {"var", "v"}});
  EXPECT_EQ(o.calls, (Lines{"ui_read Button \"OK\" prop=text timeout=10"}));
  EXPECT_EQ(t.ctx.vars.at("v"), "42");  // a text, not a number
  // Storing a variable is also reported to the run's trace, with the value as JSON; the quotes
  // show that it is text.
  EXPECT_EQ(t.trace, (Lines{"var v=\"42\""}));

  // Without a variable the element is still read, as the recorded call shows. The step fails at
  // storing, and no variable is created.
  TestRun unnamed;
  o = dispatch(unnamed, "ui.read", {{"target", kTarget}, {"prop", "value"}});
  EXPECT_EQ(o.calls, (Lines{"ui_read Button \"OK\" prop=value timeout=10"}));
  EXPECT_EQ(o.result, "error: no variable to store the result in");
  EXPECT_TRUE(unnamed.ctx.vars.empty());
}

TEST(Dispatcher, Ask) {
  TestRun t;
  t.script.name = "demo";
  t.platform.answer("ask", TestPlatform::Answer::with_text("Ann"));
  // "d" is not set yet. The default text is expanded before the dialog is shown, so the step fails
  // and the user is never asked.
  Outcome o = dispatch(t, "ask", {{"prompt", "Name?"}, {"default", "{{d}}"}, {"var", "who"}});
  EXPECT_EQ(o.result, "error: variable \"d\" has no value");  // expansion error passes
  EXPECT_TRUE(o.calls.empty());
  t.ctx.vars["d"] = "Bob";
  o = dispatch(t, "ask", {{"prompt", "Name?"}, {"default", "{{d}}"}, {"var", "who"}});
  // One line although this is the second dispatch on t: the failed one made no call.
  EXPECT_EQ(o.calls, (Lines{"ask demo: Name? [Bob]"}));
  EXPECT_EQ(o.result, "normal");
  EXPECT_EQ(t.ctx.vars.at("who"), "Ann");

  TestRun cancel;
  cancel.platform.answer("ask", TestPlatform::Answer::cancelled());
  // Cancelling ends the script instead of failing the step. It leaves a line in the trace and does
  // not create the variable.
  EXPECT_EQ(dispatch(cancel, "ask", {{"var", "who"}}).result, "stop");
  EXPECT_EQ(cancel.trace, (Lines{"info cancelled by the user"}));
  EXPECT_FALSE(cancel.ctx.vars.count("who"));
}

TEST(Dispatcher, Set) {
  struct Case {
    Value params;
    // JSON text keeps the types apart: 5 is the number and "5" in quotes is the string. Null
    // stands for an expression error whose wording is not fixed here.
    const char* want;  // the stored value as JSON, or the error
  } cases[] = {
      {{{"var", "x"}, {"value", 5}}, "5"},
      {{{"var", "x"}, {"value", "5"}}, "\"5\""},
      {{{"var", "x"}, {"value", "1 + 2"}, {"expr", true}}, "3"},
      {{{"var", "x"}, {"value", "{{n}}!"}}, "\"9!\""},
      {{{"var", "x"}, {"value", nullptr}}, "null"},
      {{{"var", "x"}, {"value", {1, "{{n}}"}}}, "[1,\"{{n}}\"]"},
      {{{"var", "x"}}, "\"\""},
      {{{"var", ""}, {"value", 1}}, "error: no variable name"},
      {{{"value", 1}}, "error: no variable name"},
      {{{"var", "x"}, {"value", "{{"}, {"expr", "1"}}, nullptr},  // expression error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    TestRun t;
    // The placeholder row turns this number into text: "{{n}}!" becomes "9!". In the array row
    // "{{n}}" has to stay unexpanded.
    t.ctx.vars["n"] = 9;
    Outcome o = dispatch(t, "set", c.params);
    if (!c.want) {
      // The expected text is taken from the evaluator itself, so rewording its errors does not
      // break this test. The row also shows that "expr" given as the text "1" counts as true.
      EXPECT_EQ(o.result, "error: " + eval_expression("{{", t.ctx.vars).error());
    } else if (std::string(c.want).rfind("error: ", 0) == 0) {
      EXPECT_EQ(o.result, c.want);
    } else {
      // Fatal, because at("x") below would throw if the step had stored nothing.
      ASSERT_EQ(o.result, "normal");
      EXPECT_EQ(t.ctx.vars.at("x").dump(), c.want);
      EXPECT_EQ(t.trace.back(), std::string("var x=") + c.want);
    }
  }
}

TEST(Dispatcher, WaitStep) {
  TestRun t;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(dispatch(t, "wait", {{"seconds", "0,1"}}).result, "normal");
  // Just a lower bound: "0,1" is 0.1 s, or 100 ms, and a busy machine may well sleep longer.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
  // A negative time is clamped to zero, so the step succeeds at once and is not an error.
  EXPECT_EQ(dispatch(t, "wait", {{"seconds", -5}}).result, "normal");
  EXPECT_EQ(dispatch(t, "wait", {{"seconds", "{{n}}"}}).result,
            "error: variable \"n\" has no value");

  // Asks for the stop from a second thread while the step below sleeps. The thread uses t by
  // reference, so it is joined before t goes away. The checks in between are non-fatal on purpose:
  // an early return would leave the thread unjoined and terminate the program.
  std::thread control([&] {
    std::this_thread::sleep_for(50ms);
    request_stop(*t.control);
  });
  t0 = std::chrono::steady_clock::now();
  // 30 s asked for and less than 15 s allowed: the step can meet that only if the stop request
  // wakes it.
  EXPECT_EQ(dispatch(t, "wait", {{"seconds", 30}}).result, "error: stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);  // cut short, however busy the machine
  control.join();
}

TEST(Dispatcher, ScreenshotCreatesTheFolder) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "kv-shot-test";
  // The folder's name is fixed, so remains of an interrupted run are cleared first. Otherwise the
  // check for "a" could pass without the step having created it.
  kolvane::testing::remove_tree(dir);
  TestRun t;
  Step step = make_step("s", "screenshot", {{"path", (dir / "a" / "b.png").string()}});
  // Calls run_step directly, since the path is already absolute and needs no base folder.
  ASSERT_TRUE(run_step(t.ctx, step).ok());
  EXPECT_TRUE(fs::is_directory(dir / "a"));
  EXPECT_EQ(t.platform.calls, (Lines{"screenshot " + (dir / "a" / "b.png").string() +
                                     " window=- timeout=10"}));
  kolvane::testing::remove_tree(dir);

  TestRun empty;
  // An empty path is refused while the parameters are read, before any folder is created.
  EXPECT_EQ(dispatch(empty, "screenshot", {}).result, "error: \"path\" is empty");
}

// Compares names without regard to order, as both sides are sorted sets. The static_assert in the
// dispatcher checks its table against kStepTypeRows; this test checks the finished map against
// step_catalog(), the catalog as seen at run time.
TEST(Dispatcher, EveryCatalogTypeButTheBlocksHasAHandler) {
  std::set<std::string, std::less<>> expected;
  for (const Value& entry : step_catalog())
    if (!entry.contains("block")) expected.insert(entry["type"].get<std::string>());
  std::set<std::string, std::less<>> handled;
  for (const auto& [type, handler] : step_handlers()) {
    // A type can be present and still have no function behind it, which comparing the names would
    // not show.
    EXPECT_NE(handler, nullptr) << type;
    handled.insert(type);
  }
  EXPECT_EQ(handled, expected);
  TestRun t;
  // A block type is refused like an unknown one: the dispatcher runs single steps, and blocks
  // belong to the run loop.
  EXPECT_EQ(dispatch(t, "if", {}).result, "error: unknown step type \"if\"");
}

}  // namespace
}  // namespace dispatch_tests
}  // namespace kolvane
