#include "runner/run_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <mutex>
#include <thread>

#include "runner/sink.h"
#include "core/testing/remove_tree.h"

namespace kolvane {
namespace run_log_posix_tests {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Drops the "HH:MM:SS.mmm " in front of each line, after checking its form.
std::vector<std::string> untimed_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d (.*)$)");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l, m, stamp)) << l;
    lines.push_back(m.size() > 1 ? m[1].str() : l);
  }
  return lines;
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kolvane-runlog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    kolvane::testing::remove_tree(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { kolvane::testing::remove_tree(dir_); }
  std::filesystem::path dir_;
};

// A step's lines are held past its end (a fast run's steps go out
// together), go out at once with a halt and at the engine's hand-off, and
// none is lost when the log is closed with lines still held.
TEST_F(TempFolder, StepLinesAreHeldUntilARunHaltsOrHandsOff) {
  auto path = dir_ / "run.log";
  std::vector<std::string> writes;
  SharedStdout out([&](std::string_view b) {
    writes.emplace_back(b);
    return true;
  });
  {
    RunLog log = open_run_log(path.string(), "r", "r.brix");
    EventSink sink = make_event_sink(true, out, log);
    sink(ev::Step{"s1", "one", 1});
    sink(ev::Var{"x", 1});
    sink(ev::Log{"info", "note"});
    sink(ev::StepDone{"s1", true, 3, std::nullopt});
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(untimed_lines(slurp(path)), (std::vector<std::string>{"Kolvane run: r (r.brix)"}));

    // A halt is seen at once, with what came before it.
    sink(ev::Log{"info", "loop 2/3"});
    sink(ev::Paused{"s2"});
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0],
              "{\"kind\":\"step\",\"id\":\"s1\",\"line\":\"one\",\"n\":1}\n"
              "{\"kind\":\"var\",\"name\":\"x\",\"value\":1}\n"
              "{\"kind\":\"log\",\"level\":\"info\",\"text\":\"note\"}\n"
              "{\"kind\":\"stepDone\",\"id\":\"s1\",\"ok\":true,\"ms\":3,\"error\":null}\n"
              "{\"kind\":\"log\",\"level\":\"info\",\"text\":\"loop 2/3\"}\n"
              "{\"kind\":\"paused\",\"id\":\"s2\"}\n");
    EXPECT_EQ(untimed_lines(slurp(path)),
              (std::vector<std::string>{"Kolvane run: r (r.brix)", "[1] s1 one", "    x = 1",
                                        "    info: note", "    ok (3 ms)", "    info: loop 2/3",
                                        "paused before s2"}));

    // The engine's hand-off before a step that may take a while.
    sink(ev::Resumed{});
    sink(ev::Step{"s2", "two", 2});
    flush_output(out, log);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2], "{\"kind\":\"step\",\"id\":\"s2\",\"line\":\"two\",\"n\":2}\n");
    EXPECT_EQ(untimed_lines(slurp(path)).back(), "[2] s2 two");
    flush_output(out, log);
    EXPECT_EQ(writes.size(), 3u);  // nothing held, nothing written

    sink(ev::Log{"warn", "held at the end"});
  }
  EXPECT_EQ(untimed_lines(slurp(path)).back(), "    warn: held at the end");
}

TEST(RunLog, SafeNamesAndTimes) {
  struct Case {
    std::string name, safe;
  } cases[] = {
      {"my script: a/b", "my_script__a_b"},
      {"", "script"},
      {"Tiếng-Việt 日本語", "Tiếng-Việt_日本語"},
      {std::string(45, 'x'), std::string(40, 'x')},
      {std::string(39, 'x') + "é.é", std::string(39, 'x') + "é"},
      {"a\xFF", "a_"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_safe_name(c.name), c.safe) << c.name;

  LocalTime t{2026, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(log_stamp(t), "20260304-050607");
  EXPECT_EQ(log_time(t), "05:06:07.008");
}

TEST(RunLog, EventTexts) {
  struct Case {
    RunEvent event;
    std::optional<std::string> text;
  } cases[] = {
      {ev::Start{"n", 2}, std::nullopt},
      {ev::Resumed{}, std::nullopt},
      {ev::Step{"s1", "Wait 1 s", 3}, "[3] s1 Wait 1 s"},
      {ev::StepDone{"s1", true, 15, std::nullopt}, "    ok (15 ms)"},
      {ev::StepDone{"s2", false, 15, "boom"}, "    FAILED s2: boom"},
      {ev::StepDone{"s2", false, 15, std::nullopt}, "    FAILED s2: "},
      {ev::Log{"warn", "retry"}, "    warn: retry"},
      {ev::Var{"v", Value::parse(R"({"a":[1,"é"]})")}, "    v = {\"a\":[1,\"é\"]}"},
      {ev::Paused{"s4"}, "paused before s4"},
      {ev::End{true, false, std::nullopt, 9}, "end ok=true stopped=false 9 ms "},
      {ev::End{false, false, "bad", 9}, "end ok=false stopped=false 9 ms bad"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_text(c.event), c.text);
}

TEST_F(TempFolder, NamedLogIsEmptiedAndWrittenAsEventsCome) {
  auto path = dir_ / "sub" / "run.log";
  std::ofstream(dir_ / "placeholder");
  {
    RunLog old = open_run_log(path.string(), "x", "x.brix");
    old.line("old content that must go");
  }
  RunLog log = open_run_log(path.string(), "My run", "C:\\s\\my.brix");
  ASSERT_TRUE(log.is_open());
  std::vector<std::string> writes;
  SharedStdout out([&](std::string_view b) {
    writes.emplace_back(b);
    return true;
  });
  EventSink quiet = make_event_sink(false, out, log);
  quiet(ev::Start{"My run", 2});
  quiet(ev::Step{"s1", "one", 1});
  quiet(ev::StepDone{"s1", true, 3, std::nullopt});
  quiet(ev::Step{"s2", "two", 2});
  quiet(ev::StepDone{"s2", false, 3, "it broke"});
  quiet(ev::End{false, false, "it broke", 10});
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(untimed_lines(slurp(path)),
            (std::vector<std::string>{"Kolvane run: My run (C:\\s\\my.brix)", "[1] s1 one",
                                      "    ok (3 ms)", "[2] s2 two", "    FAILED s2: it broke",
                                      "end ok=false stopped=false 10 ms it broke"}));

  RunLog none;
  EventSink loud = make_event_sink(true, out, none);
  loud(ev::Resumed{});
  EXPECT_EQ(writes, (std::vector<std::string>{"{\"kind\":\"resumed\"}\n"}));
}

// Held lines go out at a later look: those held at one look at the next,
// however many steps they hold, while lines that were already written are
// not waited for again.
TEST_F(TempFolder, WaitingLinesGoOutAtTheNextLook) {
  auto path = dir_ / "run.log";
  std::vector<std::string> writes;
  SharedStdout out([&](std::string_view b) {
    writes.emplace_back(b);
    return true;
  });
  RunLog log = open_run_log(path.string(), "r", "r.brix");
  EventSink sink = make_event_sink(true, out, log);
  auto look = [&] { write_waiting(out, log); };
  auto log_lines = [&] { return untimed_lines(slurp(path)).size(); };
  look();
  sink(ev::Log{"info", "loop 1"});
  look();  // held since before this look: not yet
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(log_lines(), 1u);
  sink(ev::Log{"info", "loop 2"});
  look();
  EXPECT_EQ(writes, (std::vector<std::string>{"{\"kind\":\"log\",\"level\":\"info\",\"text\":\"loop 1\"}\n"
                                              "{\"kind\":\"log\",\"level\":\"info\",\"text\":\"loop 2\"}\n"}));
  EXPECT_EQ(log_lines(), 3u);

  // The end of a step writes nothing: every line of the steps between two
  // looks goes out in one write.
  sink(ev::Log{"info", "loop 3"});
  look();
  sink(ev::StepDone{"s1", true, 0, std::nullopt});
  sink(ev::Step{"s2", "two", 2});
  sink(ev::StepDone{"s2", true, 0, std::nullopt});
  EXPECT_EQ(writes.size(), 1u);
  look();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "{\"kind\":\"log\",\"level\":\"info\",\"text\":\"loop 3\"}\n"
                       "{\"kind\":\"stepDone\",\"id\":\"s1\",\"ok\":true,\"ms\":0,\"error\":null}\n"
                       "{\"kind\":\"step\",\"id\":\"s2\",\"line\":\"two\",\"n\":2}\n"
                       "{\"kind\":\"stepDone\",\"id\":\"s2\",\"ok\":true,\"ms\":0,\"error\":null}\n");
  EXPECT_EQ(log_lines(), 7u);

  // Lines held anew after a write wait one whole look again.
  sink(ev::Log{"info", "loop 4"});
  look();
  EXPECT_EQ(writes.size(), 2u);
  EXPECT_EQ(log_lines(), 7u);
  look();
  EXPECT_EQ(writes.size(), 3u);
  EXPECT_EQ(log_lines(), 8u);
  look();
  EXPECT_EQ(writes.size(), 3u);
}

// Whatever writes the lines (a halt, a hand-off, a look), the log has them
// before the parent can read them: a parent that kills the run as soon as
// it reads a line finds that line's event in the log.
TEST_F(TempFolder, TheLogIsWrittenBeforeTheLinesAParentReads) {
  auto path = dir_ / "run.log";
  std::vector<std::string> last_logged;  // the log's last line at each write of the output
  SharedStdout out([&](std::string_view) {
    last_logged.push_back(untimed_lines(slurp(path)).back());
    return true;
  });
  RunLog log = open_run_log(path.string(), "r", "r.brix");
  EventSink sink = make_event_sink(true, out, log);
  sink(ev::Log{"info", "loop 1"});
  write_waiting(out, log);
  write_waiting(out, log);
  sink(ev::Log{"info", "loop 2"});
  flush_output(out, log);
  sink(ev::Log{"info", "loop 3"});
  sink(ev::Paused{"s2"});
  EXPECT_EQ(last_logged, (std::vector<std::string>{"    info: loop 1", "    info: loop 2", "paused before s2"}));
}

// At any speed: a burst of events whose lines the output and the log each
// would write on their own (64 KB held, the writer's looks in between)
// still finds, at every write of the output, the log holding the last
// event of that write.
TEST_F(TempFolder, TheLogStaysAheadOfTheOutputInAFastRun) {
  auto path = dir_ / "run.log";
  std::vector<std::string> behind;  // output writes whose last event the log lacked
  std::size_t writes = 0;
  std::mutex lock;
  SharedStdout out([&](std::string_view b) {
    std::lock_guard<std::mutex> hold(lock);
    ++writes;
    std::size_t at = b.rfind("\"value\":\"");
    if (at == std::string_view::npos) return true;
    std::string value(b.substr(at + 9, b.find('"', at + 9) - at - 9));
    if (slurp(path).find("x = \"" + value + "\"\n") == std::string::npos) behind.push_back(value);
    return true;
  });
  RunLog log = open_run_log(path.string(), "r", "r.brix");
  EventSink sink = make_event_sink(true, out, log);
  {
    HeldLineWriter writer(out, log);
    for (int i = 0; i < 50000; ++i) sink(ev::Var{"x", Value(std::to_string(i))});
  }
  flush_output(out, log);
  EXPECT_GT(writes, 10u);
  EXPECT_TRUE(behind.empty()) << behind.size() << " writes ahead of the log, first at x = " << behind.front();
}

// The writer's own thread does those looks: a held line reaches the output
// and the log while the engine sends nothing more.
TEST_F(TempFolder, HeldLineWriterSendsWhatWaits) {
  auto path = dir_ / "run.log";
  std::mutex lock;
  std::string written;
  SharedStdout out([&](std::string_view b) {
    std::lock_guard<std::mutex> hold(lock);
    written.append(b);
    return true;
  });
  RunLog log = open_run_log(path.string(), "r", "r.brix");
  EventSink sink = make_event_sink(true, out, log);
  {
    HeldLineWriter writer(out, log);
    sink(ev::Step{"s1", "loop", 1});
    sink(ev::Log{"info", "loop 1/3"});
    auto seen = [&] {
      std::lock_guard<std::mutex> hold(lock);
      return written.find("loop 1/3") != std::string::npos;
    };
    // Without the writer nothing would come: the test would wait forever.
    while (!seen() || untimed_lines(slurp(path)).size() < 3) std::this_thread::sleep_for(kHeldLinesWait / 5);
    EXPECT_EQ(untimed_lines(slurp(path)),
              (std::vector<std::string>{"Kolvane run: r (r.brix)", "[1] s1 loop", "    info: loop 1/3"}));
  }
}

TEST_F(TempFolder, FatalErrorReplacesTheWholeLog) {
  auto path = dir_ / "new" / "f.log";
  { RunLog log = open_run_log(path.string(), "a", "a.brix"); }
  write_fatal_log(path.string(), "C:\\a.brix\n\nbad thing");
  std::string text = slurp(path);
  ASSERT_GT(text.size(), 13u);
  EXPECT_TRUE(std::regex_match(text.substr(0, 13), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d )")));
  EXPECT_EQ(text.substr(13), "ERROR C:\\a.brix\n\nbad thing\n");
}

TEST_F(TempFolder, DefaultLogsOfOneSecondGetNamesOfTheirOwn) {
  setenv("LOCALAPPDATA", dir_.c_str(), 1);
  RunLog first = open_run_log(std::nullopt, "same: name", "a.brix");
  RunLog second = open_run_log(std::nullopt, "same: name", "a.brix");
  first.line("first");
  second.line("second");
  unsetenv("LOCALAPPDATA");
  ASSERT_TRUE(first.is_open());
  ASSERT_TRUE(second.is_open());
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir_ / "Kolvane" / "logs"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  std::regex form(R"(same__name-\d{8}-\d{6}(-2)?\.log)");
  for (const auto& n : names) EXPECT_TRUE(std::regex_match(n, form)) << n;
  for (const auto& n : names) {
    auto lines = untimed_lines(slurp(dir_ / "Kolvane" / "logs" / n));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Kolvane run: same: name (a.brix)");
  }
}

TEST(RunLog, UncreatableLogIsAbsent) {
  RunLog log = open_run_log(std::string("/proc/no/such/run.log"), "a", "a.brix");
  EXPECT_FALSE(log.is_open());
  log.line("nothing happens");
}

}  // namespace
}  // namespace run_log_posix_tests
}  // namespace kolvane
