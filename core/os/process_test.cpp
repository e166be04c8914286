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

#ifndef _WIN32
// The channel is the program's descriptors 3 (it reads) and 4 (it writes);
// it sees the end of its input when we close ours.
TEST(BoundProgram, TheChannelIsDescriptorsThreeAndFour) {
  auto p = proc::start_bound("/bin/sh", {"-c", "tr a-z A-Z <&3 >&4"});
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE((*p)->write(std::string("hello\0world", 11)));
  (*p)->close_input();
  std::string got;
  char buf[4];
  for (;;) {
    auto n = (*p)->read(buf, sizeof buf);
    ASSERT_TRUE(n) << n.error();
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, std::string("HELLO\0WORLD", 11));
  EXPECT_TRUE((*p)->wait_end(10000));
}
#endif

}  // namespace
}  // namespace kolvane
