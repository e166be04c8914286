/*
 * Runs the shell, file and clipboard handlers against a real temporary folder and a fake
 * clipboard. The fixture makes that folder the context's base folder, so relative paths in the
 * parameters land inside it. A test calls run(), which finds the handler by type name and hands
 * back its result. Events the handler raises pass through the context's callback into one list,
 * which logs() and var_events() filter. The list grows from step to step, so a test must clear it
 * before comparing the events of a later step.
 */
#include "core/steps/shell_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/engine/exec.h"
#include "core/engine/files.h"
#include "core/steps/files_steps.h"
#include "core/os/files.h"
#include "core/testing/test_unused_platform.h"
#include "core/testing/remove_tree.h"

namespace kolvane {
namespace shell_steps_tests {
namespace {

namespace fs = std::filesystem;
constexpr bool kWin = fsys::kWindows;

// Only the clipboard is reached by these steps; it is a plain text here.
class ClipboardPlatform : public UnusedPlatform {
 public:
  std::string clip;
  // While this is set, both clipboard calls fail with its text and the stored clip stays as it
  // was.
  std::optional<std::string> error;

  Result<std::string> clipboard_get() override {
    if (error) return fail(*error);
    return clip;
  }
  Status clipboard_set(const std::string& text) override {
    if (error) return fail(*error);
    clip = text;
    return {};
  }
};

class StepsTest : public ::testing::Test {
 protected:
  StepsTest() : ctx(script, platform, [this](RunEvent e) { events.push_back(std::move(e)); }, control) {
    static std::atomic<int> counter{0};
    // The counter starts at 0 again in each process, so a name can recur from an earlier run; the
    // folder is therefore removed before it is created.
    root = fs::temp_directory_path() /
           ("kv-steps-" + std::to_string(counter++) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    kolvane::testing::remove_tree(root);
    fs::create_directories(root);
    // Copied byte by byte because u8string may return a string of char8_t, which does not convert
    // to std::string.
    auto u8 = root.u8string();
    ctx.base_folder.assign(u8.begin(), u8.end());
  }
  ~StepsTest() override {
    kolvane::testing::remove_tree(root);
  }

  // Runs a step through the dispatcher's table of handlers.
  Result<Flow> run(const std::string& type, Value params) {
    Step s;
    s.id = "s1";
    s.type = type;
    s.params = std::move(params);
    auto& table = step_handlers();
    auto h = table.find(type);
    if (h == table.end()) return fail("no handler for " + type);
    return h->second(ctx, s, Timeout::from_seconds(10));
  }
  // Builds the path with join_path, as the shell step does for its folder, so that expected error
  // texts match exactly.
  std::string at(const std::string& rel) const { return join_path(ctx.base_folder, rel); }
  void put(const std::string& rel, const std::string& bytes) {
    // Binary mode keeps line ends from being translated on Windows.
    std::ofstream(root / rel, std::ios::binary) << bytes;
  }
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (auto* l = std::get_if<ev::Log>(&e)) out.push_back(l->level + " " + l->text);
    return out;
  }
  std::vector<std::string> var_events() const {
    std::vector<std::string> out;
    // dump() writes JSON, so a text keeps its quotes: out="hi", but code=3.
    for (const auto& e : events)
      if (auto* v = std::get_if<ev::Var>(&e)) out.push_back(v->name + "=" + v->value.dump());
    return out;
  }

  ClipboardPlatform platform;
  Script script;
  RunControlPtr control = new_run_control();
  std::vector<RunEvent> events;
  // Must stay declared after the platform, script, control and events, because members are built
  // in declaration order and the context is constructed from them.
  ExecContext ctx;
  fs::path root;
};

TEST_F(StepsTest, ShellRunSetsVariables) {
  auto blank = run("shell.run", {{"command", "  "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "no command given");

  ctx.vars["word"] = "hi";
  // No blank stands before the "&", since the Windows shell would echo it as part of the text.
  std::string echo_fail = kWin ? "echo {{word}}& exit 3" : "echo {{word}}; exit 3";
  auto failed = run("shell.run", {{"command", echo_fail}, {"var", "out"}, {"exitVar", "code"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "command exited with code 3: hi");
  EXPECT_EQ(var_events(), (std::vector<std::string>{"out=\"hi\"", "code=3"}));

  events.clear();
  auto tolerated = run("shell.run", {{"command", echo_fail}, {"exitVar", "code"}, {"failOnError", false}});
  ASSERT_TRUE(tolerated) << tolerated.error();
  EXPECT_EQ(var_events(), std::vector<std::string>{"code=3"});

  events.clear();
  // "no" given as text counts as false. Without waiting there is no exit code to judge, so the
  // step succeeds and sets nothing.
  auto unwaited = run("shell.run", {{"command", echo_fail}, {"var", "out"}, {"wait", "no"}});
  ASSERT_TRUE(unwaited) << unwaited.error();
  EXPECT_TRUE(var_events().empty());
}

TEST_F(StepsTest, ShellRunFolderAndTimeLimit) {
  fs::create_directories(root / "sub");
  auto r = run("shell.run", {{"command", kWin ? "cd" : "pwd"}, {"cwd", " sub "}, {"var", "dir"}});
  ASSERT_TRUE(r) << r.error();
  // Compares the folders themselves, as the shell may print another spelling of the same path, for
  // example with links resolved.
  EXPECT_TRUE(fs::equivalent(fs::path(ctx.vars["dir"].get<std::string>()), root / "sub")) << ctx.vars["dir"].dump();

  auto missing = run("shell.run", {{"command", "echo x"}, {"cwd", "nope"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "working folder " + at("nope") + " does not exist");

  // The step's own limit, not the ordinary step timeout.
  auto slow = run("shell.run", {{"command", kWin ? "ping -n 4 127.0.0.1 >nul" : "sleep 3"},
                                {"timeout", "0,4"}});
  ASSERT_FALSE(slow);
  // "0,4" is read as 0.4 seconds, which the message shows as 0. Had it been unreadable, the 600
  // second default would have let the command finish.
  EXPECT_EQ(slow.error(), "command did not finish within 0 s");
}

TEST_F(StepsTest, FileStepsLogAndStore) {
  put("a.txt", "one");
  put("b.txt", "two");
  ASSERT_TRUE(run("file.copy", {{"from", "*.txt"}, {"to", "out"}}));
  ASSERT_TRUE(run("file.move", {{"from", "out/a.txt"}, {"to", "moved.txt"}}));
  ASSERT_TRUE(run("file.delete", {{"path", "nothing-here"}}));
  // An unset variable is an expansion error, before anything is written.
  EXPECT_FALSE(run("file.write", {{"path", "log/w.txt"}, {"text", "x{{n}}"}, {"append", true}}));
  EXPECT_FALSE(fs::exists(root / "log"));
  ctx.vars["n"] = 1;
  ASSERT_TRUE(run("file.write", {{"path", "log/w.txt"}, {"text", "x{{n}}"}, {"append", true}}));
  ASSERT_TRUE(run("file.write", {{"path", "log/w.txt"}, {"text", "y"}, {"append", true}}));
  ASSERT_TRUE(run("file.read", {{"path", "log/w.txt"}, {"var", "text"}}));
  EXPECT_EQ(ctx.vars["text"], "x1y");
  // Only copy, move and delete write to the log; the read and write steps add nothing.
  EXPECT_EQ(logs(), (std::vector<std::string>{"info 2 file(s)", "info 1 file(s)",
                                              "info 0 item(s) deleted"}));
  EXPECT_TRUE(fs::exists(root / "moved.txt"));
  EXPECT_FALSE(fs::exists(root / "out" / "a.txt"));

  // The move left only b.txt in "out", so this match also shows that letter case is ignored.
  ASSERT_TRUE(run("file.exists", {{"path", "out/*.TXT"}, {"var", "found"}}));
  EXPECT_EQ(ctx.vars["found"], true);
  auto no_var = run("file.exists", {{"path", "out"}});
  ASSERT_FALSE(no_var);
  EXPECT_EQ(no_var.error(), "no variable to store the result in");

  auto empty = run("file.read", {{"path", " "}, {"var", "t"}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "\"path\" is empty");
}

TEST_F(StepsTest, ClipboardSteps) {
  ctx.vars["who"] = "you";
  ASSERT_TRUE(run("clipboard.set", {{"text", "hello {{who}}"}}));
  ASSERT_TRUE(run("clipboard.get", {{"var", "clip"}}));
  EXPECT_EQ(ctx.vars["clip"], "hello you");

  platform.error = "clipboard busy";
  auto r = run("clipboard.get", {{"var", "clip"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "clipboard busy");
  // The clipboard is read before the result is stored, so the error must be cleared for the
  // missing variable to be what fails.
  platform.error.reset();
  auto no_var = run("clipboard.get", Value::object());
  ASSERT_FALSE(no_var);
  EXPECT_EQ(no_var.error(), "no variable to store the result in");
}

}  // namespace
}  // namespace shell_steps_tests
}  // namespace kolvane
