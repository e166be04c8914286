#include "core/os/process.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace {

TEST(WindowsCommandLine, QuotingFollowsWindowsRules) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  for (const Case& c : {Case{"plain", "plain"}, Case{"", "\"\""}, Case{"a b", "\"a b\""},
                        Case{"tab\there", "\"tab\there\""}, Case{"say \"hi\"", "\"say \\\"hi\\\"\""},
                        Case{"x\\\"y", "x\\\\\\\"y"}, Case{"dir\\", "dir\\"},
                        Case{"my dir\\", "\"my dir\\\\\""}, Case{"a\\b c", "\"a\\b c\""}}) {
    EXPECT_EQ(quote_windows_arg(c.arg), c.quoted) << c.arg;
  }
}

TEST(WindowsCommandLine, ProgramThenArguments) {
  EXPECT_EQ(windows_command_line("C:\\Program Files\\b.exe", {"--x=1", "a b", ""}),
            "\"C:\\Program Files\\b.exe\" --x=1 \"a b\" \"\"");
  EXPECT_EQ(windows_command_line("b.exe", {}), "b.exe");
}

}  // namespace
}  // namespace kolvane
