/*
 * Checks the expression language through eval_expression and eval_condition, then the number
 * helpers directly. Most tests are tables whose rows pair an input with its exact result or error
 * text, many of them run against the variables from sample_vars. Nesting, non-ASCII names and
 * exists() have tests of their own, because they need generated text, other variables or real
 * files on disk.
 */
#include "core/script/expr.h"
#include "core/testing/remove_tree.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

namespace kolvane {
namespace expr_tests {
namespace {

// Builds a new store on each call, so no row can depend on what an earlier one did.
VarStore sample_vars() {
  VarStore vars;
  vars["list"] = Value::parse("[1,2,3]");
  // One lower-case text is enough to show that list membership keeps case: 'a' is found and 'A' is
  // not.
  vars["items"] = Value::array({"a"});
  vars["x"] = 1;
  vars["a"] = 1;
  vars["b"] = 2;
  vars["c"] = 3;
  vars["s"] = "Hello World";
  vars["empty_list"] = Value::array();
  vars["empty_obj"] = Value::object();
  vars["obj"] = Value::parse(R"({"n":5,"t":"x"})");
  vars["path"] = "C:\\data\\report.pdf";
  // Above 2^53 a double no longer holds every integer, so the row for big shows that a bare name
  // does not pass through floating point.
  vars["big"] = 12345678901234567ULL;
  return vars;
}

// Results are compared with their JSON types, so an integer 3 and a float
// 3.0 differ.
void expect_value(const char* expr, const Value& expected) {
  auto r = eval_expression(expr, sample_vars());
  // A failed ASSERT_TRUE leaves only this helper: r is not read without a value, and the rows
  // after it still run.
  ASSERT_TRUE(r.ok()) << expr << ": " << r.error();
  // The text tells 3 from 3.0, but signed and unsigned 3 print alike, so the type is compared as
  // well.
  EXPECT_EQ(r->dump(), expected.dump()) << expr;
  EXPECT_EQ(r->type(), expected.type()) << expr;
}

TEST(Expression, Values) {
  struct Case {
    const char* expr;
    Value expected;
  };
  // Several rows separate rules that look alike. '10' > '9' is true only as numbers, since as text
  // 1 sorts before 9. '1e400' and '1e-400' are quoted because a bare literal has no exponent;
  // multiplying by 1 makes them numbers, the first ending as null and the second as 0.
  // len(empty_obj) is 2, the length of {}.
  const Case cases[] = {
      {"x = 1", true},
      {"1 = 1", true},
      {"x == 1", true},
      {"'10' > '9'", true},
      {"'10' == 10", true},
      {"'abc' < 'abd'", true},
      {"'B' < 'a'", true},
      {"'ab' < 'abc'", true},
      {"'é' > 'z'", true},  // UTF-8 bytes
      {"null == ''", true},
      {"null == 0", false},
      {"true == 1", true},
      {"'nan' != 'nan'", true},
      {"'nan' == 'nan'", false},
      {"'nan' <= 1", false},
      {"'nan' > 1", false},
      {"2 >= 2", true},
      {"2 <= 1", false},
      {"true + 1", 2U},
      {"'2' + '3'", 5U},
      {"' 12 ' + 1", 13U},
      {"'\u3000 12\u00A0' + 1", 13U},
      {"'a' + 1", "a1"},
      {"'1,5' + 1", "1,51"},
      {"null + 1", "1"},
      {"0.1 + 0.2", 0.30000000000000004},
      {"1.5 + 1.5", 3U},
      {"1 - 3", -2},
      {"-'3'", -3},
      {"--2", 2U},
      {"-0", 0U},
      {"2 * 3 + 1", 7U},
      {"1 + 2 * 3", 7U},
      {"(1 + 2) * 3", 9U},
      {"7 / 2", 3.5},
      {"6 / 2", 3U},
      {"7 % 3", 1U},
      {"-7 % 3", -1},
      {"7.5 % 2", 1.5},
      {"10 - 2 - 3", 5U},
      {"'1e3' * 1", 1000U},
      {"'-2.5E-1' * 1", -0.25},
      {"'inf' * 1", Value()},
      {"'-Infinity' + 0", Value()},
      {"'1e400' * 1", Value()},
      {"'1e-400' * 1", 0U},
      {"99999999999999999999999999999999999999999999999999 * 0 + 1", 1U},
      {"1000000000000000", 1e15},  // at 1e15 numbers stay floats
      {"999999999999999", 999999999999999U},
      {"big", 12345678901234567ULL},
      {"not 'false'", true},
      {"not 'False'", false},
      {"not ''", true},
      {"not ' '", false},
      {"!0", true},
      {"!!1", true},
      {"not not 'x'", true},
      {"not 1 == 2", true},
      {"true or false", true},
      {"1 and 'x'", true},
      {"'a' || 0", true},
      {"0 or 0", false},
      {"true && false || true", true},
      {"false and false or true", true},
      {"len('héllo')", 5U},
      {"len(list)", 3U},
      {"len(1234)", 4U},
      {"len(empty_obj)", 2U},
      {"num(' 4.0 ')", 4U},
      {"num(true)", 1U},
      {"trim('  a b \t')", "a b"},
      {"upper('straße')", "STRASSE"},
      {"lower('ÀB')", "àb"},
      {"contains('Hello World', 'WORLD')", true},
      {"contains(s, '')", true},
      {"contains(s, 'xyz')", false},
      {"startsWith('Abc', 'a')", true},
      {"endsWith('Abc', 'BC')", true},
      {"endsWith('Abc', 'a')", false},
      {"contains(items, 'A')", false},
      {"contains(items, 'a')", true},
      {"contains(list, 2)", true},
      {"'it\\'s'", "it's"},
      {"\"say \\\"hi\\\"\"", "say \"hi\""},
      {"'a\\\\b'", "a\\b"},
      {"'a\\nb'", "a\\nb"},
      {"'a\\\"b'", "a\\\"b"},
      {"007", 7U},
      {".5", 0.5},
      {"5.", 5U},
      {"2.0", 2U},
      {"true", true},
      {"null", Value()},
      {"list.1", 2U},
      {"path.ext", "pdf"},
      {"obj.n + 1", 6U},
      {"list.len > 2", true},
  };
  for (const Case& c : cases) expect_value(c.expr, c.expected);
}

TEST(Expression, UnicodeNames) {
  // The digit in 日本1 and the superscript in x² follow a letter, where numeric characters are
  // allowed; neither could start a name.
  VarStore vars{{"straße", "x"}, {"日本1", 2}, {"x²", 3}};
  auto r = eval_expression("straße + 日本1 + x²", vars);
  ASSERT_TRUE(r.ok()) << r.error();
  // Plus works from the left: x + 2 is not numeric and gives the text x2, then 3 is appended.
  EXPECT_EQ(*r, "x23");
}

TEST(Expression, Errors) {
  struct Case {
    const char* expr;
    const char* error;
  };
  // Where two faults compete, the rows fix which one is reported, as in foo(1/0) and (1 + ) [.
  // Those from 1 2 to 1 .0001 put a number where an operator belongs, so that its display form
  // appears: 10000000000000000 shows as 1e16, while a tenth of it is still written out. 1 = 1 = 1
  // shows the operator in its canonical form ==. The message for list - 1 has line breaks because
  // a list displays one element per line.
  const Case cases[] = {
      {"true or missing", R"(variable "missing" has no value)"},
      {"false and 1/0", "division by zero"},
      {"5 % 0", "division by zero"},
      {"5 / -0", "division by zero"},
      {"'x' * 2", R"("x" is not a number)"},
      {"2 * 'x'", R"("x" is not a number)"},
      {"list - 1", "\"1\n2\n3\" is not a number"},
      {"-null", R"("" is not a number)"},
      {"'x' * missing", R"(variable "missing" has no value)"},
      {"num('1,5')", R"("1,5" is not a number)"},
      {"num('1e')", R"("1e" is not a number)"},
      {"num('.')", R"("." is not a number)"},
      {"num('0x10')", R"("0x10" is not a number)"},
      {"len()", "len() takes 1 argument(s)"},
      {"contains('a')", "contains() takes 2 argument(s)"},
      {"foo(1)", "unknown function foo()"},
      {"a.b(1)", "unknown function a.b()"},
      {"true()", "unknown function true()"},
      {"foo(1/0)", "division by zero"},
      {"len(1", "missing \")\" after len("},
      {"len(1 2)", "missing \")\" after len("},
      {"len(", "expression ends too early"},
      {"f(1,)", "unexpected RParen"},
      {"", "empty expression"},
      {" \t\u3000 ", "empty expression"},
      {"(1", "missing \")\""},
      {"(1 + 2", "missing \")\""},
      {"1 +", "expression ends too early"},
      {"not", "expression ends too early"},
      {"'abc", "unclosed string"},
      {"'abc\\", "unclosed string"},
      {"'abc\\'", "unclosed string"},
      {"a & b", R"(unexpected "&")"},
      {"a | b", R"(unexpected "|")"},
      {"[1]", R"(unexpected "[")"},
      {"a . b", R"(unexpected ".")"},
      {"1 € 2", R"(unexpected "€")"},
      {"(1 + ) [", R"(unexpected "[")"},  // tokenizing first
      {"1.2.3", R"(bad number "1.2.3")"},
      {"1..2", R"(bad number "1..2")"},
      {"1e3", R"(unexpected Ident("e3"))"},
      {"+1", R"(unexpected Op("+"))"},
      {"1 2", "unexpected Num(2.0)"},
      {"1 .5", "unexpected Num(0.5)"},
      {"1 100000000000000000000", "unexpected Num(1e20)"},
      {"1 10000000000000000", "unexpected Num(1e16)"},
      {"1 1000000000000000", "unexpected Num(1000000000000000.0)"},
      {"1 .000015", "unexpected Num(1.5e-5)"},
      {"1 .0001", "unexpected Num(0.0001)"},
      {"1 'a\"b\\\\c\td'", R"(unexpected Str("a\"b\\c\td"))"},
      {"1 '\x01\x7f\n\r'", R"(unexpected Str("\u{1}\u{7f}\n\r"))"},
      {"1 x", R"(unexpected Ident("x"))"},
      {"a < b < c", R"(unexpected Op("<"))"},
      {"1 = 1 = 1", R"(unexpected Op("=="))"},
      {"1 not", R"(unexpected Op("!"))"},
      {"1 )", "unexpected RParen"},
      {"1 ,", "unexpected Comma"},
      {",", "unexpected Comma"},
      {"* 2", R"(unexpected Op("*"))"},
      {"()", "unexpected RParen"},
      {"env.KOLVANE_SURELY_UNSET_VAR", R"(environment variable "KOLVANE_SURELY_UNSET_VAR" is not set)"},
      {"list.nope", R"(unknown property ".nope")"},
  };
  for (const Case& c : cases) {
    auto r = eval_expression(c.expr, sample_vars());
    // An expression that unexpectedly succeeds prints its value and ends the test, so error()
    // below is read only from a failed result.
    ASSERT_FALSE(r.ok()) << c.expr << " gave " << r->dump();
    EXPECT_EQ(r.error(), c.error) << c.expr;
  }
}

TEST(Expression, NestingIsCapped) {
  // Repeats open n times, then inner, then close n times; prefix operators pass an empty close.
  auto nested = [](const std::string& open, const std::string& inner, const std::string& close,
                   int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  VarStore vars;
  // Moderate nesting works.
  auto ok = eval_expression(nested("(", "1", ")", 50), vars);
  // The 50 parentheses plus the outermost level make a depth of 51, about half the limit of 100.
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, 1U);
  // An odd number of negations turns 0 into true; losing a single one would give false.
  ok = eval_expression(nested("not ", "0", "", 51), vars);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, true);
  // Long runs fail cleanly instead of exhausting the stack.
  for (const std::string& text :
       {nested("(", "1", ")", 10000), nested("(", "", "", 10000), nested("not ", "1", "", 10000),
        nested("!", "1", "", 10000), nested("-", "1", "", 10000),
        nested("len(", "1", ")", 10000)}) {
    // Each recursive route has to meet the cap: parentheses and calls in or_level, not and ! in
    // not_level, minus in unary_level. The unclosed run reports depth too, since the 100th
    // parenthesis exceeds the limit long before the text ends.
    auto r = eval_expression(text, vars);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "expression nested too deeply");
  }
}

TEST(Expression, Exists) {
  namespace fs = std::filesystem;
  // The é makes exists() deal with a path that is not plain ASCII.
  fs::path dir = fs::temp_directory_path() / "kolvane_expr_exists_é";
  // An existing directory is no error here, so one left behind by an aborted run does not matter.
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the file is written before the
  // first row looks for it.
  std::ofstream(dir / "file.txt") << "x";
  std::u8string u8 = dir.u8string();
  // u8string holds char8_t elements; copying them gives the same UTF-8 bytes as a std::string, the
  // form expression texts use.
  std::string d(u8.begin(), u8.end());
  VarStore vars{{"dir", d}, {"file", d + "/file.txt"}, {"gone", d + "/none.txt"}};
  struct Case {
    const char* expr;
    bool expected;
  };
  // gone has an existing parent, so only its last part is missing. null displays as an empty text
  // and is therefore treated like ''.
  const Case cases[] = {
      {"exists(dir)", true},
      {"exists(file)", true},
      {"exists(gone)", false},
      {"exists('')", false},
      {"exists(null)", false},
  };
  for (const Case& c : cases) {
    auto r = eval_expression(c.expr, vars);
    ASSERT_TRUE(r.ok()) << c.expr << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.expr;
  }
  kolvane::testing::remove_tree(dir);
}

TEST(Condition, TruthyAndErrors) {
  struct Case {
    const char* expr;
    bool expected;
  };
  // Number and text rules differ: 0.0 is false by value, while a text is compared exactly, so
  // 'False' and a single space are true.
  const Case cases[] = {
      {"empty_list", false}, {"empty_obj", false}, {"list", true},    {"obj", true},
      {"'0'", false},        {"'false'", false},   {"'False'", true}, {"' '", true},
      {"0.0", false},        {"-0", false},        {"0.5", true},     {"null", false},
  };
  for (const Case& c : cases) {
    auto r = eval_condition(c.expr, sample_vars());
    ASSERT_TRUE(r.ok()) << c.expr << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.expr;
  }
  // The comparison lacks its right side, so the parser runs out of tokens in primary and that
  // error gets the condition prefix.
  auto r = eval_condition("x >", sample_vars());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), R"(condition "x >": expression ends too early)");
}

TEST(Numbers, MakeNumberAndAsNumber) {
  EXPECT_EQ(make_number(2.0).type(), Value::value_t::number_unsigned);
  // Negative zero passes the x >= 0 test and is cast to unsigned, which drops the sign.
  EXPECT_EQ(make_number(-0.0).dump(), "0");
  EXPECT_EQ(make_number(-0.0).type(), Value::value_t::number_unsigned);
  EXPECT_EQ(make_number(-5.0).type(), Value::value_t::number_integer);
  // The bound is exclusive: 1e15 is integral and still stays a float.
  EXPECT_EQ(make_number(1e15).type(), Value::value_t::number_float);
  EXPECT_EQ(make_number(2.5).type(), Value::value_t::number_float);
  EXPECT_TRUE(make_number(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_TRUE(make_number(std::nan("")).is_null());

  struct Case {
    Value value;
    std::optional<double> expected;
  };
  // The texts probe the edges of the grammar: 1. needs no digit after the dot, -.5e1 is -0.5 times
  // 10, and outer white space is trimmed, but the inner space of 1 2 and an empty text give no
  // number.
  const Case cases[] = {
      {true, 1.0},         {false, 0.0},        {Value(), std::nullopt},
      {"+1.5", 1.5},       {"-.5e1", -5.0},     {"1.", 1.0},
      {" 7\n", 7.0},       {"1 2", std::nullopt}, {"", std::nullopt},
      {"4.9e-324", 4.9e-324}, {Value::array({1}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(as_number(c.value), c.expected) << c.value.dump();
  // NaN is unequal to itself, so it cannot be a row in the table above, which compares with
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*as_number("NaN")));
  EXPECT_TRUE(std::isinf(*as_number("INFINITY")));
  // An object has no number, and the message shows it as compact JSON.
  auto e = to_number(Value::parse(R"({"a":1})"));
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), R"("{"a":1}" is not a number)");
}

}  // namespace
}  // namespace expr_tests
}  // namespace kolvane
