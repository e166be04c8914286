/*
 * Checks the parameter readers with tables of inputs and expected results, one table per test. The
 * number grammar is tested directly on texts, the text and bool readers on a step built in memory,
 * and the integer conversion on doubles at and beyond its limits.
 */
#include "core/script/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/testing/scripts.h"

namespace kolvane {
namespace params_tests {
namespace {


// An empty want means the text is refused. " 1", "1 " and "1,5" are refused here because trimming
// and the comma rule belong to read_param_number_text; "1e400" takes the out-of-range path to
// infinity.
TEST(ParseNumber, Grammar) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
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
  // NaN is unequal to itself, so it cannot be a row of the table compared with EXPECT_EQ.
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

  // Where the value decides, the fallback is the opposite of the wanted result, so returning it by
  // mistake fails. For the missing key, the array and the null, the two are equal because the
  // fallback must come back.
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

// -1.9 tells truncation from rounding down, which would give -2.
TEST(Params, ToI32) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    std::int32_t want;
  } cases[] = {{1.9, 1},          {-1.9, -1},          {nan, 0},
               {3e9, 2147483647}, {-3e9, -2147483648}, {2147483647.5, 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(to_i32(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace params_tests
}  // namespace kolvane
