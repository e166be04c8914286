#include "core/engine/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/engine/files.h"
#include "core/os/files.h"
#include "core/os/process.h"
#include "core/engine/shell_text.h"
#include "core/unicode.h"
#include "core/testing/remove_tree.h"

namespace kolvane {
namespace shell_tests {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr bool kWin = fsys::kWindows;

TEST(ShellText, CommandLines) {
  EXPECT_EQ(shell_command_line("cmd", "echo \"a b\" & dir"),
            "\"cmd.exe\" /D /S /C \"chcp 65001>nul & echo \"a b\" & dir\"");
  // Only the exact text selects PowerShell.
  EXPECT_EQ(shell_command_line("PowerShell", "x").rfind("\"cmd.exe\"", 0), 0u);
  EXPECT_EQ(shell_command_line("powershell", "Write-Output \"hi\""),
            "\"powershell.exe\" -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "
            "\"[Console]::OutputEncoding=[Text.Encoding]::UTF8; "
            "$OutputEncoding=[Text.Encoding]::UTF8; Write-Output \\\"hi\\\"\"");
}

TEST(ShellText, OutputJoinDecodeAndTrim) {
  EXPECT_EQ(join_shell_output("out", "err"), "out\nerr");
  EXPECT_EQ(join_shell_output("out\n", "err"), "out\nerr");
  EXPECT_EQ(join_shell_output("", "err"), "err");
  EXPECT_EQ(join_shell_output("out", ""), "out");

  auto latin1 = [](std::string_view b) -> std::optional<std::string> {
    std::string s;
    for (unsigned char c : b) {
      if (c == 0xFF) return std::nullopt;
      if (c < 0x80) s += static_cast<char>(c);
      else s += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return s;
  };
  struct Case {
    std::string bytes, text;
  };
  for (const Case& c : std::vector<Case>{
           {"  lead\r\nx\r\n\r\n  \t\n", "  lead\nx"},
           {"caf\xC3\xA9\n", "caf\xC3\xA9"},             // valid UTF-8 unchanged
           {"ok\r\ncaf\xE9\r\n", "ok\ncaf\xC3\xA9"},      // a line in the other code page
           {"bad \xFF\n", "bad \xEF\xBF\xBD"},            // refused there too: U+FFFD
           {"lone\rcr\n\xC2\xA0\xE3\x80\x80", "lone\rcr"},  // Unicode blanks trimmed
       }) {
    EXPECT_EQ(decode_shell_output(c.bytes, +latin1), c.text) << c.bytes;
  }
}

TEST(ShellText, ExitCodeErrors) {
  struct Case {
    std::int32_t code;
    std::string output, message;
  };
  for (const Case& c : std::vector<Case>{
           {2, "a\nb\nc\nd", "command exited with code 2: b | c | d"},
           {2, "", "command exited with code 2"},
           {1, "one", "command exited with code 1: one"},
           {1, "a\n\nb", "command exited with code 1: a |  | b"},
           {-1073741819, "x\r\ny\r\n", "command exited with code -1073741819: x | y"},
       }) {
    EXPECT_EQ(exit_code_error(c.code, c.output), c.message) << c.output;
  }
}

TEST(ShellText, LossyUtf8AndNewlines) {
  EXPECT_EQ(utf8_lossy("a\xE0\x80z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");  // one truncated sequence
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(normalize_newlines("a\r\nb\rc\n\r\n"), "a\nb\rc\n\n");
  EXPECT_EQ(trim_trailing_white_space(" x \xE2\x80\xA8\n"), " x");
}

// Commands for the platform's shell: cmd.exe on Windows, /bin/sh natively.
// The waits that the tests tell apart are far from each other, so that a busy
// machine cannot blur them: a command of 30 s against a bound of 15 s.
struct Cmds {
  const char* sleep30;
};
const Cmds kCmds = kWin ? Cmds{"ping -n 31 127.0.0.1 >nul"} : Cmds{"sleep 30"};
constexpr auto kFarShort = std::chrono::seconds(15);

class ShellRun : public ::testing::Test {
 protected:
  ShellResult run(std::string_view command, const std::string& cwd = "", bool wait = true,
                  double limit = 20) {
    return run_shell("cmd", command, cwd, false, wait, Timeout::from_seconds(limit), stop_);
  }
  std::atomic<bool> stop_{false};
};

TEST_F(ShellRun, OutputAndExitCode) {
  struct Case {
    std::string command;
    std::int32_t code;
    std::string text;
  };
  std::vector<Case> cases = {
      {"echo a& echo b& echo c& echo d& exit 2", 2, "a\nb\nc\nd"},
      {"echo  caf\xC3\xA9 ", 0, " caf\xC3\xA9"},
  };
  if (kWin) {
    cases.push_back({"echo out& echo err 1>&2", 0, "out\nerr"});
    cases.push_back({"exit -1073741819", -1073741819, ""});
  } else {
    cases[0].command = "printf 'a\\nb\\nc\\nd\\n'; exit 2";
    cases[1].command = "echo ' caf\xC3\xA9 '";
    cases.push_back({"printf out; printf err >&2", 0, "out\nerr"});
  }
  for (const Case& c : cases) {
    auto r = run(c.command);
    ASSERT_TRUE(r) << c.command << ": " << r.error();
    ASSERT_TRUE(r->has_value()) << c.command;
    EXPECT_EQ((*r)->code, c.code) << c.command;
    EXPECT_EQ((*r)->text, c.text) << c.command;
  }
}

TEST_F(ShellRun, WorkingFolder) {
  fs::path dir = fs::temp_directory_path() / "kv-shell-cwd";
  fs::create_directories(dir);
  auto u8 = dir.u8string();
  std::string d(u8.begin(), u8.end());
  auto r = run(kWin ? "cd" : "pwd", d);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fs::equivalent(fs::path((*r)->text), dir), true) << (*r)->text;

  std::string missing = join_path(d, "missing");
  auto bad = run("echo x", missing);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "working folder " + missing + " does not exist");
  kolvane::testing::remove_tree(dir);
}

TEST_F(ShellRun, TimeLimitAndStop) {
  auto t0 = Clock::now();
  auto r = run(kCmds.sleep30, "", true, 0.4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "command did not finish within 0 s");
  EXPECT_LT(Clock::now() - t0, kFarShort);

  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop_ = true;
  });
  t0 = Clock::now();
  auto s = run(kCmds.sleep30, "", true, 60);
  stopper.join();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "stopped");
  EXPECT_LT(Clock::now() - t0, kFarShort);
}

// A wait that a busy machine keeps from running after it saw the command
// still running, until past the limit, finds on its next look that the
// command ended meanwhile: it finished, and is no time-out.
TEST_F(ShellRun, EndSeenLateIsWithinTheLimit) {
  g_test_shell_look_pause_ms = kWin ? 6000 : 3000;
  // The first look comes right after the start, while the command runs (the
  // Command Processor first starts chcp).
  auto r = run(kWin ? "exit 3" : "sleep 0.3; exit 3", "", true, 1);
  g_test_shell_look_pause_ms = 0;
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->code, 3);
}

TEST_F(ShellRun, TimeOutEndsWhatTheCommandStarted) {
  fs::path mark = fs::temp_directory_path() / "kv-shell-late.txt";
  fs::remove(mark);
  auto u8 = mark.u8string();
  std::string m(u8.begin(), u8.end());
  // A second shell that writes the mark once the first has given up.
  std::string cmd = kWin ? "cmd /c \"ping -n 3 127.0.0.1 >nul & echo late> " + m + "\""
                         : "sh -c 'sleep 2; echo late > " + m + "' ; true";
  auto r = run(cmd, "", true, 0.5);
  ASSERT_FALSE(r);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(fs::exists(mark));
  fs::remove(mark);
}

// A process the command leaves running may hold the output pipe open; the
// step still ends soon after the command itself, with its output.
TEST_F(ShellRun, BackgroundProcessDoesNotHoldTheStep) {
  auto t0 = Clock::now();
  auto r = run(kWin ? "start \"\" /b ping -n 31 127.0.0.1 >nul & echo done" : "sleep 30 & echo done", "",
               true, 60);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)->text, "done");
  EXPECT_LT(Clock::now() - t0, kFarShort);
}

// A reader that a busy machine keeps from its pipe until after the command
// has ended still takes all that the command wrote, also while a process the
// command left running holds the pipe open.
TEST_F(ShellRun, OutputReadLateIsKept) {
  proc::g_test_read_delay_ms = 3000;
  auto r = run(kWin ? "start \"\" /b ping -n 21 127.0.0.1 >nul & echo done" : "sleep 20 & echo done");
  proc::g_test_read_delay_ms = 0;
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)->text, "done");
}

TEST_F(ShellRun, NotWaitedReturnsAtOnce) {
  auto t0 = Clock::now();
  auto r = run(kCmds.sleep30, "", false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->has_value());
  EXPECT_LT(Clock::now() - t0, kFarShort);
}

}  // namespace
}  // namespace shell_tests
}  // namespace kolvane
