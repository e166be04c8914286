/*
 * Checks the control lines from single words up to whole reader runs. The parsing test feeds lines
 * directly; the others go through a ByteSource that replays prepared pieces, so a test decides
 * where a read breaks off and whether the input ends or fails. The reader tests run the thread
 * bodies on the test's own thread, so once they return the RunControl can be looked at without
 * waiting.
 */
#include "runner/control.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace kolvane {
namespace control_tests {
namespace {

using K = ControlLine::Kind;
using Ids = std::vector<std::string>;

TEST(ControlLines, Parse) {
  struct Case {
    std::string line;
    K kind;
    Ids ids;
  } cases[] = {
      {"pause", K::pause, {}},
      {"  pause\t", K::pause, {}},
      {"Pause", K::ignored, {}},
      {"STOP", K::ignored, {}},
      {"resume", K::resume, {}},
      {"step", K::step, {}},
      {"stop", K::stop, {}},
      {"eof", K::stop, {}},
      {"\xE3\x80\x80stop\xC2\xA0", K::stop, {}},
      {"bp", K::breakpoints, {}},
      {"bp   ", K::breakpoints, {}},
      {"bp ,,", K::breakpoints, {}},
      {"bp a", K::breakpoints, {"a"}},
      {"bp a, b", K::breakpoints, {"a", " b"}},
      {"bp ,x,,y,", K::breakpoints, {"x", "y"}},
      {"bpx", K::ignored, {}},
      {"bp\ta", K::ignored, {}},
      {"", K::ignored, {}},
      {"stopp", K::ignored, {}},
  };
  // The cases fix the edges: blanks around a word go, beyond ASCII ones too, but the blank behind
  // a comma stays in the id (" b"). Empty ids are dropped, so "bp ,," gives the empty set, the
  // same as "bp".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ControlLine l = parse_control_line(c.line);
    EXPECT_EQ(l.kind, c.kind);
    EXPECT_EQ(l.ids, c.ids);
  }
}

// Replays the parts, one or more reads each, then returns `end` for good: 0 for the end of the
// input, -1 for a read error. The state is shared because std::function may copy the source, and
// the copies must go on from the same place. An empty part would return 0 and so look like the
// end.
ByteSource chunks(std::vector<std::string> parts, long end = 0) {
  auto state = std::make_shared<std::pair<std::vector<std::string>, std::size_t>>(std::move(parts), 0);
  return [state, end](char* buf, std::size_t size) -> long {
    auto& [list, i] = *state;
    if (i == list.size()) return end;
    std::string& p = list[i];
    std::size_t n = std::min(size, p.size());
    std::copy(p.begin(), p.begin() + static_cast<long>(n), buf);
    p.erase(0, n);
    if (p.empty()) ++i;
    return static_cast<long>(n);
  };
}

TEST(ControlLines, SplittingTheInput) {
  struct Case {
    std::vector<std::string> chunks;
    long end;
    Ids lines;
  } cases[] = {
      {{"pause\r\nst", "ep\n", "\n"}, 0, {"pause", "step", ""}},
      {{"a\r\r\nb"}, 0, {"a\r", "b"}},
      {{"a\nb"}, -1, {"a"}},
      {{"ok\n\xC3(\nlater\n"}, 0, {"ok"}},
      {{}, 0, {}},
      {{"ab", "c", "d\ne", "f\n\ng", "h"}, 0, {"abcd", "ef", "", "gh"}},
  };
  // The same kind of unfinished last line is delivered at a normal end ("gh") and dropped after a
  // read error ("b"). Only one carriage return is taken off, and the bad bytes also keep "later"
  // from being delivered.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.chunks));
    Ids got;
    read_lines(chunks(c.chunks, c.end), [&](std::string_view l) { got.emplace_back(l); });
    EXPECT_EQ(got, c.lines);
  }
}

// A line that arrives in many reads is scanned once. 8 MiB arriving a byte
// at a time, rescanned from its start after every read, would take some 3e13
// byte comparisons; scanned once it is 8 million.
TEST(ControlLines, LongLineInManyReads) {
  constexpr std::size_t kLong = std::size_t{8} << 20;
  const std::string tail = "\nstop\n";
  std::size_t sent = 0;
  ByteSource source = [&](char* buf, std::size_t) -> long {
    if (sent >= kLong + tail.size()) return 0;
    // One byte a call, whatever room is offered: first the long line, then the tail that ends it
    // and adds "stop".
    buf[0] = sent < kLong ? 'x' : tail[sent - kLong];
    ++sent;
    return 1;
  };
  std::vector<std::size_t> lengths;
  std::string last;
  read_lines(source, [&](std::string_view l) {
    lengths.push_back(l.size());
    // Eight characters are enough to know the last line, without copying the long one.
    last = std::string(l.substr(0, 8));
  });
  EXPECT_EQ(lengths, (std::vector<std::size_t>{kLong, 4}));
  EXPECT_EQ(last, "stop");
}

TEST(ControlLines, ReaderActsOnTheRunControlAndStopsAtTheEnd) {
  auto rc = new_run_control();
  control_reader(rc, chunks({"bp a,b\n", "pause\n", "bp\n", "bp  c \n", "step\n"}));
  // The step comes after the pause and releases it, so the run is no longer paused but still in
  // step mode. Each bp line replaces the whole set: {a, b}, then nothing, then " c".
  EXPECT_TRUE(rc->step.load());
  EXPECT_FALSE(rc->paused);
  EXPECT_EQ(rc->breakpoints, (std::unordered_set<std::string>{" c"}));
  EXPECT_TRUE(is_stopped(*rc));

  auto paused = new_run_control();
  // A read error requests the stop just as the end does, and the earlier pause stays set.
  control_reader(paused, chunks({"pause\n"}, -1));
  EXPECT_TRUE(paused->paused);
  EXPECT_TRUE(is_stopped(*paused));

  auto resumed = new_run_control();
  // Step mode is switched on first, so that the check below shows resume clearing it.
  set_step_mode(*resumed);
  control_reader(resumed, chunks({"pause\n", "resume\n"}));
  EXPECT_FALSE(resumed->paused);
  EXPECT_FALSE(resumed->step.load());
}

TEST(ControlLines, RecordingReaderHearsOnlyStop) {
  auto rc = new_run_control();
  std::vector<std::string> parts{"pause\n", "bp a\n"};
  long calls = 0;
  auto inner = chunks(parts);
  // Checks the flag before the end of the input would set it.
  record_stop_reader(rc, [&](char* b, std::size_t n) {
    long got = inner(b, n);
    if (got == 0) {
      EXPECT_FALSE(is_stopped(*rc));
      EXPECT_FALSE(rc->paused);
      EXPECT_TRUE(rc->breakpoints.empty());
    }
    ++calls;
    return got;
  });
  EXPECT_TRUE(is_stopped(*rc));

  auto by_line = new_run_control();
  record_stop_reader(by_line, chunks({" eof \n"}, -1));
  EXPECT_TRUE(is_stopped(*by_line));
}

}  // namespace
}  // namespace control_tests
}  // namespace kolvane
