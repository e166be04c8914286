// The test programs' watchdog, seen from outside: this program runs itself
// again on a test that outlives a one-second limit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace test_main_posix_tests {
namespace {

// Runs only when asked for by name (below): it outlives the limit, though
// not without bound.
TEST(WatchdogProbe, DISABLED_OutlivesItsLimit) { std::this_thread::sleep_for(std::chrono::seconds(30)); }

TEST(Watchdog, NamesTheTestThatRunsTooLongAndFailsTheProgram) {
  std::string cmd = "KOLVANE_TEST_WATCHDOG=1 /proc/self/exe --gtest_also_run_disabled_tests "
                    "--gtest_filter=WatchdogProbe.DISABLED_OutlivesItsLimit 2>&1";
  // popen's shell runs the command, so /proc/self/exe is resolved by the
  // shell's child: name this program by its own path instead.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  cmd.replace(cmd.find("/proc/self/exe"), 14, std::string("'") + self + "'");
  auto started = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t got = fread(buf, 1, sizeof buf, p)) out.append(buf, got);
  int status = pclose(p);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25)) << "the probe slept its whole time";
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 3) << out;
  EXPECT_NE(out.find("watchdog: WatchdogProbe.DISABLED_OutlivesItsLimit has run for more than 1 s"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace test_main_posix_tests
