// Script values from the editor's interface: the file's reading rules, then
// the loader's checks and step numbering.
#include <gtest/gtest.h>

#include <string>

#include "core/script/script.h"
#include "core/script/script_read.h"
#include "core/testing/scripts.h"

namespace kolvane {
namespace script_value_tests {
namespace {

TEST(ScriptFromValue, RefusesWhatAScriptFileRefuses) {
  struct Case {
    const char* value;
    const char* error;
  } cases[] = {
      {R"({"settings":{"stepDelay":1.5}})", "invalid script: invalid type: floating point `1.5`, expected u64"},
      {R"({"settings":{"retries":-1}})", "invalid script: invalid value: integer `-1`, expected u32"},
      {R"({"settings":{"retries":4294967296}})",
       "invalid script: invalid value: integer `4294967296`, expected u32"},
      {R"({"settings":{"timeout":null}})", "invalid script: invalid type: null, expected f64"},
      {R"({"settings":{"onError":"fail"}})",
       "invalid script: unknown variant `fail`, expected `stop` or `continue`"},
      {R"({"steps":[{"id":"a"}]})", "invalid script: missing field `type`"},
      {R"({"vars":[{"value":1}]})", "invalid script: missing field `name`"},
      {R"({"steps":[{"type":"wait","params":[]}]})", "invalid script: invalid type: sequence, expected a map"},
      {R"({"format":"other"})", "not an Kolvane script (format \"other\")"},
      {R"({"version":2})", "this script needs a newer Kolvane (file version 2, supported 1)"},
  };
  for (const auto& c : cases) {
    auto r = script_from_value(Value::parse(c.value));
    ASSERT_FALSE(r.ok()) << c.value;
    EXPECT_EQ(r.error(), c.error) << c.value;
  }
}

TEST(ScriptFromValue, FillsDefaultsIdsAndDropsEmptyMembers) {
  Value v = Value::parse(R"({"name":"n","unknown":1,"steps":[
      {"id":"","type":"if","comment":"","else":[],"children":[{"type":"wait","params":{"b":1,"a":2}}]},
      {"id":"keep","type":"wait"}]})");
  auto r = script_from_value(v);
  ASSERT_TRUE(r) << r.error();
  Value out = script_to_value(*r);
  EXPECT_EQ(out.dump(),
            R"({"format":"kolvane","version":1,"name":"n","settings":{"stepDelay":150,"timeout":10.0,)"
            R"("onError":"stop","retries":0,"askBeforeRun":false,"runAsAdmin":false,"abortHotkey":"Pause",)"
            R"("showOverlay":true},"vars":[],"steps":[{"id":"s1","type":"if","enabled":true,"params":{},)"
            R"("children":[{"id":"s2","type":"wait","enabled":true,"params":{"b":1,"a":2}}]},)"
            R"({"id":"keep","type":"wait","enabled":true,"params":{}}]})");
}

TEST(ScriptToValue, VarsWithoutAnEmptyPrompt) {
  auto r = script_from_value(Value::parse(R"({"vars":[{"name":"a","value":1},{"name":"b","prompt":"p","ask":true}]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(script_to_value(*r)["vars"].dump(),
            R"([{"name":"a","value":1,"ask":false},{"name":"b","value":null,"ask":true,"prompt":"p"}])");
}

// A script value nested `levels` deep through steps' children, or through
// one parameter's arrays.

std::string nested_param(int levels) {
  // Script, step list, step and params are four levels.
  int arrays = levels - 4;
  return R"({"steps":[{"type":"set","params":{"value":)" + std::string(arrays, '[') + "0" +
         std::string(arrays, ']') + "}}]}";
}

// The value reader keeps the file reader's nesting limit: the same depths
// read, the same depth fails, and a value nested far deeper than the stack
// allows (as the interface may send) is refused instead of descended into.
TEST(ScriptFromValue, NestingStopsAt128LevelsAsInAFile) {
  struct Case {
    std::string text;
    bool reads;
    const char* deeper = "";  // what the save's refusal names
  } cases[] = {
      {nested_script(126), true},
      {nested_script(127), true},
      {nested_script(128), false, "step 63 (\"loop\")"},
      {nested_param(127), true},
      {nested_param(128), false, "step 1 (\"set\")"},
      {nested_script(3000), false, "step 64 (\"loop\")"},
      {nested_param(100000), false, "step 1 (\"set\")"},
  };
  for (const auto& c : cases) {
    Value v = Value::parse(c.text);
    auto from_value = read_record_value<Script>(v, read_script);
    auto from_text = read_record_text<Script>(c.text, read_script);
    EXPECT_EQ(from_value.ok(), c.reads) << c.text.size();
    EXPECT_EQ(from_text.ok(), c.reads) << c.text.size();
    if (!c.reads) {
      ASSERT_FALSE(from_value.ok());
      EXPECT_EQ(from_value.error(), "recursion limit exceeded");
      EXPECT_EQ(script_from_value(v).error(),
                std::string("invalid script: a script may nest at most 127 levels of lists and "
                            "objects, and ") +
                    c.deeper + " goes deeper");
    }
  }
  // The editor's round trip of the deepest script: the value that opening
  // answers (every step with "params") saves.
  auto opened = load_script(nested_script(127));
  ASSERT_TRUE(opened) << opened.error();
  auto saved = script_from_value(script_to_value(*opened));
  EXPECT_TRUE(saved) << saved.error();
  // An empty list or object is no level, as in a file; one holding anything is.
  EXPECT_TRUE(script_from_value(Value::parse(R"({"steps":[{"type":"set","params":{"value":)" +
                                             std::string(124, '[') + std::string(124, ']') + "}}]}")));
  // A step read on its own counts its levels from itself.
  EXPECT_EQ(step_from_value(Value::parse(nested_param(3000)).at("steps").at(0)).error(),
            "recursion limit exceeded");
}

// A refusal for depth names the limit and the step (by its number in the
// editor's list) or the variable that goes past it, wherever it lies.
TEST(ScriptFromValue, TooDeepNamesTheStepThatGoesDeeper) {
  // the deepest script a file may hold, opened: 62 loops around a wait,
  // every step then with its (empty) parameters
  std::string text = R"({"type":"wait"})";
  for (int i = 0; i < 62; ++i) text = R"({"type":"loop","children":[)" + text + "]}";
  auto opened = load_script(R"({"steps":[)" + text + "]}");
  ASSERT_TRUE(opened) << opened.error();
  const Value deepest = script_to_value(*opened);
  // the same with a step added in the innermost loop, after its wait
  auto grown = [&](const char* step) {
    Value v = deepest;
    Value* inner = &v["steps"][0];
    while ((*inner)["children"][0]["type"] == "loop") inner = &(*inner)["children"][0];
    (*inner)["children"].push_back(Value::parse(step));
    return v;
  };
  const char* limit = "invalid script: a script may nest at most 127 levels of lists and objects, and ";
  struct Case {
    Value value;
    std::string error;  // empty: saves
  } cases[] = {
      // a step added in the innermost loop, after its wait: its parameters are the 128th level
      {grown(R"({"id":"n","type":"wait","enabled":true,"params":{"seconds":1}})"),
       std::string(limit) + "step 64 (\"wait\") goes deeper"},
      // the same step without parameters fits
      {grown(R"({"id":"n","type":"stop","enabled":true,"params":{}})"), ""},
      // a block there whose own step would lie deeper still
      {grown(R"({"id":"n","type":"if","enabled":true,"params":{},"children":[{"type":"stop"}],)"
             R"("else":[]})"),
       std::string(limit) + "step 65 (\"stop\") goes deeper"},
      // the else branch counts after the children
      {Value::parse(R"({"steps":[{"type":"if","children":[{"type":"stop"}],"else":[{"type":"set",)"
                    R"("params":{"value":)" + std::string(124, '[') + "1" + std::string(124, ']') +
                    "}}]}]}"),
       std::string(limit) + "step 3 (\"set\") goes deeper"},
      {Value::parse(R"({"vars":[{"name":"ok","value":[1]},{"name":"big","value":)" +
                    std::string(125, '[') + "1" + std::string(125, ']') + "}]}"),
       std::string(limit) + "the value of variable \"big\" goes deeper"},
  };
  for (const auto& c : cases) {
    auto r = script_from_value(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace script_value_tests
}  // namespace kolvane
