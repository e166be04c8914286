// The main of every test program: GoogleTest with a watchdog.
//
// A test that hangs (a wait on a process that never ends, a clean-up that
// loops) would otherwise hold the whole program until ctest's limit, and
// the log would not say which test it was. The watchdog names the test that
// has run past its limit and ends the program with a failing code. The
// set-up before the first test and the clean-up after the last are watched
// the same way.
//
// KOLVANE_TEST_WATCHDOG sets the limit in seconds (0 turns it off).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// About three times the slowest single test on a loaded two-core machine
// (a recording under Wine, 50 s), short enough that a hang costs minutes,
// not the suite's whole limit.
constexpr int kDefaultLimitSeconds = 180;

int limit_seconds() {
  const char* v = std::getenv("KOLVANE_TEST_WATCHDOG");
  if (!v || !*v) return kDefaultLimitSeconds;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return (*end == '\0' && n >= 0 && n < 86400) ? static_cast<int>(n) : kDefaultLimitSeconds;
}

[[noreturn]] void end_program_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef _WIN32
  // No clean-up of any kind: a hung thread may hold a lock that the
  // process's own ending would wait on.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
#endif
  _exit(code);
}

// Never destroyed: its thread watches until the process has ended, static
// destructors included.
class Watchdog {
 public:
  explicit Watchdog(int limit) : limit_(std::chrono::seconds(limit)) {
    watch("the set-up before the first test");
    std::thread([this] { run(); }).detach();
  }

  // What runs from now on, and the start of its time.
  void watch(std::string what) {
    std::lock_guard<std::mutex> hold(lock_);
    what_ = std::move(what);
    since_ = std::chrono::steady_clock::now();
    changed_.notify_all();
  }


 private:
  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      auto due = since_ + limit_;
      if (changed_.wait_until(hold, due) == std::cv_status::timeout && std::chrono::steady_clock::now() >= since_ + limit_) {
        std::fprintf(stderr, "\nwatchdog: %s has run for more than %lld s; ending the test program\n",
                     what_.c_str(), static_cast<long long>(limit_.count()));
        end_program_now(3);
      }
    }
  }

  const std::chrono::seconds limit_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string what_;
  std::chrono::steady_clock::time_point since_;
};

class WatchTests : public ::testing::EmptyTestEventListener {
 public:
  explicit WatchTests(Watchdog* dog) : dog_(dog) {}
  void OnTestStart(const ::testing::TestInfo& t) override {
    dog_->watch(std::string(t.test_suite_name()) + "." + t.name());
  }
  void OnTestEnd(const ::testing::TestInfo& t) override {
    dog_->watch(std::string("the time after ") + t.test_suite_name() + "." + t.name());
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    dog_->watch("the clean-up after the last test");
  }

 private:
  Watchdog* dog_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (int limit = limit_seconds(); limit > 0) {
    // the listener list owns the listener; the watchdog itself is never freed
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchTests(new Watchdog(limit)));
  }
  return RUN_ALL_TESTS();
}
