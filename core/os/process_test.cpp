#include "core/os/process.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/os/error.h"
#include "core/os/files.h"
#include "core/os/handles_win.h"
#include "core/os/text.h"
#include "core/os/start_fault_win.h"
#endif

namespace kolvane {
namespace process_tests {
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

#ifdef _WIN32
// Under Wine a start of a program of the host system succeeds without a
// Windows process, and the process information it answers holds whatever
// lay on the stack: the handle values of an earlier start from the same
// place, which by then name other objects of ours. The start must leave
// them to their owners, and the program must run all the same.
TEST(HostProgram, AStartClosesNoHandleOfOurs) {
  const std::string shell = "Z:\\bin\\sh";
  if (!fsys::exists(shell)) GTEST_SKIP() << "no programs of a host system here";
  // A Windows program started from the same place leaves its handle values
  // on the stack; the next objects of ours take them over.
  auto first = proc::start_detached("C:\\windows\\system32\\cmd.exe", {"/c", "exit"});
  ASSERT_TRUE(first) << first.error();
  std::vector<UniqueHandle> events;
  for (int i = 0; i < 32; ++i) events.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // A file of the prefix's own temporary folder: process ids repeat in
  // every prefix, so a name made of one could be another prefix's test's.
  wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD dir_len = GetTempPathW(MAX_PATH + 1, dir);
  ASSERT_TRUE(dir_len > 0 && dir_len <= MAX_PATH);
  ASSERT_TRUE(GetTempFileNameW(dir, L"kvh", 0, name));
  const std::string mark_here = narrow(name);
  using ToUnix = char*(CDECL*)(const wchar_t*);
  auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  ASSERT_NE(to_unix, nullptr);
  char* unix_name = to_unix(name);
  ASSERT_NE(unix_name, nullptr);
  const std::string mark = unix_name;
  HeapFree(GetProcessHeap(), 0, unix_name);
  for (int round = 0; round < 3; ++round) {
    auto started = proc::start_detached(shell, {"-c", "echo ran >>" + mark});
    ASSERT_TRUE(started) << started.error();
  }
  for (const UniqueHandle& e : events) {
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(e.get(), &flags)) << "handle " << e.get() << " was closed";
  }
  std::string ran;
  for (int i = 0; i < 100 && ran != "ran\nran\nran\n"; ++i) {
    Sleep(100);
    auto got = fsys::read_file(mark_here);
    ran = got ? *got : "";
  }
  EXPECT_EQ(ran, "ran\nran\nran\n");
  (void)fsys::remove_file(mark_here);
}

// The input closed while another thread's write waits in the pipe (the
// program reads nothing yet): the close returns at once, the write either
// goes through whole or fails, the program sees exactly what went through
// and then the end of its input, and a write after the close fails.
TEST(BoundProgram, AWriteRacingTheCloseOfTheInputEndsCleanly) {
  std::string exe = proc::own_exe_path();
  exe = exe.substr(0, exe.find_last_of('\\') + 1) + "kolvane-test-pipe-count.exe";
  const std::wstring event_name = L"kolvane-pipe-count-" + std::to_wstring(GetCurrentProcessId());
  UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  ASSERT_TRUE(go);
  auto p = proc::start_bound(exe, {narrow(event_name)});
  ASSERT_TRUE(p) << p.error();
  proc::BoundProgram& program = **p;

  // Far more than a pipe holds, so that the write waits for the reader.
  const std::string bytes(4u << 20, 'x');
  std::atomic<bool> writing{false};
  Status written;
  std::thread writer([&] {
    writing = true;
    written = program.write(bytes);
  });
  while (!writing) Sleep(1);
  Sleep(200);  // most likely inside the write by now; either order must end cleanly
  program.close_input();
  ASSERT_TRUE(SetEvent(go.get()));
  writer.join();

  std::string count;
  char buf[64];
  for (;;) {
    auto n = program.read(buf, sizeof buf);
    ASSERT_TRUE(n) << n.error();
    if (*n == 0) break;
    count.append(buf, *n);
  }
  EXPECT_EQ(count, written ? std::to_string(bytes.size()) : "0") << (written ? "" : written.error());
  EXPECT_TRUE(program.wait_end(30000));

  Status after = program.write("more");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), os_error_text(ERROR_BROKEN_PIPE));
}

// A start whose new process died while it was being set up (under Wine,
// ERROR_INTERNAL_ERROR) is made again, a bounded number of times; any other
// failure is answered at once, in the system's words.
TEST(ChildStart, OnlyAFailedSetUpIsTriedAgainAndOnlyAFewTimes) {
  static int attempts;
  static int failing;
  static DWORD error;
  struct Case {
    int failing;
    DWORD error;
    bool starts;
    int attempts;
  };
  for (const Case& c : {Case{2, ERROR_INTERNAL_ERROR, true, 3}, Case{3, ERROR_INTERNAL_ERROR, false, 3},
                        Case{1, ERROR_ACCESS_DENIED, false, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.failing << " failures with " << c.error);
    attempts = 0;
    failing = c.failing;
    error = c.error;
    proc::testing::set_start_fault([]() -> DWORD { return ++attempts <= failing ? error : 0; });
    auto started = proc::start_child("C:\\windows\\system32\\cmd.exe", {"/c", "exit 7"}, false);
    proc::testing::set_start_fault(nullptr);
    EXPECT_EQ(attempts, c.attempts);
    ASSERT_EQ(static_cast<bool>(started), c.starts);
    if (c.starts) {
      EXPECT_EQ(*started->process->wait(), 7);
    } else {
      EXPECT_EQ(started.error(), os_error_text(c.error));
    }
  }
}
#endif

}  // namespace
}  // namespace process_tests
}  // namespace kolvane
