/*
 * Drives the editor's commands through dispatch and compares their answers and error texts. The
 * fixture points the runner lookup at a folder made up for the tests, so commands that need the
 * runner stop with kRunnerMissing and no child is started. Each test builds its own Editor around
 * a TestHost, which records the window calls made on it. A helper turns the answer callback into a
 * return value, so commands that answer at once and those that answer from a task are checked
 * alike.
 */
#include "editor/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "core/os/env.h"
#include "editor/runner_jobs.h"
#include "editor/test_host.h"
#include "core/testing/remove_tree.h"

namespace kolvane::editor {
namespace commands_tests {
namespace {

using Strings = std::vector<std::string>;

struct Call {
  // When this is false, `answer` keeps its default null value and means nothing.
  bool handled;
  Result<Value> answer = Value();
};

Call call(const Editor& e, std::string_view name, const Value& args) {
  std::promise<Result<Value>> p;
  auto f = p.get_future();
  bool handled = dispatch(e, name, args, [&p](Result<Value> r) { p.set_value(std::move(r)); });
  // An unhandled name never gets an answer, so waiting on the future here would block forever.
  if (!handled) return {false};
  // Blocks until the callback has run, on whichever thread that happens.
  return {true, f.get()};
}

Editor editor_with(Strings arguments = {}) {
  Editor e;
  e.window = std::make_shared<TestHost>();
  e.arguments = std::move(arguments);
  return e;
}

class Commands : public ::testing::Test {
 protected:
  // Set before each test, since the tests expect kRunnerMissing from run_script, record_start and
  // the picks.
  void SetUp() override { set_runner_folder_for_tests(system_temp_dir() + "/kolvane-no-runner-here"); }
  void TearDown() override { set_runner_folder_for_tests(""); }
};

const char* kScript = R"({"format":"kolvane","version":1,"name":"t","steps":[{"type":"wait","params":{}}]})";

TEST_F(Commands, OnlyTheFifteenNamesAreHandled) {
  Editor e = editor_with();
  for (const char* name : {"Open_Script", "RUN_SCRIPT", "runScript", "", "quit"})
    EXPECT_FALSE(call(e, name, Value::object()).handled) << name;
  // Commands that need arguments answer an empty object with an error, which still counts as
  // handled; only the match of the name is tested here.
  for (const char* name : kCommandNames) {
    EXPECT_TRUE(call(e, name, Value::object()).handled) << name;
  }
}

// Each case spoils one argument, by leaving it out or giving it the wrong kind, and expects the
// error to name that key. An array is checked element by element: the number in ["s1", 2] is
// refused under "breakpoints". The case with "path" set to 3 also lacks "lang", yet "path" is
// reported, so the order in which arguments are read is part of what is tested.
TEST_F(Commands, ArgumentErrorsNameKeyAndCommand) {
  Editor e = editor_with();
  Value script = Value::parse(kScript);
  struct Case {
    const char* name;
    Value args;
    std::string key;
  } cases[] = {
      {"open_url", Value::object(), "url"},
      {"open_url", {{"url", 5}}, "url"},
      {"open_script", {{"path", nullptr}}, "path"},
      {"save_script", {{"path", "a.brix"}}, "script"},
      {"export_exe", {{"script", script}}, "path"},
      {"run_script", {{"script", script}, {"stepMode", false}, {"lang", "en"}}, "breakpoints"},
      {"run_script", {{"script", script}, {"breakpoints", Value::array()}, {"lang", "en"}}, "stepMode"},
      {"run_script", {{"script", script}, {"breakpoints", {"s1", 2}}, {"stepMode", false}, {"lang", "en"}},
       "breakpoints"},
      {"run_script", {{"script", script}, {"path", 3}, {"breakpoints", Value::array()}, {"stepMode", false}},
       "path"},
      {"run_script", {{"breakpoints", Value::array()}, {"stepMode", false}, {"lang", "en"}}, "script"},
      {"run_control", {{"action", true}}, "action"},
      {"set_breakpoints", {{"ids", "s1"}}, "ids"},
      {"record_start", Value::object(), "lang"},
      {"test_target", Value::object(), "target"},
  };
  for (const auto& c : cases) {
    auto r = call(e, c.name, c.args);
    ASSERT_TRUE(r.handled);
    ASSERT_FALSE(r.answer.ok()) << c.name << " " << c.args.dump();
    // rfind with position 0 matches at the start only, so the text after this prefix is free to
    // vary.
    EXPECT_EQ(r.answer.error().rfind(std::string("invalid args `") + c.key + "` for command `" + c.name + "`", 0),
              0u)
        << r.answer.error();
  }
  // the first argument in order is the one reported
  auto r = call(e, "run_script", Value::object());
  // All the required keys are missing here, and "script" is the one read first.
  EXPECT_NE(r.answer.error().find("`script`"), std::string::npos) << r.answer.error();
}

TEST_F(Commands, RunScriptWithoutOptionalKeysGetsAsFarAsTheRunner) {
  Editor e = editor_with();
  Value args = {{"script", Value::parse(kScript)}, {"breakpoints", Value::array()}, {"stepMode", false},
                {"lang", "en"}};
  // Reaching the missing runner shows that the arguments and the script were accepted without
  // "path" and "startAt".
  EXPECT_EQ(call(e, "run_script", args).answer.error(), kRunnerMissing);
  // An explicit null must count the same as an absent key.
  args["path"] = nullptr;
  args["startAt"] = nullptr;
  EXPECT_EQ(call(e, "run_script", args).answer.error(), kRunnerMissing);
  // The runner is still missing, yet the script's error is the one expected: the script has to be
  // checked before the runner is looked up.
  args["script"] = {{"settings", {{"retries", -1}}}};
  EXPECT_EQ(call(e, "run_script", args).answer.error(),
            "invalid script: invalid value: integer `-1`, expected u32");
  // None of the refused runs may leave an input pipe in the runner slot.
  EXPECT_EQ(e.state->runner.pipe, nullptr);
}

TEST_F(Commands, RunControlAndSlots) {
  Editor e = editor_with();
  // Action names are matched with their case, and an unknown one is refused before the check for a
  // running job.
  EXPECT_EQ(call(e, "run_control", {{"action", "Pause"}}).answer.error(), "unknown action Pause");
  EXPECT_EQ(call(e, "run_control", {{"action", "pause"}}).answer.error(), "nothing is running");
  // With no job in the slots, setting breakpoints and stopping a recording still succeed, with
  // null as the answer.
  EXPECT_EQ(call(e, "set_breakpoints", {{"ids", Value::array()}}).answer->dump(), "null");
  EXPECT_EQ(call(e, "record_stop", Value::object()).answer->dump(), "null");
  EXPECT_EQ(call(e, "record_start", {{"lang", "en"}}).answer.error(), kRunnerMissing);
}

// The expected answers are JSON text, so a path's single backslash appears doubled. A lone "-" is
// skipped like an option, which makes "x" the answer for {"-", "x"}, while an empty argument is
// taken as it is.
TEST_F(Commands, StartupPathAndCatalog) {
  struct Case {
    Strings args;
    std::string answer;
  } cases[] = {
      {{"--verbose", "C:\\scripts\\a.brix"}, "\"C:\\\\scripts\\\\a.brix\""},
      {{"-x"}, "null"},
      {{""}, "\"\""},
      {{}, "null"},
      {{"-", "x"}, "\"x\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(editor_with(c.args), "startup_path", nullptr).answer->dump(), c.answer);
  auto types = call(editor_with(), "step_types", nullptr).answer;
  ASSERT_TRUE(types->is_array());
  // Pins the size of the catalog: adding or removing a step type means changing this number too.
  EXPECT_EQ(types->size(), 42u);
}

TEST_F(Commands, OpenUrlTakesOnlySecureLinks) {
  for (const char* url : {"HTTPS://example.com", "http://example.com", "https:/x", ""})
    EXPECT_EQ(open_url(url).error(), "only https links can be opened") << url;
  // "https://" alone goes on to the link opener (natively there is none)
  auto r = open_url("https://");
  // Opening may succeed or fail depending on the system; only the refusal of the link itself is
  // ruled out.
  if (!r) {
    EXPECT_NE(r.error(), "only https links can be opened");
  }
}

TEST_F(Commands, RunnerAvailableLooksNextToTheEditor) {
  Editor e = editor_with();
  EXPECT_EQ(call(e, "runner_available", nullptr).answer->dump(), "false");
  // The process id keeps test processes running at the same time out of each other's folder.
  std::string dir = system_temp_dir() + "/kolvane-runner-avail-" + std::to_string(proc::current_process_id());
  std::string file = dir + "/kolvane-run-x86_64-pc-windows-gnu.exe";
  std::filesystem::create_directories(dir);
  // An empty file is enough, as the command only has to find it under this name.
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  set_runner_folder_for_tests(dir);
  // The same Editor now answers true, so the lookup must not be remembered from the first call.
  EXPECT_EQ(call(e, "runner_available", nullptr).answer->dump(), "true");
  kolvane::testing::remove_tree(dir);
}

TEST_F(Commands, PicksAnswerFromATask) {
  Editor e = editor_with();
  // Shares the host with the Editor, so the calls made by the tasks can be read here.
  auto host = std::static_pointer_cast<TestHost>(e.window);
  EXPECT_EQ(call(e, "pick_window", nullptr).answer.error(), kRunnerMissing);
  EXPECT_EQ(call(e, "test_target", {{"target", {{"window", {{"title", "x"}}}}}}).answer.error(), kRunnerMissing);
  // Two rounds of the same four calls, one for each command: the window is hidden, then brought
  // back even though the runner could not be started.
  EXPECT_EQ(host->calls(), (Strings{"minimize", "unminimize", "show", "focus", "minimize", "unminimize", "show",
                                    "focus"}));
}

}  // namespace
}  // namespace commands_tests
}  // namespace kolvane::editor
