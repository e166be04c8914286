/*
 * Checks the parameter readers by calling them directly on small steps built in memory, often
 * through tables of inputs and wanted results. step_with supplies the step, and Fixture an
 * execution context for the readers that expand variables or change state. The context's events
 * land in a list, so a test can see what a call reported.
 */
#include "core/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/exec.h"
#include "core/files.h"
#include "core/test_unused_platform.h"

namespace kolvane {
namespace {

#ifdef _WIN32
// Absolute by the rules of the system under test, so param_path must return it without the base
// folder.
constexpr const char* kAbsolute = "C:\\tmp\\y";
#else
constexpr const char* kAbsolute = "/tmp/y";
#endif

Step step_with(Value params) {
  Step s;
  s.id = "s1";
  s.type = "set";
  s.params = std::move(params);
  return s;
}

// Members are built in the order they are declared, so what the context's constructor is given
// stands before ctx. The callback captures this, so a fixture must stay where it was built.
struct Fixture {
  UnusedPlatform platform;
  Script script;
  RunControlPtr control = new_run_control();
  std::vector<RunEvent> events;
  ExecContext ctx;
  Fixture()
      : ctx(script, platform, [this](RunEvent e) { events.push_back(std::move(e)); }, control) {}
};

TEST(ParseNumber, Grammar) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    // An empty optional, written {} in the table, marks a text that must be refused.
    std::optional<double> want;
  } cases[] = {
      {"2", 2},        {"-2.5", -2.5},  {"+3", 3},    {".5", 0.5},   {"5.", 5},
      {"1e3", 1000},   {"1E-2", 0.01},  {"2e+2", 200}, {"inf", inf}, {"-Infinity", -inf},
      {"1e400", inf},  {"", {}},        {".", {}},    {"e5", {}},    {"1e", {}},
      {"0x10", {}},    {" 1", {}},      {"1 ", {}},   {"1,5", {}},   {"abc", {}},
      {"--1", {}},     {"1.2.3", {}},   {"infinite", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number(c.text), c.want) << c.text;
  }
  // Not-a-number equals nothing, itself included, so it cannot stand in the table and is checked
  // with isnan.
  auto nan = parse_number("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(Params, StrAndBool) {
  Step s = step_with({{"a", "x"}, {"n", 5}, {"z", nullptr}, {"t1", "true"}, {"t2", "True"},
                      {"t3", "on"}, {"t4", "yes"}, {"t5", "1"}, {"n2", 2}, {"n0", 0},
                      {"b", false}, {"arr", Value::array()}});
  EXPECT_EQ(param_str(s, "a"), "x");
  for (const char* k : {"n", "z", "missing", "arr"}) EXPECT_EQ(param_str(s, k), "") << k;

  // Where the value should decide, the fallback is the opposite of the wanted result, so a reader
  // that wrongly fell back would be caught.
  struct Case {
    const char* key;
    bool fallback;
    bool want;
  } cases[] = {
      {"t1", false, true}, {"t2", true, false}, {"t3", true, false}, {"t4", false, true},
      {"t5", false, true}, {"n2", false, true}, {"n0", true, false}, {"b", true, false},
      {"missing", true, true}, {"missing", false, false}, {"arr", true, true}, {"z", true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(param_bool(s, c.key, c.fallback), c.want) << c.key;
}

TEST(Params, Numbers) {
  Step s = step_with({{"a", 5}, {"b", " 2,5 "}, {"c", "abc"}, {"d", true}, {"e", "-1e3"},
                      {"t", "{{v}}"}, {"u", "{{w}},5"}, {"bad", "{{missing}}"}});
  EXPECT_EQ(param_number(s, "a"), 5.0);
  // The blanks are trimmed and the comma becomes a point: " 2,5 " is read as "2.5".
  EXPECT_EQ(param_number(s, "b"), 2.5);
  EXPECT_EQ(param_number(s, "c"), std::nullopt);
  EXPECT_EQ(param_number(s, "d"), std::nullopt);
  EXPECT_EQ(param_number(s, "e"), -1000.0);
  EXPECT_EQ(param_number(s, "missing"), std::nullopt);
  EXPECT_EQ(param_number(s, "t"), std::nullopt);  // never expanded

  Fixture f;
  f.ctx.vars["v"] = "abc";
  f.ctx.vars["w"] = 3;
  // A plain text that is no number silently gives the fallback...
  EXPECT_EQ(*param_number_text(f.ctx, s, "c", 7), 7.0);
  EXPECT_EQ(*param_number_text(f.ctx, s, "missing", -3), -3.0);
  EXPECT_EQ(*param_number_text(f.ctx, s, "b", 0), 2.5);
  // With w as 3 the text expands to "3,5", and only then is the comma read as a point.
  EXPECT_EQ(*param_number_text(f.ctx, s, "u", 0), 3.5);
  // ...but a template that does not give a number names key and text.
  Result<double> r = param_number_text(f.ctx, s, "t", 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "\"t\" = \"abc\" is not a number");
  Result<double> bad = param_number_text(f.ctx, s, "bad", 0);
  ASSERT_FALSE(bad.ok());
  // Comparing with interpolate's own message shows that the error is handed on unchanged, without
  // fixing its wording here.
  EXPECT_EQ(bad.error(), interpolate("{{missing}}", f.ctx.vars).error());
}

TEST(Params, TextAndPath) {
  Fixture f;
  f.ctx.vars["name"] = "world";
  f.ctx.base_folder = "/base";
  Step s = step_with({{"a", "hi {{name}}"}, {"n", 12}, {"z", nullptr}, {"p", "  out/x.txt "},
                      {"abs", kAbsolute}, {"blank", "   "}, {"open", "{{"}});
  EXPECT_EQ(*param_text(f.ctx, s, "a"), "hi world");
  EXPECT_EQ(*param_text(f.ctx, s, "n"), "12");
  EXPECT_EQ(*param_text(f.ctx, s, "z"), "");
  EXPECT_EQ(*param_text(f.ctx, s, "missing"), "");
  // An opening "{{" with no end must fail rather than pass through as plain text.
  EXPECT_FALSE(param_text(f.ctx, s, "open").ok());

  EXPECT_EQ(*param_path(f.ctx, s, "p"), join_path("/base", "out/x.txt"));
  EXPECT_EQ(*param_path(f.ctx, s, "abs"), kAbsolute);
  Result<std::string> empty = param_path(f.ctx, s, "blank");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "\"blank\" is empty");
  f.ctx.base_folder.clear();
  // With no base folder the relative path comes back as given, only trimmed.
  EXPECT_EQ(*param_path(f.ctx, s, "p"), "out/x.txt");
}

TEST(Params, StoreResultAndBrowser) {
  Fixture f;
  Step named = step_with({{"var", "out"}});
  ASSERT_TRUE(store_result(f.ctx, named, Value("text")).ok());
  EXPECT_EQ(f.ctx.vars.at("out"), "text");
  // Storing must also report: one event carrying the variable's name reaches the callback.
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(std::get<ev::Var>(f.events[0]).name, "out");

  Step unnamed = step_with({{"var", ""}});
  Status s = store_result(f.ctx, unnamed, Value("lost"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "no variable to store the result in");
  // Still only "out": the refused store must leave the variables as they were.
  EXPECT_EQ(f.ctx.vars.size(), 1u);

  Result<BrowserSession*> b = require_browser(f.ctx);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "no browser is open: add an \"Open browser\" step first");
}

TEST(Params, ToI32) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // -1.9 tells truncation from rounding down, which would give -2. 2147483647.5 lies just above
  // the largest value and must be clamped.
  struct Case {
    double in;
    std::int32_t want;
  } cases[] = {{1.9, 1},          {-1.9, -1},          {nan, 0},
               {3e9, 2147483647}, {-3e9, -2147483648}, {2147483647.5, 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(to_i32(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace kolvane
