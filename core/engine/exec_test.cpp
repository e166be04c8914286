/*
 * Builds small step trees in code, runs them through the run loop and compares what comes out:
 * mostly the whole event trace in order, else the variables, the platform calls or the returned
 * outcome. A platform double takes queued answers and failures and records its calls, so retries
 * and loop rounds can be counted without a real desktop. Pauses and stops are driven from on_event
 * while an event is being delivered, or from a second thread when the run itself is blocked in a
 * wait. Nested scripts are written to a temporary folder first, because the run step loads them
 * from disk.
 */
#include "core/engine/exec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/testing/test_run.h"
#include "core/testing/remove_tree.h"

namespace kolvane {
namespace exec_tests {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// A step that reaches the platform, so queued failures and the list of calls can act on it. With
// nothing queued the call succeeds.
Step focus(std::string id, Value params = Value::object()) {
  return make_step(std::move(id), "window.focus", std::move(params));
}
// A step carried out inside the engine: it makes no platform call and leaves a "var" line between
// its step and done lines. Text values are templates, so "{{item}}" is filled in when the step
// runs.
Step set(std::string id, std::string var, Value value) {
  return make_step(std::move(id), "set", {{"var", var}, {"value", value}});
}
// With "expr" set the value is evaluated instead of filled in as text: "i + 1" with i at 3 stores
// the number 4.
Step set_expr(std::string id, std::string var, std::string expr) {
  return make_step(std::move(id), "set", {{"var", var}, {"value", expr}, {"expr", true}});
}

// Joins step id and message so that one comparison checks both. A run that ended normally or was
// stopped gives a fixed text, which makes a mismatch readable instead of reading a failure that is
// not there.
std::string failure_text(const RunResult& r) {
  if (!r.is_failed()) return "(not failed)";
  return r.failure().step_id + ": " + r.failure().error;
}

// ---- Retries, the error policy and the step delay ----------------------------

TEST(RunLoop, RetriesThenIgnoredErrorWithoutStepDelay) {
  TestRun t;
  // Long enough that no busy machine can make a step without a delay look
  // like one with it.
  t.script.settings.stepDelay = 5000;
  t.platform.answer("window_focus", {});  // s1 succeeds
  // Three failures are exactly the attempts of s2: with retries 2, attempts 1 and 2 are followed
  // by a retry, and attempt 3 exceeds the count and goes to the error policy. Nothing is left over
  // to fail s3.
  t.platform.fail_next("window_focus", "no such window", 3);
  RunResult r = t.run({focus("s1"), focus("s2", {{"retries", 2}, {"onError", "continue"}}),
                       focus("s3")});
  ASSERT_TRUE(r.is_normal());
  // The step number grows once per step, not per attempt, so s3 is #3 although s2 called the
  // platform three times.
  EXPECT_EQ(t.trace, (Lines{
                         "step s1 #1",
                         "done s1 ok",
                         "step s2 #2",
                         "warn no such window \u2014 retry 1/2",
                         "warn no such window \u2014 retry 2/2",
                         "done s2 fail: no such window",
                         "warn ignored error: no such window",
                         "step s3 #3",
                         "done s3 ok",
                     }));
  // Two 500 ms pauses between the attempts count into the step's time.
  const auto& done2 = std::get<ev::StepDone>(t.events[5]);
  // Entry 5 is the done line of s2. Its clock starts once, before the first attempt, so 2 x 500 ms
  // is the least it can show.
  EXPECT_GE(done2.ms, 1000u);
  // The delay follows a success, but not an ignored error.
  EXPECT_GE(t.times[2] - t.times[1], 5000ms);
  // The times run parallel to the trace: entry 6 is the ignored error and entry 7 the start of s3.
  // Half the step delay leaves room for a slow machine, yet a wrongly added delay of 5000 ms could
  // not pass.
  EXPECT_LT(t.times[7] - t.times[6], 2500ms);
}

// A sink may hold lines back; the engine hands off (so held lines go out)
// before a step that may wait on the outside world, before a pause between
// attempts and before the step delay. A step that ends soon (a computation
// inside the engine, the clipboard) is not handed off before, nor after.
TEST(RunLoop, HandsOffBeforeWhatMayTakeAWhile) {
  TestRun t;
  // Writes the hand-off into the same trace as the events, so its place among them can be compared
  // and not just its count.
  t.ctx.flush_output = [&t] { t.trace.push_back("flush"); };
  t.platform.fail_next("window_focus", "no such window", 2);
  RunResult r = t.run({set("s1", "x", 1), focus("s2", {{"retries", 1}, {"onError", "continue"}}),
                       make_step("s3", "if", {{"cond", "x == 1"}}, {set("s4", "y", 2)}),
                       make_step("s5", "clipboard.set", {{"text", "t"}})});
  ASSERT_TRUE(r.is_normal());
  // Both flushes belong to s2: one after its step line and before the first attempt, one between
  // the retry warning and the pause. The second attempt brings none of its own, and the if block
  // s3 and its child s4 bring none either.
  EXPECT_EQ(t.trace, (Lines{
                         "step s1 #1",
                         "var x=1",
                         "done s1 ok",
                         "step s2 #2",
                         "flush",
                         "warn no such window \u2014 retry 1/1",
                         "flush",
                         "done s2 fail: no such window",
                         "warn ignored error: no such window",
                         "step s3 #3",
                         "step s4 #4",
                         "var y=2",
                         "done s4 ok",
                         "done s3 ok",
                         "step s5 #5",
                         "done s5 ok",
                     }));

  // A set step ends soon, so the one flush here comes from the delay: it stands after the done
  // line, before the sleep. The delay follows the last step of a list too.
  TestRun delayed;
  delayed.script.settings.stepDelay = 1;
  delayed.ctx.flush_output = [&delayed] { delayed.trace.push_back("flush"); };
  ASSERT_TRUE(delayed.run({set("s1", "x", 1)}).is_normal());
  EXPECT_EQ(delayed.trace, (Lines{"step s1 #1", "var x=1", "done s1 ok", "flush"}));
}

// The policy text is compared exactly. "Continue" with a capital is neither "stop" nor "continue",
// so the script's setting decides, just as for "whatever" or an absent parameter.
TEST(RunLoop, ErrorPolicyStopsWithTheStepsId) {
  struct Case {
    Value on_error;       // the step's own parameter (null: none)
    OnError setting;
    bool stops;
  } cases[] = {
      {"stop", OnError::cont, true},     {"continue", OnError::stop, false},
      {nullptr, OnError::stop, true},    {nullptr, OnError::cont, false},
      {"Continue", OnError::stop, true}, {"whatever", OnError::cont, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on_error.dump());
    TestRun t;
    t.script.settings.onError = c.setting;
    t.platform.fail_next("window_focus", "gone");
    Value params = Value::object();
    // A null case leaves the parameter out altogether, so the row tests an absent value and not a
    // null one.
    if (!c.on_error.is_null()) params["onError"] = c.on_error;
    RunResult r = t.run({focus("a", params), set("b", "x", 1)});
    if (c.stops) {
      EXPECT_EQ(failure_text(r), "a: gone");
      EXPECT_EQ(t.trace, (Lines{"step a #1", "done a fail: gone"}));
    } else {
      EXPECT_TRUE(r.is_normal());
      // The result of find is a position in the trace: 0 and 1 are the step and done lines of a, 2
      // is the warning and 3 the start of b.
      EXPECT_EQ(t.find("warn ignored error: gone"), 2);
      EXPECT_EQ(t.find("step b #2"), 3);
    }
  }
}

// The attempts are the retries plus one. "2,0" reads as 2 and 2.9 is cut to 2, giving 3 attempts
// each. "x", true and an absent value are no numbers, so the setting of 1 gives 2. A negative
// number and "nan" do read as numbers and mean no retry, even with a setting of 3.
TEST(RunLoop, RetryCountReading) {
  struct Case {
    Value retries;  // null: absent
    std::uint32_t setting;
    int attempts;
  } cases[] = {
      {"2,0", 0, 3}, {2.9, 0, 3}, {"x", 1, 2}, {nullptr, 1, 2}, {-4, 3, 1}, {"nan", 3, 1},
      {true, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retries.dump());
    TestRun t;
    t.script.settings.retries = c.setting;
    // More failures than any row uses up, so no attempt succeeds early and the number of calls
    // equals the number of attempts.
    t.platform.fail_next("window_focus", "e", 10);
    Value params = {{"onError", "continue"}};
    if (!c.retries.is_null()) params["retries"] = c.retries;
    // Short of real retry pauses, count the attempts through the calls.
    ASSERT_TRUE(t.run({focus("a", params)}).is_normal());
    EXPECT_EQ(static_cast<int>(t.platform.calls.size()), c.attempts);
  }
}

// ---- Blocks -----------------------------------------------------------------

TEST(RunLoop, FailureInsideABlock) {
  TestRun t;
  t.platform.fail_next("window_focus", "gone");
  // The middle step fails, so the trace can show that a ran before it and b did not start.
  Step block = make_step("if1", "if", {{"cond", "true"}},
                         {set("a", "x", 1), focus("f", {{"onError", "stop"}}), set("b", "y", 2)});
  RunResult r = t.run({block, set("after", "z", 3)});
  EXPECT_EQ(failure_text(r), "f: gone");
  // The block ends with "ok" although the run fails: a block's done event turns to failure only
  // when the failure carries the block's own id, and here it carries f. The step "after" never
  // starts, because the failed outcome is passed up through each list.
  EXPECT_EQ(t.trace, (Lines{"step if1 #1", "step a #2", "var x=1", "done a ok", "step f #3",
                            "done f fail: gone", "done if1 ok"}));
}

TEST(RunLoop, ConditionErrorFailsTheBlockItself) {
  TestRun t;
  // The lone parenthesis cannot be evaluated, so run_if fails before choosing a branch and puts
  // its own id on the failure. That is what makes the done line of this block a failure.
  RunResult r = t.run({make_step("if1", "if", {{"cond", "("}}, {set("a", "x", 1)})});
  ASSERT_TRUE(r.is_failed());
  EXPECT_EQ(r.failure().step_id, "if1");
  ASSERT_EQ(t.trace.size(), 2u);
  // The message is taken from the outcome rather than spelled out, so the wording of the
  // expression evaluator can change without breaking this test.
  EXPECT_EQ(t.trace[1], "done if1 fail: " + r.failure().error);
}

TEST(RunLoop, IfTakesItsBranches) {
  for (bool cond : {true, false}) {
    TestRun t;
    t.ctx.vars["n"] = cond ? 5 : 1;
    // Both branches write the same variable, so its value alone tells which one ran.
    Step block = make_step("if1", "if", {{"cond", "n > 2"}}, {set("yes", "r", "then")},
                           {set("no", "r", "else")});
    ASSERT_TRUE(t.run({block}).is_normal());
    EXPECT_EQ(t.ctx.vars.at("r"), cond ? "then" : "else");
  }
}

TEST(Loops, CountFromATemplate) {
  TestRun t;
  t.ctx.vars["n"] = "3";
  // The count is text, so it takes the path through interpolation: "{{n}}" becomes "3", which is
  // then parsed to 3.
  Step loop = make_step("L", "loop", {{"count", "{{n}}"}, {"var", "item"}, {"indexVar", "i"}},
                        {set("a", "seen", "{{item}}")});
  ASSERT_TRUE(t.run({loop}).is_normal());
  // The order within a round is fixed: item variable, index variable, log line, then the body.
  // Step numbers run on across rounds, so the same step a is #2, #3 and #4. The item is a number,
  // while the template in the body turns it into text, hence the quotes around seen.
  EXPECT_EQ(t.trace, (Lines{
                         "step L #1",
                         "var item=1", "var i=1", "info loop 1/3: 1",
                         "step a #2", "var seen=\"1\"", "done a ok",
                         "var item=2", "var i=2", "info loop 2/3: 2",
                         "step a #3", "var seen=\"2\"", "done a ok",
                         "var item=3", "var i=3", "info loop 3/3: 3",
                         "step a #4", "var seen=\"3\"", "done a ok",
                         "done L ok",
                     }));
  // A count loop stores its 64-bit counter as a number, not as text, and the variable keeps the
  // last round's value after the loop.
  EXPECT_TRUE(t.ctx.vars.at("item").is_number_unsigned());
}

// Text and other values are read by different paths. Text is trimmed and must parse, so " 2 "
// gives 2 rounds and "2,5" is an error, though a retries value of "2,0" is accepted. "nan" parses
// and gives 0 rounds. Anything that is not text falls back to 1 when it is no number, as with true
// or an absent count.
TEST(Loops, CountReading) {
  struct Case {
    Value count;  // null: absent
    int iterations;
    const char* error;
  } cases[] = {
      {0, 0, nullptr},     {-2, 0, nullptr},      {"2,5", 0, "loop count \"2,5\" is not a number"},
      {nullptr, 1, nullptr}, {2.9, 2, nullptr},   {" 2 ", 2, nullptr},
      {"x", 0, "loop count \"x\" is not a number"}, {"nan", 0, nullptr}, {true, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count.dump());
    TestRun t;
    Value params = Value::object();
    if (!c.count.is_null()) params["count"] = c.count;
    RunResult r = t.run({make_step("L", "loop", params, {focus("f")})});
    // The body makes one platform call per round, so the calls count the rounds.
    EXPECT_EQ(static_cast<int>(t.platform.calls.size()), c.iterations);
    if (c.error) {
      EXPECT_EQ(failure_text(r), std::string("L: ") + c.error);
      // A count that cannot be read is reported under the loop's own id, so the loop's done line
      // carries the error and no round begins.
      EXPECT_EQ(t.trace.back(), std::string("done L fail: ") + c.error);
    } else {
      EXPECT_TRUE(r.is_normal());
      EXPECT_EQ(t.trace.back(), "done L ok");
    }
  }
}

// The editor's step list shows the rounds of these count loops (an absent
// count among them) from the same file, so the two cannot drift apart.
TEST(Loops, CountsAsTheEditorShowsThem) {
  std::ifstream in(std::string(KOLVANE_SOURCE_DIR) + "/core/engine/testdata/loop_counts.json",
                   std::ios::binary);
  // Ends the test here when the file cannot be opened, so the cause is named instead of showing up
  // as a parse error.
  ASSERT_TRUE(in) << "the loop count cases are missing";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Value cases = Value::parse(text);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_TRUE(cases.is_array() && !cases.empty());
  for (const Value& c : cases) {
    SCOPED_TRACE(c.dump());
    TestRun t;
    RunResult r = t.run({make_step("L", "loop", c.at("params"), {focus("f")})});
    EXPECT_TRUE(r.is_normal());
    // Each case gives the parameters of a loop and the rounds expected of them, again counted
    // through platform calls.
    EXPECT_EQ(static_cast<std::int64_t>(t.platform.calls.size()), c.at("rounds").get<std::int64_t>());
  }
}

TEST(Loops, LinesSkipBlankLines) {
  TestRun t;
  // Splitting at the line feeds gives "a", an empty line, two spaces, "b" and an empty rest after
  // the last break. The carriage returns are dropped and the three blank pieces are left out, so
  // the total shown is 2.
  t.ctx.vars["t"] = "a\r\n\r\n  \r\nb\r\n";
  // The loop has no body; the variable and the log line of each round are still produced.
  Step loop = make_step("L", "loop", {{"mode", "lines"}, {"text", "{{t}}"}, {"var", "line"}});
  ASSERT_TRUE(t.run({loop}).is_normal());
  EXPECT_EQ(t.trace, (Lines{"step L #1", "var line=\"a\"", "info loop 1/2: a", "var line=\"b\"",
                            "info loop 2/2: b", "done L ok"}));
}

TEST(Loops, FilesInNameOrder) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("kv-loop-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // Clears what an earlier run may have left behind, since a stray .txt file would change the
  // number of rounds.
  kolvane::testing::remove_tree(dir);
  // A folder whose name fits the pattern: it must not become an item of the loop.
  fs::create_directories(dir / "sub.txt");
  // In plain byte order "B.txt" would come before "a.txt"; the expected order is the other way
  // round, so it ignores case. "c.log" does not fit the pattern.
  for (const char* name : {"B.txt", "a.txt", "c.log"}) std::ofstream(dir / name) << "x";
  TestRun t;
  t.ctx.base_folder = dir.string();
  // The pattern is relative and is joined to the base folder of the context, which is why the
  // items come out as full paths.
  Step loop = make_step("L", "loop", {{"mode", "files"}, {"pattern", "*.txt"}, {"var", "f"}});
  ASSERT_TRUE(t.run({loop}).is_normal());
  // One step line, a variable and a log line for each of the two files, and the done line.
  ASSERT_EQ(t.trace.size(), 6u);
  EXPECT_EQ(t.trace[2], "info loop 1/2: " + (dir / "a.txt").string());
  EXPECT_EQ(t.trace[4], "info loop 2/2: " + (dir / "B.txt").string());
  kolvane::testing::remove_tree(dir);

  TestRun missing;
  missing.ctx.base_folder = (dir / "nowhere").string();
  // A folder that does not exist fails the loop under its own id; it is not treated as a list of
  // no files.
  RunResult r = missing.run({loop});
  ASSERT_TRUE(r.is_failed());
  EXPECT_EQ(r.failure().step_id, "L");
}

TEST(Loops, WhileWithBreakAndContinue) {
  TestRun t;
  t.ctx.vars["i"] = 0;
  // i counts up; 2 is skipped by continue; the loop breaks at 4.
  Step body_if = make_step("skip", "if", {{"cond", "i == 2"}}, {make_step("c", "continue")});
  Step break_if = make_step("end", "if", {{"cond", "i >= 4"}}, {make_step("b", "break")});
  // The condition stays true, so break is the way out. Round 1 sets last to "1", round 2 leaves by
  // continue before mark, round 3 sets "3", and round 4 breaks at i = 4 before mark.
  Step loop = make_step("W", "loop", {{"mode", "while"}, {"cond", "true"}},
                        {set_expr("inc", "i", "i + 1"), body_if, break_if,
                         set("mark", "last", "{{i}}")});
  // The break is used up by the loop, which then counts as having run normally, so the step after
  // it still runs.
  ASSERT_TRUE(t.run({loop, set("after", "done", true)}).is_normal());
  EXPECT_EQ(t.ctx.vars.at("last"), "3");
  EXPECT_EQ(t.ctx.vars.at("i"), 4);
  EXPECT_EQ(t.ctx.vars.at("done"), true);
  // The if holding the continue reports success.
  EXPECT_NE(t.find("done skip ok"), -1);
  EXPECT_EQ(t.find("info loop 1"), 1);
  // The loop was left during round 4, so no fifth round is logged.
  EXPECT_EQ(t.find("info loop 5"), -1);
}

TEST(Loops, StopStepEndsTheRunFromInsideALoop) {
  TestRun t;
  Step loop = make_step("L", "loop", {{"count", 3}}, {make_step("s", "stop"), focus("never")});
  RunResult r = t.run({loop, focus("after")});
  // A Stop step is a run that went through with the flow "stop", not the stopped outcome of a stop
  // request. Callers that ask is_normal end their lists on either.
  ASSERT_TRUE(r.is_ran());
  EXPECT_EQ(r.flow(), Flow::stop);
  EXPECT_TRUE(t.platform.calls.empty());
  // The done lines of s and L are both "ok", since ending the script this way is no error.
  EXPECT_EQ(t.trace, (Lines{"step L #1", "info loop 1/3", "step s #2",
                            "info script stopped by a Stop step", "done s ok", "done L ok"}));
}

TEST(Loops, EndlessWhileLoopGuard) {
  TestRun t;
  // The run logs a line for each of a million rounds; the events are counted as they arrive
  // instead of being stored.
  t.keep_trace = false;
  std::uint64_t logs = 0;
  std::string last_done;
  t.on_event = [&](const RunEvent& e) {
    if (std::holds_alternative<ev::Log>(e)) ++logs;
    if (std::holds_alternative<ev::StepDone>(e)) last_done = trace_line(e);
  };
  RunResult r = t.run({make_step("W", "loop", {{"mode", "while"}, {"cond", "1"}})});
  EXPECT_EQ(failure_text(r), "W: loop ran 1000000 times; stopped to avoid an endless loop");
  // The guard is read before the condition of round 1000001, when i - 1 reaches the limit, so
  // exactly 1000000 rounds were begun and logged.
  EXPECT_EQ(logs, 1000000u);
  EXPECT_EQ(last_done, "done W fail: loop ran 1000000 times; stopped to avoid an endless loop");
}

// ---- Start-at, breakpoints and step mode --------------------------------------

TEST(StartAt, InsideAnElseBranch) {
  TestRun t;
  // The condition is true, yet the start step lies in the else branch. While looking for it,
  // run_if goes by where the step is and does not evaluate the condition.
  Step block = make_step("if1", "if", {{"cond", "true"}}, {set("then", "x", 1)},
                         {set("b", "y", 1), set("c", "y", 2), set("d", "y", 3)});
  t.ctx.start_at_step("c");
  ASSERT_TRUE(t.run({set("first", "w", 0), block, set("last", "z", 9)}).is_normal());
  // Nothing is emitted for the steps skipped on the way, nor for the block that holds the start
  // step, and they take no numbers: c is #1. From c on the run is ordinary.
  EXPECT_EQ(t.trace, (Lines{"step c #1", "var y=2", "done c ok", "step d #2", "var y=3",
                            "done d ok", "step last #3", "var z=9", "done last ok"}));
  EXPECT_FALSE(t.ctx.start_at_mode);
}

TEST(StartAt, InsideALoopAndNeverReached) {
  TestRun t;
  Step loop = make_step("L", "loop", {{"count", 2}, {"var", "k"}},
                        {set("a", "x", "{{k}}"), set("b", "y", "{{k}}")});
  // The first round still sets k, so b sees k = 1, but its sibling a is passed over. The search
  // ends at b, so the second round runs a as well.
  t.ctx.start_at_step("b");
  ASSERT_TRUE(t.run({loop}).is_normal());
  // The first iteration's log is held back; the second is normal.
  EXPECT_EQ(t.trace, (Lines{"var k=1", "step b #1", "var y=\"1\"", "done b ok", "var k=2",
                            "info loop 2/2: 2", "step a #2", "var x=\"2\"", "done a ok",
                            "step b #3", "var y=\"2\"", "done b ok"}));

  TestRun never;
  Step disabled = set("gone", "q", 1);
  // Disabled steps are passed over before their id is compared, so the search never ends, the
  // remaining steps are skipped and the run still ends normally.
  disabled.enabled = false;
  never.ctx.start_at_step("gone");
  // Skipping comes before the pause check. Were this breakpoint to hold, nothing here would resume
  // the run.
  never.control->breakpoints.insert("other");
  ASSERT_TRUE(never.run({set("other", "q", 0), disabled, set("tail", "q", 2)}).is_normal());
  EXPECT_TRUE(never.trace.empty());
}

TEST(Breakpoints, StopWhileHeld) {
  TestRun t;
  replace_breakpoints(*t.control, {"s2"});
  t.on_event = [&](const RunEvent& e) {
    // The stop is requested while the pause is being reported, on the run's own thread, so no
    // second thread is needed.
    if (std::holds_alternative<ev::Paused>(e)) request_stop(*t.control);
  };
  RunResult r = t.run({set("s1", "a", 1), set("s2", "b", 2), set("s3", "c", 3)});
  EXPECT_TRUE(r.is_stopped());
  // The pause comes before the step line and the counter, so a step stopped while held leaves no
  // step or done line.
  EXPECT_EQ(t.trace, (Lines{"step s1 #1", "var a=1", "done s1 ok", "paused s2"}));
}

TEST(Breakpoints, InLoopBodyEveryIterationOnLoopOnce) {
  TestRun t;
  replace_breakpoints(*t.control, {"L", "a"});
  t.on_event = [&](const RunEvent& e) {
    if (std::holds_alternative<ev::Paused>(e)) resume_run(*t.control);
  };
  Step loop = make_step("L", "loop", {{"count", 2}}, {set("a", "x", 1)});
  ASSERT_TRUE(t.run({loop}).is_normal());
  // The pause check belongs to the visit of a step in its list. The list with L is walked once and
  // the loop's body twice, so L holds once and a holds in both rounds.
  EXPECT_EQ(t.trace, (Lines{"paused L", "resumed", "step L #1", "info loop 1/2", "paused a",
                            "resumed", "step a #2", "var x=1", "done a ok", "info loop 2/2",
                            "paused a", "resumed", "step a #3", "var x=1", "done a ok",
                            "done L ok"}));
}

TEST(StepMode, ThroughNestedBlocks) {
  TestRun t;
  set_step_mode(*t.control);
  t.on_event = [&](const RunEvent& e) {
    // Each request lets one step go and the run holds again at the next, so the run walks through
    // to the end by itself.
    if (std::holds_alternative<ev::Paused>(e)) request_step(*t.control);
  };
  Step inner = make_step("if1", "if", {{"cond", "true"}}, {set("b", "y", 1)});
  Step loop = make_step("L", "loop", {{"count", 1}}, {set("a", "x", 1), inner});
  ASSERT_TRUE(t.run({loop, set("c", "z", 1)}).is_normal());
  // Blocks count as steps of their own: the five steps L, a, if1, b and c give five pauses, each
  // before the step's line. Leaving a block does not pause.
  EXPECT_EQ(t.trace, (Lines{"paused L", "resumed", "step L #1", "info loop 1/1",
                            "paused a", "resumed", "step a #2", "var x=1", "done a ok",
                            "paused if1", "resumed", "step if1 #3",
                            "paused b", "resumed", "step b #4", "var y=1", "done b ok",
                            "done if1 ok", "done L ok",
                            "paused c", "resumed", "step c #5", "var z=1", "done c ok"}));
  EXPECT_TRUE(t.control->step.load());  // only resume clears it
}

// ---- Stop requests -------------------------------------------------------------

TEST(Stop, ReachesAWaitingOperation) {
  TestRun t;
  t.platform.answer("window_focus", TestPlatform::Answer::never());  // never succeeds
  Clock::time_point stopped_at;
  // The run blocks the test's thread, so the stop has to come from another one.
  std::thread control([&] {
    std::this_thread::sleep_for(300ms);
    stopped_at = Clock::now();
    request_stop(*t.control);
  });
  RunResult r = t.run({focus("w", {{"timeout", 60}, {"retries", 3}}), set("next", "x", 1)});
  auto ended = Clock::now();
  // The join comes before stopped_at is read below, since the other thread writes it.
  control.join();
  EXPECT_TRUE(r.is_stopped());
  EXPECT_LT(ended - stopped_at, 15s);  // cut short: the wait was of 60 s
  // No StepDone for the stopped step, no retry.
  EXPECT_EQ(t.trace, (Lines{"step w #1"}));
}

TEST(Stop, FlagEndsTheListBeforeTheNextStepAndDuringTheStepDelay) {
  TestRun t;
  t.script.settings.stepDelay = 60000;
  std::thread control([&] {
    std::this_thread::sleep_for(100ms);
    request_stop(*t.control);
  });
  auto t0 = Clock::now();
  RunResult r = t.run({set("a", "x", 1), set("b", "y", 2)});
  control.join();
  EXPECT_TRUE(r.is_stopped());
  EXPECT_LT(Clock::now() - t0, 15s);  // cut short: the delay was of 60 s
  // The done line is emitted before the delay begins, so a counts as finished and b never starts.
  EXPECT_EQ(t.trace, (Lines{"step a #1", "var x=1", "done a ok"}));
}

// A body without enabled steps has no step boundary: the loop itself must
// read the stop flag, before each iteration.
TEST(Stop, EndsALoopWhoseBodyHasNoEnabledStep) {
  Step disabled = set("off", "x", 1);
  disabled.enabled = false;
  struct Case {
    const char* name;
    Value params;
    std::vector<Step> body;
  };
  const Case cases[] = {
      {"empty count", {{"mode", "count"}, {"count", 100000}}, {}},
      {"disabled only", {{"mode", "count"}, {"count", 100000}}, {disabled, disabled}},
      {"empty while", {{"mode", "while"}, {"cond", "true"}}, {}},
  };
  for (const Case& c : cases) {
    TestRun t;
    t.on_event = [&](const RunEvent& e) {
      const auto* log = std::get_if<ev::Log>(&e);
      // Asks for the stop from within the log line of round 3. The text is matched from its start,
      // and the flag is then read at the top of round 4, before that round logs anything.
      if (log && log->text.rfind("loop 3", 0) == 0) request_stop(*t.control);
    };
    RunResult r = t.run({make_step("l", "loop", c.params, c.body)});
    EXPECT_TRUE(r.is_stopped()) << c.name;
    int third = -1, fourth = -1;
    for (std::size_t i = 0; i < t.trace.size(); ++i) {
      if (t.trace[i].rfind("info loop 3", 0) == 0) third = static_cast<int>(i);
      if (t.trace[i].rfind("info loop 4", 0) == 0) fourth = static_cast<int>(i);
    }
    // Round 3 must have been reached, or the missing fourth round would prove nothing.
    EXPECT_GE(third, 0) << c.name;
    EXPECT_EQ(fourth, -1) << c.name;
  }
}

// A step whose allocation fails is a failed step: the run goes on by its
// error policy and ends failed, with the step's id.
TEST(RunLoop, OutOfMemoryFailsTheStep) {
  struct Hungry : TestPlatform {
    using TestPlatform::TestPlatform;
    // Stands in for a real shortage of memory: the exception passes through the step's handler and
    // is turned into an ordinary error around run_step.
    Result<std::string> clipboard_get() override { throw std::bad_alloc(); }
  };
  TestRun t;
  Hungry hungry(stop_flag(*t.control));
  // The context holds a pointer, so the replacement has to live until the run has returned.
  t.ctx.platform = &hungry;
  Step get = make_step("g", "clipboard.get", {{"var", "c"}});
  Step ignored = make_step("i", "clipboard.get", {{"var", "c"}, {"onError", "continue"}});
  RunResult r = t.run({ignored, set("a", "x", 1), get, set("b", "y", 2)});
  EXPECT_EQ(failure_text(r), "g: out of memory");
  EXPECT_EQ(t.trace, (Lines{"step i #1", "done i fail: out of memory", "warn ignored error: out of memory",
                            "step a #2", "var x=1", "done a ok", "step g #3", "done g fail: out of memory"}));
}

// ---- Variables --------------------------------------------------------------------

TEST(InitVars, PresetsAskAndCancel) {
  TestRun t;
  t.script.name = "demo";
  // Covers the four cases: a is not asked, b is asked under its own name because it has no
  // question text, c is asked with its question, and p has a preset and so is not asked although
  // it is marked for it.
  t.script.vars = {VarDef{"a", 1, false, ""}, VarDef{"b", "x", true, ""},
                   VarDef{"c", 2, true, "Your name?"}, VarDef{"p", 0, true, ""}};
  t.ctx.presets = {{"p", "preset"}, {"extra", true}};
  // The answers are used up in order: the first goes to b, the second to c.
  t.platform.answer("ask", TestPlatform::Answer::with_text("typed"));
  t.platform.answer("ask", TestPlatform::Answer::with_text("second"));
  ASSERT_TRUE(init_vars(t.ctx).is_normal());
  EXPECT_EQ(t.platform.calls, (Lines{"ask demo: b [x]", "ask demo: Your name? [2]"}));
  // A typed answer replaces the declared value as text, so c ends as "second" and not as a number.
  // The undeclared preset "extra" becomes a variable too.
  EXPECT_EQ(t.ctx.vars, (VarStore{{"a", 1}, {"b", "typed"}, {"c", "second"}, {"p", "preset"},
                                  {"extra", true}}));
  EXPECT_TRUE(t.trace.empty());  // set-up emits no Var events

  TestRun cancel;
  cancel.script.vars = {VarDef{"b", "x", true, ""}, VarDef{"z", 1, false, ""}};
  cancel.platform.answer("ask", TestPlatform::Answer::cancelled());
  // Cancelling the question ends the run as stopped, not as failed.
  EXPECT_TRUE(init_vars(cancel.ctx).is_stopped());

  TestRun broken;
  broken.script.vars = {VarDef{"b", "x", true, ""}};
  broken.platform.answer("ask", TestPlatform::Answer::failing("no desktop"));
  RunResult r = init_vars(broken.ctx);
  ASSERT_TRUE(r.is_failed());
  EXPECT_EQ(r.failure().error, "no desktop");
  // No step was running, so the failure has an empty step id.
  EXPECT_EQ(r.failure().step_id, "");

  TestRun quiet;
  quiet.script.vars = {VarDef{"b", "x", true, ""}};
  // The setting that run_script_step uses for called scripts: the question is skipped and the
  // declared value is taken.
  quiet.ctx.ask_vars = false;
  ASSERT_TRUE(init_vars(quiet.ctx).is_normal());
  EXPECT_TRUE(quiet.platform.calls.empty());
  EXPECT_EQ(quiet.ctx.vars.at("b"), "x");
}

// ---- Nested scripts ------------------------------------------------------------------

class NestedRun : public ::testing::Test {
 protected:
  // The folder is named after the test, so tests of this group do not share files, and it is
  // emptied first in case an earlier run was cut off.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv-run-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    kolvane::testing::remove_tree(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { kolvane::testing::remove_tree(dir_); }
  void write(const std::string& name, const Value& script) {
    std::ofstream(dir_ / name, std::ios::binary) << script.dump();
  }
  std::filesystem::path dir_;
};

// A called script runs with the settings of its own file, so the delay is set to 0 here to keep
// the tests quick.
Value script_json(Value vars, Value steps) {
  return {{"format", "kolvane"}, {"version", 1}, {"name", "child"},
          {"settings", {{"stepDelay", 0}}}, {"vars", vars}, {"steps", steps}};
}

TEST_F(NestedRun, CopiesVariablesBackAndStopsOnlyItself) {
  write("child.brix",
        script_json(Value::array({{{"name", "shared"}, {"value", "declared"}, {"ask", true}},
                                  {{"name", "own"}, {"value", "mine"}, {"ask", true}}}),
                    Value::array({{{"id", "c1"}, {"type", "set"},
                                   {"params", {{"var", "out"}, {"value", "{{shared}}+{{keep}}"}}}},
                                  {{"id", "c2"}, {"type", "stop"}},
                                  {{"id", "c3"}, {"type", "set"},
                                   {"params", {{"var", "never"}, {"value", 1}}}}})));
  TestRun t;
  t.ctx.base_folder = dir_.string();
  t.ctx.vars = {{"shared", "caller"}, {"keep", "k"}};
  RunResult r = t.run({make_step("r", "run", {{"path", "child.brix"}}), set("after", "a", 1)});
  ASSERT_TRUE(r.is_normal());
  EXPECT_TRUE(t.platform.calls.empty());  // nothing asked in a called script
  // The called script counts its steps from 1 and leaves the caller's count alone, so "after" is
  // #2. Its Stop step ends only that script: run_script_step gives back a normal flow, and the
  // caller goes on.
  EXPECT_EQ(t.trace, (Lines{"step r #1", "step c1 #1", "var out=\"caller+k\"", "done c1 ok",
                            "step c2 #2", "info script stopped by a Stop step", "done c2 ok",
                            "done r ok", "step after #2", "var a=1", "done after ok"}));
  // The caller's variables enter as presets, so "shared" keeps "caller" over the declared value.
  // All variables of the called script are then copied back, "own" among them; "never" is missing
  // because c3 was not reached.
  EXPECT_EQ(t.ctx.vars, (VarStore{{"shared", "caller"}, {"keep", "k"}, {"own", "mine"},
                                  {"out", "caller+k"}, {"a", 1}}));
}

TEST_F(NestedRun, BreakpointsAndStepCountsReachCalledScripts) {
  // The id "x" stands in both scripts; the one breakpoint set holds both.
  write("child.brix", script_json(Value::array(),
                                  Value::array({{{"id", "x"}, {"type", "set"},
                                                 {"params", {{"var", "c"}, {"value", 1}}}}})));
  TestRun t;
  t.ctx.base_folder = dir_.string();
  replace_breakpoints(*t.control, {"x"});
  t.on_event = [&](const RunEvent& e) {
    if (std::holds_alternative<ev::Paused>(e)) resume_run(*t.control);
  };
  ASSERT_TRUE(t.run({set("x", "a", 1), make_step("r", "run", {{"path", "child.brix"}}),
                     set("y", "b", 2)})
                  .is_normal());
  // The called script shares the run's control and sink, so its x holds at the same breakpoint and
  // its events appear between the step and done lines of r.
  EXPECT_EQ(t.trace, (Lines{"paused x", "resumed", "step x #1", "var a=1", "done x ok",
                            "step r #2", "paused x", "resumed", "step x #1", "var c=1",
                            "done x ok", "done r ok", "step y #3", "var b=2", "done y ok"}));
}

TEST_F(NestedRun, FailureNamesTheFileAndKeepsItsVariables) {
  write("bad.brix", script_json(Value::array(),
                                Value::array({{{"id", "b1"}, {"type", "set"},
                                               {"params", {{"var", "got"}, {"value", 1}}}},
                                              {{"id", "b2"}, {"type", "Wait"}}})));
  TestRun t;
  t.ctx.base_folder = dir_.string();
  RunResult r = t.run({make_step("r", "run", {{"path", "bad.brix"}})});
  // The prefix is the file name alone, as for errors met while running; a script that cannot be
  // loaded is reported with its path. The unknown type is thus found only when b2 is reached.
  EXPECT_EQ(failure_text(r), "r: bad.brix: unknown step type \"Wait\"");
  // Variables are copied back before the outcome is looked at, so what b1 set survives the failure
  // of b2.
  EXPECT_EQ(t.ctx.vars.at("got"), 1);
}

TEST_F(NestedRun, EightLevelLimit) {
  // Each level calls the next; the ninth level is refused.
  write("self.brix",
        script_json(Value::array(),
                    Value::array({{{"id", "deeper"}, {"type", "set"},
                                   {"params", {{"var", "depth"}, {"value", "{{depth}}x"}}}},
                                  {{"id", "again"}, {"type", "run"},
                                   {"params", {{"path", "self.brix"}}}}})));
  TestRun t;
  t.ctx.base_folder = dir_.string();
  // Each called script appends one x. The presets carry the value down and the copying back
  // carries it up again, so its length counts the scripts that ran.
  t.ctx.vars["depth"] = "";
  RunResult r = t.run({make_step("top", "run", {{"path", "self.brix"}})});
  std::string want = "scripts call each other more than 8 levels deep";
  // The refusal arises in the script at call depth 7, and each of the seven calls above it puts
  // the file name in front on the way out.
  for (int i = 0; i < 7; ++i) want = "self.brix: " + want;
  EXPECT_EQ(failure_text(r), "top: " + want);
  // The top context plus seven called ones ran their set steps.
  EXPECT_EQ(t.ctx.vars.at("depth"), "xxxxxxx");

  TestRun deep;
  deep.ctx.call_depth = 7;
  deep.ctx.base_folder = dir_.string();
  // The depth is checked before the path is read, so the limit is reported and not the missing
  // file.
  RunResult refused = deep.run({make_step("r", "run", {{"path", "does-not-exist.brix"}})});
  EXPECT_EQ(failure_text(refused), "r: " + std::string("scripts call each other more than 8 levels deep"));
}

}  // namespace
}  // namespace exec_tests
}  // namespace kolvane
