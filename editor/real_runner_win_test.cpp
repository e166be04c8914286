// The back end with the real kolvane-run.exe (built beside the tests): a run
// of the example script gives its progress lines and the runner's outcome.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "editor/commands.h"
#include "editor/runner_jobs.h"
#include "editor/test_host.h"

namespace kolvane::editor {
namespace real_runner_win_tests {
namespace {

// Drives the back end through dispatch with a real child process. It sends the example script to
// "run_script", waits for the answer and then for the events that the test host collects, and
// checks their order and the final outcome. The answer only says that the run has started; the
// result comes later, as the "run-end" event.
TEST(RealRunner, RunsTheExampleScript) {
  set_runner_folder_for_tests("");
  ASSERT_TRUE(find_runner().has_value());
  std::ifstream in(std::string(KOLVANE_SOURCE_DIR) + "/examples/hello.brix", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  Value script = Value::parse(text.str());

  Editor e;
  auto host = std::make_shared<TestHost>();
  e.window = host;
  // The callback fills the promise, and get() below blocks until it has.
  std::promise<Result<Value>> p;
  ASSERT_TRUE(dispatch(e, "run_script",
                       {{"script", script}, {"path", nullptr}, {"startAt", nullptr}, {"breakpoints", Value::array()},
                        {"stepMode", false}, {"lang", "en"}},
                       [&p](Result<Value> r) { p.set_value(std::move(r)); }));
  auto started = p.get_future().get();
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(host->wait_for("run-end"));
  ASSERT_TRUE(host->wait_for("focus", 1));

  // Holds a short form of each progress event: one with kind "step" and id "s1" becomes "step:s1",
  // one without an id is just its kind.
  std::vector<std::string> kinds;
  Value end;
  for (const auto& ev : host->events()) {
    // An event is its name, a space and its JSON, so the first space splits the two.
    auto space = ev.find(' ');
    Value v = Value::parse(ev.substr(space + 1));
    if (ev.rfind("run-end ", 0) == 0) end = v;
    else kinds.push_back(v["kind"].get<std::string>() + (v.contains("id") ? ":" + v["id"].get<std::string>() : ""));
  }
  // Must stop the test here, because front() and back() need at least one entry.
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), "start");
  EXPECT_EQ(kinds.back(), "end");
  auto has = [&](const std::string& k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
  EXPECT_TRUE(has("step:s1") && has("stepDone:s1") && has("step:s2") && has("stepDone:s2"));
  EXPECT_EQ(end["kind"], "outcome");
  EXPECT_EQ(end["ok"], true) << end.dump();
  // Searching the dumped text finds the greeting whatever type the variable has.
  EXPECT_NE(end["vars"]["said"].dump().find("Hello from Kolvane"), std::string::npos) << end.dump();
}

}  // namespace
}  // namespace real_runner_win_tests
}  // namespace kolvane::editor
