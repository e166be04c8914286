// The main of every test program: GoogleTest with a watchdog and last words.
//
// A test that hangs (a wait on a process that never ends, a clean-up that
// loops) would otherwise hold the whole program until ctest's limit, and
// the log would not say which test it was. The watchdog names the test that
// has run past its limit and ends the program with a failing code. The
// set-up before the first test and the clean-up after the last are watched
// the same way.
//
// A program that ends in the middle of a test (a crash, std::terminate, an
// abort, an exit called by a helper) says which test it was before it goes:
// with --gtest_brief the log has no other trace of the test that ran.
//
// KOLVANE_TEST_WATCHDOG sets the limit in seconds (0 turns it off).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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

// Straight to the error output, without the C runtime's buffers or locks:
// this runs where the program is crashing, maybe inside one of them.
void say_now(const char* text) {
  std::size_t n = std::strlen(text);
#ifdef _WIN32
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
#else
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w <= 0) break;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
#endif
}

// What the program runs now, in a fixed buffer that last words read without
// a lock (a crash may come while a thread holds any lock). A test's name is
// "SUITE.TEST"; the other phases are named for the watchdog's sake.
//
// An end that no handler in here sees (the process terminated from outside,
// or by the system) leaves no last words, so whoever started the program
// may name a file in KOLVANE_TEST_PROGRESS (tools/wine-exec does): it holds
// the running test's name while one runs, and is empty otherwise.
class Activity {
 public:
  void set(const std::string& what, bool in_test) {
    std::lock_guard<std::mutex> hold(lock_);
    in_test_.store(false);
    std::size_t n = what.size() < sizeof what_ - 1 ? what.size() : sizeof what_ - 1;
    std::memcpy(what_, what.data(), n);
    what_[n] = '\0';
    in_test_.store(in_test);
    if (!progress_.empty()) {
      if (std::FILE* f = std::fopen(progress_.c_str(), "wb")) {
        if (in_test) std::fputs(what_, f);
        std::fclose(f);
      }
    }
  }
  bool in_test() const { return in_test_.load(); }
  const char* what() const { return what_; }

  // Takes the progress file's name, which no program started from here
  // inherits: a test's child that is itself a test program (a probe) would
  // write over the name.
  void take_progress_file() {
    const char* v = std::getenv("KOLVANE_TEST_PROGRESS");
    if (!v || !*v) return;
    progress_ = v;
#ifdef _WIN32
    SetEnvironmentVariableW(L"KOLVANE_TEST_PROGRESS", nullptr);
    _putenv("KOLVANE_TEST_PROGRESS=");
#else
    unsetenv("KOLVANE_TEST_PROGRESS");
#endif
  }

 private:
  std::mutex lock_;
  std::atomic<bool> in_test_{false};
  char what_[512] = "the set-up before the first test";
  std::string progress_;
};

Activity activity;
// Once: an abort that std::terminate calls has been told of already.
std::atomic<bool> told{false};

void last_words(const char* why) {
  if (told.exchange(true)) return;
  char line[768];
  std::snprintf(line, sizeof line, "\n%s during %s; the test program ends\n", why, activity.what());
  say_now(line);
}

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
  last_words("std::terminate was called (an exception nothing caught, or a thread still joinable at its end)");
  if (previous_terminate) previous_terminate();
  std::abort();
}

void on_abort(int) {
  last_words("abort was called");
  std::signal(SIGABRT, SIG_DFL);
}

// exit() from a helper, or a return from main before the tests ended.
void on_early_exit() {
  if (activity.in_test()) last_words("exit was called");
}

#ifdef _WIN32
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;

LONG WINAPI on_crash(EXCEPTION_POINTERS* info) {
  char why[128];
  std::snprintf(why, sizeof why, "crash: exception 0x%08lx at %p",
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                info->ExceptionRecord->ExceptionAddress);
  last_words(why);
  // the system's own handling goes on: the debugger's report, the exit code
  return previous_filter ? previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void catch_crashes() { previous_filter = SetUnhandledExceptionFilter(on_crash); }
#else
struct sigaction previous_actions[NSIG];

// Tells of the signal, then hands it to whoever handled it before (the
// sanitizers' report) or to the system's default.
void on_crash(int sig, siginfo_t* info, void* context) {
  char why[64];
  std::snprintf(why, sizeof why, "crash: signal %d (%s)", sig, strsignal(sig));
  last_words(why);
  const struct sigaction& before = previous_actions[sig];
  if (before.sa_flags & SA_SIGINFO) {
    if (before.sa_sigaction) return before.sa_sigaction(sig, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    return before.sa_handler(sig);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void catch_crashes() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction a {};
    a.sa_sigaction = on_crash;
    a.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&a.sa_mask);
    sigaction(sig, &a, &previous_actions[sig]);
  }
}
#endif

void install_last_words() {
  catch_crashes();
  previous_terminate = std::set_terminate(on_terminate);
  std::signal(SIGABRT, on_abort);
  std::atexit(on_early_exit);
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
    since_ = std::chrono::steady_clock::now();
    std::thread([this] { run(); }).detach();
  }

  // Something new runs from now on (its name is in `activity`).
  void restart() {
    std::lock_guard<std::mutex> hold(lock_);
    since_ = std::chrono::steady_clock::now();
    changed_.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      auto due = since_ + limit_;
      if (changed_.wait_until(hold, due) == std::cv_status::timeout && std::chrono::steady_clock::now() >= since_ + limit_) {
        told = true;  // no other last words
        std::fprintf(stderr, "\nwatchdog: %s has run for more than %lld s; ending the test program\n",
                     activity.what(), static_cast<long long>(limit_.count()));
        end_program_now(3);
      }
    }
  }

  const std::chrono::seconds limit_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point since_;
};

class WatchTests : public ::testing::EmptyTestEventListener {
 public:
  explicit WatchTests(Watchdog* dog) : dog_(dog) {}
  void OnTestStart(const ::testing::TestInfo& t) override {
    now(std::string(t.test_suite_name()) + "." + t.name(), true);
  }
  void OnTestEnd(const ::testing::TestInfo& t) override {
    now(std::string("the time after ") + t.test_suite_name() + "." + t.name(), true);
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { now("the clean-up after the last test", false); }

 private:
  void now(const std::string& what, bool in_test) {
    activity.set(what, in_test);
    if (dog_) dog_->restart();
  }
  Watchdog* dog_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  activity.take_progress_file();
  install_last_words();
  int limit = limit_seconds();
  // the listener list owns the listener; the watchdog itself is never freed
  ::testing::UnitTest::GetInstance()->listeners().Append(new WatchTests(limit > 0 ? new Watchdog(limit) : nullptr));
  return RUN_ALL_TESTS();
}
