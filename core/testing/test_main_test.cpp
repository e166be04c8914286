// The test programs' last words, seen from outside: this program runs
// itself again on a test that ends the program in the middle, and its error
// output must name that test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/os/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace kolvane {
namespace test_main_tests {
namespace {

// The probes run only when asked for by name (below).
TEST(LastWordsProbe, DISABLED_Crashes) {
  // not a null pointer, which the sanitizers would report without a fault
  volatile std::uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

TEST(LastWordsProbe, DISABLED_LeavesAnExceptionUncaught) {
  std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
}

TEST(LastWordsProbe, DISABLED_ExitsFromAHelper) { std::exit(5); }

// Ends the program as a kill from outside would (on Windows with `code`),
// past every handler: only whoever started it can tell.
void end_from_outside(unsigned code) {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), code);
#else
  (void)code;
  raise(SIGKILL);
#endif
}

// tools/wine-emu's test of the Wine tools runs these two: the second ends
// with the code of a success, which only the test named in its progress
// file tells from one.
TEST(LastWordsProbe, DISABLED_IsEndedWithoutAWord) { end_from_outside(9); }
TEST(LastWordsProbe, DISABLED_IsEndedWithCodeZero) { end_from_outside(0); }

// An ordinary failure: the program ends after its tests, and no one adds a word.
TEST(LastWordsProbe, DISABLED_Fails) { ADD_FAILURE() << "as asked"; }

struct Ended {
  std::int32_t code = 0;
  std::string output;  // the error output, then the standard output
};

// Runs this program on one probe and waits for its end.
Ended run_probe(const std::string& name) {
  std::string self = proc::own_exe_path();
  std::string args = " --gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=LastWordsProbe." + name;
  std::string line = quote_windows_arg(self) + args;
  // natively the command runs under /bin/sh
  std::string command = "'" + self + "'" + args;
  Ended ended;
  auto started = proc::start_shell(line, command, "", false, true);
  if (!started) {
    ADD_FAILURE() << "cannot start " << self << ": " << started.error();
    return ended;
  }
  // a crash under Wine goes through its debugger's report first
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    auto polled = started->child->poll();
    if (!polled) {
      ADD_FAILURE() << polled.error();
      return ended;
    }
    if (*polled) {
      ended.code = **polled;
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      started->child->terminate();
      ADD_FAILURE() << "the probe " << name << " did not end";
      return ended;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // the pipes end with the program, unless something it started holds them
  for (auto& pipe : {started->err, started->out}) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> hold(pipe->lock);
        if (pipe->done) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard<std::mutex> hold(pipe->lock);
    ended.output += pipe->bytes;
  }
  return ended;
}

TEST(LastWords, AProgramThatEndsInATestNamesIt) {
  struct Case {
    const char* probe;
    const char* why;
    int code;  // 0: any failing code
  };
  const Case cases[] = {
      {"DISABLED_Crashes", "crash: ", 0},
      {"DISABLED_LeavesAnExceptionUncaught", "std::terminate was called", 0},
      {"DISABLED_ExitsFromAHelper", "exit was called", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    Ended ended = run_probe(c.probe);
    if (c.code) EXPECT_EQ(ended.code, c.code) << ended.output;
    else EXPECT_NE(ended.code, 0) << ended.output;
    std::string::size_type at = ended.output.find(c.why);
    ASSERT_NE(at, std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find(std::string(" during LastWordsProbe.") + c.probe + "; the test program ends", at),
              std::string::npos)
        << ended.output;
  }
}

}  // namespace
}  // namespace test_main_tests
}  // namespace kolvane
