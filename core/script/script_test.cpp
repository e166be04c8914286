/*
 * Pins down how script JSON is read and written, down to exact error text, defaults and output
 * layout. Tests give literal JSON to load_script, or an already parsed value to step_from_value,
 * and compare either the message or the resulting fields. The writing tests take a script through
 * script_to_json and mostly back through load_script, where a second write must equal the first.
 * Small helpers turn a load result into a plain string or a list of ids, so that cases can sit in
 * tables. Tests share no mutable state and can run in any order, but the golden test needs its
 * data under KOLVANE_SOURCE_DIR.
 */
#include "core/script/script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/script/catalog.h"
#include "core/testing/scripts.h"

namespace kolvane {
namespace script_tests {
namespace {

// Reads in binary so that the bytes reach the comparison without newline translation. A file that
// cannot be opened gives an empty string, not an error, so a caller has to check for that itself.
std::string read_testdata(const std::string& name) {
  std::ifstream f(std::string(KOLVANE_SOURCE_DIR) + "/core/script/testdata/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Folds both outcomes into one string, with "(loaded)" standing for success, so a table can list
// accepted and refused texts side by side.
std::string load_error(std::string_view text) {
  auto r = load_script(text);
  return r ? "(loaded)" : r.error();
}

// Lists the ids in the order visit_steps reaches the steps, nested ones included, so the numbering
// test depends on that walk being preorder too.
std::vector<std::string> ids(const Script& s) {
  std::vector<std::string> out;
  visit_steps(s.steps, [&](const Step& st) { out.push_back(st.id); });
  return out;
}

struct ErrorCase {
  const char* text;
  const char* message;
};

// Every message is behind "invalid script JSON: " unless the text loads but
// is refused by its format or version.
TEST(LoadScript, RefusesWithTheReadersMessage) {
  // Columns count from 1. A wrong scalar is reported at its last character: in {"version":-1} the
  // minus is column 12 and the digit column 13. A list or object of the wrong kind is reported
  // just before its bracket, so "steps":{} gives column 9, the colon. 4294967296 is one past the
  // largest u32. 18446744073709551616 is one past the largest u64 and is read as a real, hence the
  // floating point wording.
  const ErrorCase cases[] = {
      // kinds, ranges, integer against real
      {R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"settings":{"stepDelay":150.0}})", "invalid type: floating point `150.0`, expected u64 at line 1 column 30"},
      {R"({"settings":{"stepDelay":-5}})", "invalid value: integer `-5`, expected u64 at line 1 column 27"},
      {R"({"settings":{"stepDelay":18446744073709551616}})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 45"},
      {R"({"settings":{"retries":1e0}})", "invalid type: floating point `1.0`, expected u32 at line 1 column 26"},
      {R"({"settings":{"timeout":null}})", "invalid type: null, expected f64 at line 1 column 27"},
      {R"({"settings":{"timeout":"10"}})", "invalid type: string \"10\", expected f64 at line 1 column 27"},
      {R"({"settings":{"onError":"Stop"}})",
       "unknown variant `Stop`, expected `stop` or `continue` at line 1 column 29"},
      {R"({"settings":{"onError":{"stop":1}}})", "invalid type: integer `1`, expected unit at line 1 column 32"},
      {R"({"settings":{"onError":null}})", "invalid type: null, expected string or map at line 1 column 27"},
      {R"({"settings":{"onError":true}})", "invalid type: boolean `true`, expected string or map at line 1 column 27"},
      {R"({"settings":{"onError":3}})", "invalid type: integer `3`, expected string or map at line 1 column 24"},
      {R"({"settings":{"onError":[]}})", "invalid type: sequence, expected string or map at line 1 column 23"},
      {R"({"settings":{"onError":{}}})", "invalid value: map, expected map with a single key at line 1 column 25"},
      {R"({"settings":{"showOverlay":1}})", "invalid type: integer `1`, expected a boolean at line 1 column 28"},
      {R"({"settings":[]} )", "(loaded)"},
      {R"({"settings":"x"})", "invalid type: string \"x\", expected struct Settings at line 1 column 15"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"steps":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"steps":[{"type":"a","enabled":"false"}]})",
       "invalid type: string \"false\", expected a boolean at line 1 column 39"},
      {R"({"steps":[{"type":"a","params":[]}]})", "invalid type: sequence, expected a map at line 1 column 31"},
      {R"({"steps":[{"type":"a","children":[1]}]})",
       "invalid type: integer `1`, expected struct Step at line 1 column 35"},
      // missing and repeated members, positional forms
      {R"({"steps":[{"id":"a"}]})", "missing field `type` at line 1 column 20"},
      {R"({"vars":[{"value":1}]})", "missing field `name` at line 1 column 20"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"steps":[{"type":"a", "type":"b"}]})", "duplicate field `type` at line 1 column 29"},
      {R"({"steps":[[]]})", "invalid length 0, expected struct Step with 7 elements at line 1 column 12"},
      {R"({"steps":[["a"]]})", "invalid length 1, expected struct Step with 7 elements at line 1 column 15"},
      {R"({"vars":[[]]})", "invalid length 0, expected struct VarDef with 4 elements at line 1 column 11"},
      {R"({"steps":[["a","b",true,"",{},[],[],1]]})", "trailing characters at line 1 column 37"},
      // syntax, refused numbers
      {" \xEF\xBB\xBF{}", "expected value at line 1 column 2"},
      {"{\n  \"name\": \"a\",\n}", "trailing comma at line 3 column 1"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {R"({"name":"a)", "EOF while parsing a string at line 1 column 10"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({,})", "key must be a string at line 1 column 2"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"name":"\ud800"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"name":"\x"})", "invalid escape at line 1 column 11"},
      {"{\"name\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"name\":\"\xC3\"}", "invalid unicode code point at line 1 column 10"},
      {R"({"settings":{"timeout":01}})", "invalid number at line 1 column 25"},
      {R"({"settings":{"timeout":1e999}})", "number out of range at line 1 column 28"},
      {R"({"steps":[{"type":"a","params":{"n":-1e400}}]})", "number out of range at line 1 column 42"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    std::string want = c.message;
    // "(loaded)" is the helper's own marker and not a reader message, so it must not get the
    // prefix.
    if (want != "(loaded)") want = "invalid script JSON: " + want;
    EXPECT_EQ(load_error(c.text), want) << c.text;
  }
}

// These refusals come after the JSON has been read, so they carry no prefix and no position. The
// second case is wrong in both members and must name the format. The match is case-sensitive, and
// version 0 loads because only a version above 1 counts as newer.
TEST(LoadScript, ChecksFormatBeforeVersion) {
  const ErrorCase cases[] = {
      {R"({"format":"Kolvane"})", "not an Kolvane script (format \"Kolvane\")"},
      {R"({"format":"other","version":7})", "not an Kolvane script (format \"other\")"},
      {R"({"version":2})", "this script needs a newer Kolvane (file version 2, supported 1)"},
      {R"({"version":0})", "(loaded)"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.text), c.message) << c.text;
}

TEST(LoadScript, EmptyObjectAndEmptyArrayGiveTheDefaultScript) {
  // An empty array is the positional form with all members left off, so it gives the same defaults
  // as an empty object. Byte order marks are skipped only at the very start, two in a row
  // included; after a space one is refused, as the error table above shows.
  for (const char* text : {"{}", "[]", "\xEF\xBB\xBF\xEF\xBB\xBF {} \n"}) {
    auto s = load_script(text);
    // ASSERT rather than EXPECT, because the lines below dereference the result and must not run
    // when loading failed.
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->format, "kolvane");
    EXPECT_EQ(s->version, 1u);
    EXPECT_EQ(s->name, "");
    EXPECT_EQ(s->settings.stepDelay, 150u);
    EXPECT_EQ(s->settings.timeout, 10.0);
    EXPECT_EQ(s->settings.onError, OnError::stop);
    EXPECT_EQ(s->settings.abortHotkey, "Pause");
    EXPECT_TRUE(s->settings.showOverlay);
    EXPECT_TRUE(s->vars.empty());
    EXPECT_TRUE(s->steps.empty());
  }
}

TEST(LoadScript, PartialSettingsKeepOtherDefaultsAndPositionalFormsRead) {
  // Arrays fill members by position and the rest keep their defaults. For a variable the order is
  // name, value, ask, so ["v"] leaves the value null; for a step it is id, then type, so
  // ["x","wait"] stays enabled with empty params.
  auto s = load_script(R"({"settings":{"retries":2},
    "vars":[["v"], ["w", [1], true]],
    "steps":[["x","wait"]]})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->settings.retries, 2u);
  EXPECT_EQ(s->settings.stepDelay, 150u);
  EXPECT_EQ(s->settings.timeout, 10.0);
  ASSERT_EQ(s->vars.size(), 2u);
  EXPECT_TRUE(s->vars[0].value.is_null());
  EXPECT_EQ(s->vars[1].value, Value::array({1}));
  EXPECT_TRUE(s->vars[1].ask);
  ASSERT_EQ(s->steps.size(), 1u);
  EXPECT_EQ(s->steps[0].id, "x");
  EXPECT_EQ(s->steps[0].type, "wait");
  EXPECT_TRUE(s->steps[0].enabled);
  EXPECT_TRUE(s->steps[0].params.is_object());
}

TEST(LoadScript, NumbersStepsByPreorderPosition) {
  // Children are numbered before the else branch, and a disabled step still takes a number: "if"
  // is s1, b is s2, c is s3, d is s4 and e is s5.
  auto s = load_script(R"({"steps":[
    {"type":"if","children":[{"type":"b"},{"type":"c","enabled":false}],"else":[{"type":"d"}]},
    {"type":"e"}]})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(ids(*s), (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5"}));

  // Ids are positions, not free names: a taken id may be given again.
  auto t = load_script(R"({"steps":[{"id":"s2","type":"a"},{"type":"b"},{"id":"","type":"c"}]})");
  ASSERT_TRUE(t) << t.error();
  // The second step has no id and sits at position 2, so it becomes s2 beside the given one. An
  // empty id counts as missing, which makes the third step s3.
  EXPECT_EQ(ids(*t), (std::vector<std::string>{"s2", "s2", "s3"}));

  // The counter holds the last number used and goes up before an id is made, so 10 gives s11
  // first. A step that keeps its own id still moves the counter, which ends at 12.
  std::vector<Step> steps(2);
  steps[1].id = "keep";
  std::uint64_t counter = 10;
  number_steps(steps, counter);
  EXPECT_EQ(steps[0].id, "s11");
  EXPECT_EQ(steps[1].id, "keep");
  EXPECT_EQ(counter, 12u);
}


// Level 127 reads and level 128 is refused. In the long bracket run below, the first 36 characters
// open four levels: script, step list, step and params. The brackets start at column 37, so the
// one at column 160 is the 124th, and 4 + 124 makes it level 128.
TEST(LoadScript, NestingStopsAt128Levels) {
  EXPECT_TRUE(load_script(nested_script(127))) << load_error(nested_script(127));
  EXPECT_TRUE(load_script(nested_script(126)));
  std::string deep = nested_script(128);
  std::string err = load_error(deep);
  // rfind with position 0 matches only at the start of the string, which makes this a prefix test.
  // The column is left open because it depends on the text nested_script builds.
  EXPECT_EQ(err.rfind("invalid script JSON: recursion limit exceeded at line 1 column ", 0), 0u) << err;

  // Far deeper than any stack allows: refused, not crashed.
  EXPECT_EQ(load_error(R"({"steps":[{"type":"a","params":{"a":)" + std::string(100000, '[')),
            "invalid script JSON: recursion limit exceeded at line 1 column 160");
  // A member no record knows is skipped however deep it nests.
  std::string skipped = R"({"x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_TRUE(load_script(skipped));
}

// An empty list or object holds nothing to descend into: it is no level, so
// the deepest script that reads still reads once the writer has given its
// innermost step "params": {}.
TEST(LoadScript, AnEmptyListOrObjectIsNoLevel) {
  // The innermost step already sits at level 127, so the "params": {} added on writing would be
  // level 128 if an empty object counted, and the written text could not be loaded again.
  std::string deepest = nested_script(127);
  auto s = load_script(deepest);
  ASSERT_TRUE(s) << s.error();
  std::string written = script_to_json(*s);
  EXPECT_NE(written.find(R"("params": {})"), std::string::npos);
  auto again = load_script(written);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(script_to_json(*again), written);

  // Whitespace between the brackets still counts as empty. Params holding "value" is no longer
  // empty, whatever the value is, so it becomes level 128 and fails; a children list with one step
  // in it fails the same way.
  struct Case {
    const char* leaf;  // the innermost step, at level 127
    bool reads;
  } cases[] = {
      {R"({"type":"loop","params":{},"children":[]})", true},
      {R"({"type":"loop","params":{ }, "children":[ ]})", true},
      {R"({"type":"set","params":{"value":[]}})", false},
      {R"({"type":"set","params":{"value":{}}})", false},
      {R"({"type":"loop","children":[{"type":"wait"}]})", false},
  };
  // Splits the text around the innermost step so that each leaf can take its place at the same
  // depth. The search string closes right after the type, so it matches only a step with no other
  // member.
  std::string before = deepest.substr(0, deepest.find(R"({"type":"loop"})"));
  std::string after = deepest.substr(before.size() + std::string(R"({"type":"loop"})").size());
  for (const auto& c : cases) EXPECT_EQ(load_script(before + c.leaf + after).ok(), c.reads) << c.leaf;
}

TEST(ScriptToJson, MatchesGoldenFileAndRoundTripsStably) {
  std::string want = read_testdata("script_full.out.brix");
  // Stops here when the golden file could not be read, instead of reporting a long and misleading
  // difference below.
  ASSERT_FALSE(want.empty());
  auto s = load_script(read_testdata("script_full.brix"));
  ASSERT_TRUE(s) << s.error();
  std::string written = script_to_json(*s);
  EXPECT_EQ(written, want);
  // Reading the output and writing it again must change nothing, which shows that ids and defaults
  // filled in by the first load are stable.
  auto again = load_script(written);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(script_to_json(*again), written);
  // The output starts without a byte order mark, though the reader accepts one, and ends at the
  // closing brace without a newline.
  EXPECT_NE(written.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(written.back(), '\n');
}

TEST(ScriptToJson, DefaultScriptLayout) {
  // Fixes the member order, the two-space indent, empty lists kept on one line, and the ".0" that
  // marks the timeout as a real even when it is whole.
  const char* want =
      "{\n"
      "  \"format\": \"kolvane\",\n"
      "  \"version\": 1,\n"
      "  \"name\": \"\",\n"
      "  \"settings\": {\n"
      "    \"stepDelay\": 150,\n"
      "    \"timeout\": 10.0,\n"
      "    \"onError\": \"stop\",\n"
      "    \"retries\": 0,\n"
      "    \"askBeforeRun\": false,\n"
      "    \"runAsAdmin\": false,\n"
      "    \"abortHotkey\": \"Pause\",\n"
      "    \"showOverlay\": true\n"
      "  },\n"
      "  \"vars\": [],\n"
      "  \"steps\": []\n"
      "}";
  EXPECT_EQ(script_to_json(Script{}), want);
}

TEST(ScriptToJson, RealNumbersAndEscapes) {
  struct Case {
    double timeout;
    const char* text;
  };
  // Covers negative zero, a value with no exact binary form, a large exponent written with its
  // plus sign, and 5e-324, the smallest positive double.
  const Case reals[] = {
      {10.0, "10.0"}, {0.5, "0.5"}, {2.25, "2.25"}, {-0.0, "-0.0"}, {0.1, "0.1"},
      {1e300, "1e+300"}, {5e-324, "5e-324"}, {123456789.0, "123456789.0"},
  };
  for (const auto& c : reals) {
    Script s;
    s.settings.timeout = c.timeout;
    std::string text = script_to_json(s);
    // The search runs to the comma and newline so that a longer number cannot pass: "10.0" alone
    // would also be found in "10.01".
    EXPECT_NE(text.find(std::string("\"timeout\": ") + c.text + ",\n"), std::string::npos) << text;
    auto back = load_script(text);
    ASSERT_TRUE(back) << back.error();
    // -0.0 == 0.0 is true, so the equality check below would miss a lost sign.
    EXPECT_EQ(std::signbit(back->settings.timeout), std::signbit(c.timeout));
    EXPECT_EQ(back->settings.timeout, c.timeout);
  }

  Script s;
  // The length is given because the string contains a NUL, which would otherwise end it early. The
  // 17 bytes count é as two, its size in UTF-8.
  s.name = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\0é", 17);
  s.settings.onError = OnError::cont;
  std::string text = script_to_json(s);
  EXPECT_NE(text.find(R"("name": "q\"b\\s/\b\f\n\r\t\u0001\u001f)" "\x7f" R"(\u0000é",)"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("onError": "continue")"), std::string::npos);
  auto back = load_script(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->name, s.name);
}

TEST(ScriptToJson, NonFiniteTimeoutIsWrittenAsNullWhichReadingRefuses) {
  // Reading never produces a non-finite number, so what it loads writes
  // back loadable; a timeout set to infinity by hand is written as null.
  Script s;
  s.settings.timeout = std::numeric_limits<double>::infinity();
  std::string text = script_to_json(s);
  EXPECT_NE(text.find("\"timeout\": null,"), std::string::npos);
  // 1e400 is beyond the largest double, about 1.8e308. It has to be refused rather than rounded to
  // infinity, or a loaded script could be written as null and then fail to load.
  EXPECT_EQ(load_error(R"({"settings":{"timeout":1e400}})"),
            "invalid script JSON: number out of range at line 1 column 28");
}

// An empty comment, children list or else list is left out, while id, enabled and params are
// written even when empty. Params keep the order of insertion, so b stays before a.
TEST(ScriptToJson, LeavesOutEmptyOptionalMembers) {
  Step st;
  st.type = "wait";
  Value v = step_to_value(st);
  EXPECT_EQ(v.dump(), R"({"id":"","type":"wait","enabled":true,"params":{}})");
  st.comment = "c";
  st.params["b"] = 1;
  st.params["a"] = 1.5;
  // Appends a copy of the step as it was before this call, so the nested step has no else list of
  // its own in the expected text.
  st.else_.push_back(st);
  v = step_to_value(st);
  EXPECT_EQ(v.dump(),
            R"({"id":"","type":"wait","enabled":true,"comment":"c","params":{"b":1,"a":1.5},)"
            R"("else":[{"id":"","type":"wait","enabled":true,"comment":"c","params":{"b":1,"a":1.5}}]})");

  Script s;
  s.vars.push_back(VarDef{"v", Value(), false, ""});
  std::string text = script_to_json(s);
  // The match runs through the closing brace to prove that nothing follows "ask", so the empty
  // prompt is left out. The null value and the false flag are still written.
  EXPECT_NE(text.find("\"name\": \"v\",\n      \"value\": null,\n      \"ask\": false\n    }"),
            std::string::npos)
      << text;
}

// A parsed value has no line or column, so messages end without a position. Too many elements also
// reads differently: here the length 8 is named, while the text reader reports trailing
// characters.
TEST(StepFromValue, SameRulesWithoutPosition) {
  const ErrorCase cases[] = {
      {R"({"id":"a"})", "missing field `type`"},
      {R"({"type":"a","enabled":"false"})", "invalid type: string \"false\", expected a boolean"},
      {R"({"type":"a","params":null})", "invalid type: null, expected a map"},
      {R"({"type":"a","children":[{"type":5}]})", "invalid type: integer `5`, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct Step with 7 elements"},
      {R"(["a","b",true,"",{},[],[],1])", "invalid length 8, expected fewer elements in array"},
      {R"("wait")", "invalid type: string \"wait\", expected struct Step"},
      {R"(null)", "invalid type: null, expected struct Step"},
  };
  for (const auto& c : cases) {
    auto r = step_from_value(Value::parse(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }

  // Mixes an unknown member, which is dropped, with a positional step in the else list, which is
  // written back as an object. The 2.0 must stay a real and z must stay before y.
  Value v = Value::parse(R"({"type":"a","x":1,"params":{"z":1,"y":2.0},"else":[["", "b"]]})");
  auto r = step_from_value(v);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->id, "");  // not numbered
  EXPECT_EQ(r->params.dump(), R"({"z":1,"y":2.0})");
  ASSERT_EQ(r->else_.size(), 1u);
  EXPECT_EQ(r->else_[0].type, "b");
  EXPECT_EQ(step_to_value(*r).dump(),
            R"({"id":"","type":"a","enabled":true,"params":{"z":1,"y":2.0},)"
            R"("else":[{"id":"","type":"b","enabled":true,"params":{}}]})");

  // Values built in memory may hold what JSON text cannot.
  Value inf = Value::parse(R"({"type":"a"})");
  // Indexing adds the missing params object and its member. JSON text has no way to write
  // infinity, so the check for finite numbers is reached only through a value changed in memory.
  inf["params"]["n"] = std::numeric_limits<double>::infinity();
  auto bad = step_from_value(inf);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid value: floating point `inf`, expected a finite number");
}

// Unknown members are dropped at three places: the script, its settings and a step. Inside params
// nothing is unknown, so its members are kept, nested objects included, in the order they were
// given.
TEST(LoadScript, UnknownMembersAreDroppedAndParamsKeepOrder) {
  auto s = load_script(R"({"extra":{"a":[1,{"b":null}]},"settings":{"zzz":1},
    "steps":[{"type":"t","note":"x","params":{"z":1,"a":2,"m":{"y":1,"x":2}}}]})");
  ASSERT_TRUE(s) << s.error();
  std::string text = script_to_json(*s);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("zzz"), std::string::npos);
  EXPECT_EQ(text.find("note"), std::string::npos);
  EXPECT_EQ(s->steps[0].params.dump(), R"({"z":1,"a":2,"m":{"y":1,"x":2}})");
}

}  // namespace
}  // namespace script_tests
}  // namespace kolvane
