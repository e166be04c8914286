// The runner jobs with real child processes: a stand-in runner in a folder
// of its own prints scripted lines, logs its arguments and input, and ends
// with a scripted exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/os/env.h"
#include "editor/commands.h"
#include "editor/runner_jobs.h"
#include "editor/test_host.h"
#include "core/testing/remove_tree.h"

namespace kolvane::editor {
namespace runner_jobs_process_tests {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Strings lines_of(const std::string& text) {
  Strings out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// The stand-in's behaviour, from files beside it: out.txt is printed first;
// with "--events" or "--record" it then logs input lines to input.log until
// "stop" or the end of its input; after.txt is printed last; the exit code
// is in code. Its arguments go to args.log, a run's script file to
// script.copy and a test's target file to target.copy.
class FakeRunner {
 public:
  // The process id and a count that grows with each instance give every FakeRunner a folder of its
  // own, so files from an earlier test cannot leak into the next.
  FakeRunner() {
    static int n = 0;
    dir_ = fs::path(system_temp_dir()) / ("kolvane-fake-" + std::to_string(proc::current_process_id()) + "-" +
                                      std::to_string(++n));
    fs::create_directories(dir_);
#ifdef _WIN32
    fs::copy_file(fs::path(proc::own_exe_path()).parent_path() / "fake-runner.exe", dir_ / "kolvane-run.exe");
#else
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is made executable and started. It has the ".exe" name because find_runner looks
    // for nothing else; the "#!" line is what makes it run.
    std::ofstream(dir_ / "kolvane-run.exe") << R"(#!/bin/sh
d=$(dirname "$0")
printf '%s\n' "$@" > "$d/args.log"
[ "$1" = --events ] && cp "$2" "$d/script.copy"
[ "$1" = --flash ] && cp "$2" "$d/target.copy"
[ -f "$d/out.txt" ] && cat "$d/out.txt"
if [ "$1" = --events ] || [ "$1" = --record ]; then
  while IFS= read -r line; do
    printf '%s\n' "$line" >> "$d/input.log"
    [ "$line" = stop ] && break
  done
fi
[ -f "$d/after.txt" ] && cat "$d/after.txt"
exit $(cat "$d/code" 2>/dev/null || echo 0)
)";
    fs::permissions(dir_ / "kolvane-run.exe", fs::perms::owner_all);
#endif
    set_runner_folder_for_tests(dir_.string());
  }
  ~FakeRunner() {
    // Back to the default before the folder goes, so that no later job looks in a folder that is
    // gone.
    set_runner_folder_for_tests("");
    kolvane::testing::remove_tree(dir_);
  }
  // Binary mode keeps the line ends as written. An existing file is replaced, which lets a test
  // change the script between two jobs.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const { return slurp(dir_ / name); }
  // Waits until the file holds this text (the stand-in writes it a line at a time).
  bool wait_file(const std::string& name, const std::string& text) const {
    for (int i = 0; i < 600; ++i) {
      if (read(name) == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Turns the callback of dispatch into a plain return value. It blocks until the answer comes, and
// `p` stays alive that long, as the callback holds a reference to it.
Result<Value> call(const Editor& e, std::string_view name, const Value& args) {
  std::promise<Result<Value>> p;
  auto f = p.get_future();
  EXPECT_TRUE(dispatch(e, name, args, [&p](Result<Value> r) { p.set_value(std::move(r)); }));
  return f.get();
}

Editor make_editor() {
  Editor e;
  e.window = std::make_shared<TestHost>();
  return e;
}

// The cast holds for editors from make_editor, which always have a TestHost as their window.
TestHost& host_of(const Editor& e) { return static_cast<TestHost&>(*e.window); }

// Looks every 100 ms, up to 600 times, so it gives up after about a minute. The lock is released
// before each sleep, or the pump could never empty the slot.
bool wait_empty(Slot& slot) {
  for (int i = 0; i < 600; ++i) {
    {
      std::lock_guard<std::mutex> hold(slot.lock);
      if (!slot.pipe) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The second step has an empty id on purpose: the run test expects "s2" in the copy that the
// runner gets.
const char* kScript = R"({"name":"t","steps":[{"id":"a1","type":"wait"},{"id":"","type":"wait"}]})";

// Follows one run from start to end, with each control line on the way, and then a second run in
// the same editor.
TEST(RunnerJobs, RunWithArgumentsEventsAndControlLines) {
  FakeRunner fake;
  const std::string outcome =
      "{\"kind\":\"outcome\",\"ok\":true,\"stopped\":false,\"error\":null,\"failedStep\":null,\"vars\":{}}";
  // "noise" is not JSON and must not show up among the events checked below.
  fake.write("out.txt", "{\"kind\":\"start\"}\nnoise\n{\"kind\":\"step\",\"id\":\"a1\"}\n");
  // what the runner prints once it has read "stop": its outcome, then a line that no run may get
  fake.write("after.txt", outcome + "\n{\"kind\":\"log\",\"text\":\"late\"}\n");
  Editor e = make_editor();
  // Read before the run, since the script copy takes this number into its name.
  std::uint32_t counter = peek_temp_counter();
  Value args = {{"script", Value::parse(kScript)}, {"path", (fake.dir() / "a.brix").string()},
                {"startAt", "a1"}, {"breakpoints", {"a1", "s2"}}, {"stepMode", true}, {"lang", "vi"}};
  auto r = call(e, "run_script", args);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(host_of(e).wait_for(R"(run-event {"kind":"step")"));

  EXPECT_EQ(call(e, "run_script", args).error(), "a script is already running");
  EXPECT_TRUE(call(e, "run_control", {{"action", "pause"}}));
  EXPECT_TRUE(call(e, "set_breakpoints", {{"ids", {"x", "y"}}}));
  // An empty list has to reach the runner as well, as "bp " with nothing after it; without that
  // line the old breakpoints would stay.
  EXPECT_TRUE(call(e, "set_breakpoints", {{"ids", Value::array()}}));
  EXPECT_TRUE(call(e, "run_control", {{"action", "stop"}}));
  ASSERT_TRUE(host_of(e).wait_for("run-end"));
  // Can be read without waiting: the outcome behind "run-end" is printed only after "stop" was
  // read and logged.
  EXPECT_EQ(fake.read("input.log"), "pause\nbp x,y\nbp \nstop\n");
  // the slot is free by the time the page hears of the end, though the runner may linger
  {
    std::lock_guard<std::mutex> hold(e.state->runner.lock);
    EXPECT_EQ(e.state->runner.pipe, nullptr);
  }
  EXPECT_EQ(call(e, "run_control", {{"action", "stop"}}).error(), "nothing is running");

  Strings got = lines_of(fake.read("args.log"));
  // Checked first because got[1] is used next. The twelve are "--events" and the copy, "--yes",
  // four options with their values, and "--step-mode".
  ASSERT_EQ(got.size(), 12u);
  std::string copy = got[1];
  EXPECT_NE(copy.find(temp_file_name(proc::current_process_id(), counter, "brix")), std::string::npos) << copy;
  EXPECT_EQ(got, (Strings{"--events", copy, "--yes", "--lang", "vi", "--base", fake.dir().string(), "--start-at",
                          "a1", "--breakpoints", "a1,s2", "--step-mode"}));
  EXPECT_NE(fake.read("script.copy").find("\"id\": \"s2\""), std::string::npos);
  // The copy may go a little after "run-end", so its removal is waited for, up to a minute.
  for (int i = 0; i < 600 && fs::exists(copy); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(copy)) << "the run's script copy stays";
  // Shows the order too: the window is back before "run-end", and the outcome line appears only
  // there, not as a "run-event". The late log line is missing, as it should be.
  EXPECT_EQ(host_of(e).calls(),
            (Strings{"minimize", R"(run-event {"kind":"start"})", R"(run-event {"kind":"step","id":"a1"})",
                     "unminimize", "show", "focus", "run-end " + outcome}));

  // a run right after the end starts, and it alone reaches the page
  fake.write("out.txt", "{\"kind\":\"start\",\"second\":true}\n");
  fake.write("after.txt", outcome + "\n");
  r = call(e, "run_script", args);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(host_of(e).wait_for(R"(run-event {"kind":"start","second":true})"));
  EXPECT_TRUE(call(e, "run_control", {{"action", "stop"}}));
  // The second argument asks for the second "run-end", because the first run's is still in the
  // list.
  ASSERT_TRUE(host_of(e).wait_for("run-end", 2));
  ASSERT_TRUE(wait_empty(e.state->runner));
  Strings events = host_of(e).events();
  // The first run left three events: start, step and "run-end". What follows must belong to the
  // second run alone.
  EXPECT_EQ(Strings(events.begin() + 3, events.end()),
            (Strings{R"(run-event {"kind":"start","second":true})", "run-end " + outcome}));
}

TEST(RunnerJobs, RunnerThatStopsWithoutAnOutcome) {
  FakeRunner fake;
  fake.write("out.txt", "{\"kind\":\"start\"}\n");
  fake.write("code", "7");
  Editor e = make_editor();
  auto started = call(e, "run_script",
                      {{"script", Value::parse(kScript)}, {"breakpoints", Value::array()}, {"stepMode", false},
                       {"lang", "en"}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(call(e, "run_control", {{"action", "stop"}}));
  ASSERT_TRUE(host_of(e).wait_for("focus"));
  // Without a path, a start step, breakpoints or step mode only "--events", the copy, "--yes",
  // "--lang" and "en" are left.
  EXPECT_EQ(lines_of(fake.read("args.log")).size(), 5u);
  // The raw string needs the delimiter "j" because the message holds a closing bracket followed by
  // a quote, which would end a plain one.
  EXPECT_EQ(host_of(e).events(),
            (Strings{R"(run-event {"kind":"start"})",
                     R"j(run-end {"ok":false,"stopped":false,"error":"the runner stopped unexpectedly (exit code 7)","failedStep":null,"vars":{}})j"}));
}

// A recording from start to end: the refused second start, the forwarded step, the stop line and
// the count.
TEST(RunnerJobs, RecordingStepsStopAndCount) {
  FakeRunner fake;
  fake.write("out.txt", "{\"kind\":\"recordStep\",\"step\":{\"id\":\"\",\"type\":\"ui.click\",\"params\":{}}}\n");
  fake.write("after.txt", "{\"kind\":\"recordEnd\",\"count\":1}\n");
  Editor e = make_editor();
  auto started = call(e, "record_start", {{"lang", "ja"}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(call(e, "record_start", {{"lang", "ja"}}).error(), "already recording");
  ASSERT_TRUE(host_of(e).wait_for("record-step"));
  EXPECT_TRUE(call(e, "record_stop", nullptr));
  ASSERT_TRUE(host_of(e).wait_for("record-end"));
  EXPECT_EQ(fake.read("input.log"), "stop\n");
  EXPECT_EQ(lines_of(fake.read("args.log")), (Strings{"--record", "--lang", "ja"}));
  // The 1 after "record-end" is the count from after.txt, and the step is passed on without its
  // surrounding line object.
  EXPECT_EQ(host_of(e).calls(),
            (Strings{"minimize", R"(record-step {"id":"","type":"ui.click","params":{}})", "unminimize", "show",
                     "focus", "record-end 1"}));
  EXPECT_TRUE(wait_empty(e.state->recorder));
}

// Jobs started at the same moment: no child may inherit another job's
// pipe ends, or a pick would wait for the lingering run or recording that
// holds its output open.
TEST(RunnerJobs, JobsStartedAtOnceKeepTheirPipesApart) {
  // Every job prints the same line; for a pick the value of "target" is the answer, here 1.
  FakeRunner fake;
  fake.write("out.txt", "{\"target\":1}\n");
  Editor e = make_editor();
  std::vector<std::future<Result<Value>>> picks;
  // call() blocks until its answer is there, so each job needs a thread of its own for the starts
  // to overlap.
  auto record = std::async(std::launch::async, [&] { return call(e, "record_start", {{"lang", "en"}}); });
  auto run = std::async(std::launch::async, [&] {
    return call(e, "run_script", {{"script", Value::parse(kScript)}, {"breakpoints", Value::array()},
                                  {"stepMode", false}, {"lang", "en"}});
  });
  for (int i = 0; i < 6; ++i)
    picks.push_back(std::async(std::launch::async, [&] { return call(e, "pick_element", nullptr); }));
  for (auto& p : picks) {
    // The time limit is the real check. If the run or the recording had inherited a pick's write
    // end, the pick's output would stay open after its own child had ended.
    ASSERT_EQ(p.wait_for(std::chrono::seconds(90)), std::future_status::ready) << "a pick never saw its end";
    auto answer = p.get();
    EXPECT_TRUE(answer) << answer.error();
    if (answer) {
      EXPECT_EQ(answer->dump(), "1");
    }
  }
  auto recording = record.get();
  EXPECT_TRUE(recording) << recording.error();
  auto running = run.get();
  EXPECT_TRUE(running) << running.error();
  // the recording ends while the run, started beside it, goes on
  EXPECT_TRUE(call(e, "record_stop", nullptr));
  // The same check for the recorder, made while the run is still alive: its output must end
  // although the run has not been stopped.
  EXPECT_TRUE(host_of(e).wait_for("record-end", 1, std::chrono::seconds(30)))
      << "the run holds the recorder's output open";
  EXPECT_TRUE(call(e, "run_control", {{"action", "stop"}}));
  EXPECT_TRUE(host_of(e).wait_for("run-end"));
  EXPECT_TRUE(wait_empty(e.state->runner));
  EXPECT_TRUE(wait_empty(e.state->recorder));
  // Each job brings the window back once: six picks, the recording and the run make eight.
  EXPECT_TRUE(host_of(e).wait_for("focus", 8));
}

TEST(RunnerJobs, PicksAndTestsAreOneShots) {
  FakeRunner fake;
  Editor e = make_editor();
  // The empty line and the one that is not JSON are passed over, the first JSON line answers and
  // the second target is ignored.
  fake.write("out.txt", "\nnot json\n{\"target\":{\"window\":{\"title\":\"A\"}}}\n{\"target\":2}\n");
  auto picked = call(e, "pick_element", nullptr);
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(picked->dump(), R"({"window":{"title":"A"}})");
  EXPECT_EQ(lines_of(fake.read("args.log")), Strings{"--pick"});

  // Null is an answer like any other and must not be taken for a missing one.
  fake.write("out.txt", "{\"window\":null}\n");
  EXPECT_EQ(call(e, "pick_window", nullptr)->dump(), "null");
  EXPECT_EQ(lines_of(fake.read("args.log")), Strings{"--pick-window"});

  fake.write("out.txt", "{\"error\":\"no element there\"}\n");
  // This file stays for the rest of the test, so the target tests below succeed although the
  // runner ends with 1: its line decides, not its exit code.
  fake.write("code", "1");
  EXPECT_EQ(call(e, "pick_element", nullptr).error(), "no element there");

  // Only the boolean true counts as found; the text "yes" and the number 1 both give false.
  struct Case {
    const char* out;
    const char* answer;
  } cases[] = {{"{\"found\":true}\n", "true"}, {"{\"found\":\"yes\"}\n", "false"}, {"{\"found\":1}\n", "false"}};
  for (const auto& c : cases) {
    fake.write("out.txt", c.out);
    auto t = call(e, "test_target", {{"target", {{"window", {{"title", "B"}}}, {"path", Value::array()}}}});
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->dump(), c.answer);
    Strings a = lines_of(fake.read("args.log"));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], "--flash");
    EXPECT_EQ(fake.read("target.copy"), R"({"window":{"title":"B"},"path":[]})");
    // Checked without waiting: the file has to be gone by the time the answer is given.
    EXPECT_FALSE(fs::exists(a[1])) << "the test's target file stays";
  }
  // A runner that prints nothing gives the fixed error text, not an empty answer.
  fake.write("out.txt", "");
  EXPECT_EQ(call(e, "pick_window", nullptr).error(), "the runner gave no answer");
  // every job hid the window first and restored it after
  Strings calls = host_of(e).calls();
  // Seven jobs ran, so 28 calls are expected. A total that four does not divide would make the
  // last slice below reach past the end.
  ASSERT_EQ(calls.size() % 4, 0u);
  for (std::size_t i = 0; i < calls.size(); i += 4)
    EXPECT_EQ(Strings(calls.begin() + i, calls.begin() + i + 4),
              (Strings{"minimize", "unminimize", "show", "focus"}));
}

}  // namespace
}  // namespace runner_jobs_process_tests
}  // namespace kolvane::editor
