/*
 * Checks the command line rules through tables of arguments and expected results: which argument
 * becomes a value, which becomes the script, which mode wins and which language follows. Modes are
 * tested on parsed arguments, so those cases cover parsing and precedence together.
 */
#include "runner/options.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace options_tests {
namespace {

using Args = std::vector<std::string>;
using Ids = std::vector<std::string>;
using Opt = std::optional<std::string>;

// Any next argument is taken as the value, even "--yes", which then sets no flag. A final "--log"
// without a value wipes out the earlier "one", and an empty argument is a real script or base,
// distinct from an absent one.
TEST(RunnerArgs, ValueOptionsTakeTheNextArgumentAndTheLastWins) {
  struct Case {
    Args args;
    Opt script, log, lang, base;
    bool yes;
  } cases[] = {
      {{}, {}, {}, {}, {}, false},
      {{"--log", "--yes", "a.brix"}, "a.brix", "--yes", {}, {}, false},
      {{"--log", "one", "--log", "two"}, {}, "two", {}, {}, false},
      {{"--log", "one", "--log"}, {}, {}, {}, {}, false},
      {{"--lang"}, {}, {}, {}, {}, false},
      {{"--base", "", "s.brix"}, "s.brix", {}, {}, "", false},
      {{"first", "second"}, "first", {}, {}, {}, false},
      {{"-", "x"}, "-", {}, {}, {}, false},
      {{"", "x"}, "", {}, {}, {}, false},
      {{"--", "x"}, "x", {}, {}, {}, false},
      {{"--unknown", "x"}, "x", {}, {}, {}, false},
      {{"--YES", "--yes", "--yes"}, {}, {}, {}, {}, true},
      {{"--lang", "ja", "--lang", "vi", "s"}, "s", {}, "vi", {}, false},
  };
  for (const Case& c : cases) {
    // Names the failing row by its arguments, since all rows share the same expectations.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunnerOptions o = parse_runner_args(c.args);
    EXPECT_EQ(o.script, c.script);
    EXPECT_EQ(o.log, c.log);
    EXPECT_EQ(o.lang, c.lang);
    EXPECT_EQ(o.base, c.base);
    EXPECT_EQ(o.yes, c.yes);
  }
}

TEST(RunnerArgs, EveryFlagAndOption) {
  RunnerOptions d = parse_runner_args({});
  EXPECT_TRUE(d.overlay);
  // Overlay is the one flag that starts out true, because its option switches it off.
  EXPECT_FALSE(d.yes || d.events || d.pick || d.pick_window || d.record || d.edit || d.step_mode);

  // Modes that exclude each other are given together on purpose: the parser must keep them all and
  // leave the choice to choose_mode.
  RunnerOptions o = parse_runner_args({"--yes", "--events", "--record", "--pick", "--pick-window",
                                       "--edit", "--step-mode", "--no-overlay", "--flash", "f.json",
                                       "--start-at", "s1", "--base", "b", "--log", "l.log"});
  EXPECT_TRUE(o.yes && o.events && o.record && o.pick && o.pick_window && o.edit && o.step_mode);
  EXPECT_FALSE(o.overlay);
  EXPECT_EQ(o.flash, "f.json");
  EXPECT_EQ(o.start_at, "s1");
  EXPECT_EQ(o.base, "b");
  EXPECT_EQ(o.log, "l.log");
  EXPECT_EQ(o.script, std::nullopt);
}

// Only empty pieces are dropped; the space in "a, b" stays part of the second id. A later list
// replaces the earlier one instead of adding to it, and a later option without a list empties it.
TEST(RunnerArgs, Breakpoints) {
  struct Case {
    Args args;
    Ids ids;
  } cases[] = {
      {{"--breakpoints", ",a,,b,"}, {"a", "b"}},
      {{"--breakpoints", "a, b"}, {"a", " b"}},
      {{"--breakpoints", ",,"}, {}},
      {{"--breakpoints", "a,b", "--breakpoints", "c"}, {"c"}},
      {{"--breakpoints", "a", "--breakpoints"}, {}},
      {{"--breakpoints", "--yes"}, {"--yes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunnerOptions o = parse_runner_args(c.args);
    EXPECT_EQ(o.breakpoints, c.ids);
    // Matters for the last row, where "--yes" is swallowed as a step id and must not act as a flag
    // too.
    EXPECT_FALSE(o.yes);
  }
}

// Rows name the winning mode last where they can, so the result cannot come from argument order.
// "--flash" without a value asks for nothing, and "--pick" after "--log" is only the log's value.
TEST(RunnerArgs, ModeOrder) {
  struct Case {
    Args args;
    RunnerMode mode;
  } cases[] = {
      {{}, RunnerMode::run},
      {{"s.brix", "--yes", "--events"}, RunnerMode::run},
      {{"--record", "--pick"}, RunnerMode::pick},
      {{"--pick-window", "--pick"}, RunnerMode::pick},
      {{"--record", "--pick-window", "--flash", "t"}, RunnerMode::pick_window},
      {{"--record", "--flash", "t.json"}, RunnerMode::flash},
      {{"--record", "--flash"}, RunnerMode::record},
      {{"--edit", "--record"}, RunnerMode::record},
      {{"--edit", "s.brix"}, RunnerMode::edit},
      {{"--log", "--pick"}, RunnerMode::run},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(choose_mode(parse_runner_args(c.args)), c.mode);
  }
}

// A given language decides alone, even when it is unknown or empty: "" with the Vietnamese id
// 0x42A still gives English. The interface id counts only when the option is absent.
TEST(RunnerArgs, Language) {
  struct Case {
    Opt lang;
    std::uint16_t ui;
    Lang index;
  } cases[] = {
      {"vi", 0x409, Lang::vi},
      {"vi-VN", 0x409, Lang::vi},
      {"JA", 0x409, Lang::ja},
      {"Japanese", 0x409, Lang::ja},
      {"German", 0x411, Lang::en},
      {"en", 0x411, Lang::en},
      {"v", 0x42A, Lang::en},
      {"", 0x42A, Lang::en},
      {"vi\xC3\xA9", 0x409, Lang::vi},
      {"j\xC3\xA9", 0x411, Lang::en},
      {{}, 0x042A, Lang::vi},
      {{}, 0x0411, Lang::ja},
      {{}, 0x0811, Lang::ja},
      {{}, 0x0409, Lang::en},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang.value_or("(absent)"));
    EXPECT_EQ(language_index(c.lang, c.ui), c.index);
  }
}

}  // namespace
}  // namespace options_tests
}  // namespace kolvane
