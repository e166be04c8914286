/*
 * Checks the target records in all directions: reading from a parsed value and from file text, the
 * exact wording of refusals, writing back, and the short descriptions. Whole structs are compared
 * through their defaulted equality, so a wrong field cannot slip by. target_of is the shortcut for
 * input that is expected to be good; the refusal tests call the readers themselves.
 */
#include "core/script/target.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace target_tests {
namespace {

// A refused input is recorded as a failure and gives a default Target, so the test goes on. It
// uses EXPECT_TRUE because the ASSERT macros need a function that returns void.
Target target_of(const char* json) {
  auto t = target_from_value(Value::parse(json));
  EXPECT_TRUE(t) << json << ": " << (t ? "" : t.error());
  return t ? *t : Target{};
}

TEST(Target, ReadsObjectAndPositionalForms) {
  // The window carries an unknown member "x", which must be ignored. The second segment is in the
  // positional form with three of its five fields.
  Target t = target_of(R"({"window":{"title":"*Notepad","process":"notepad.exe","class":"Notepad","x":1},
    "path":[{"type":"Edit","name":"Text","aid":"15","cls":"Edit","idx":2}, ["Button", "", "ok"]],
    "point":{"x":-4,"y":7}})");
  EXPECT_EQ(t.window, (WinSel{"*Notepad", "notepad.exe", "Notepad"}));
  ASSERT_EQ(t.path.size(), 2u);
  EXPECT_EQ(t.path[0], (PathSeg{"Edit", "Text", "15", "Edit", 2}));
  // The fields the array stops short of, cls and idx, keep their defaults.
  EXPECT_EQ(t.path[1], (PathSeg{"Button", "", "ok", "", 0}));
  EXPECT_EQ(t.point, (Pt{-4, 7}));

  // The target itself may be positional as well: window, path, point.
  Target p = target_of(R"([{}, [], [1, 2]])");
  EXPECT_EQ(p.window, WinSel{});
  EXPECT_TRUE(p.path.empty());
  EXPECT_EQ(p.point, (Pt{1, 2}));

  // A null point and an absent one mean the same.
  EXPECT_FALSE(target_of(R"({"point":null})").point);
  EXPECT_FALSE(target_of(R"({})").point);

  auto w = winsel_from_value(Value::parse(R"(["a", "b"])"));
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, (WinSel{"a", "b", ""}));
}

// The messages are compared in full, so their wording counts as part of the behaviour.
TEST(Target, RefusesWithTheReadersMessage) {
  struct Case {
    const char* json;
    const char* message;
  };
  // The range rows sit just past the limits: 2147483648 is one more than an i32 holds, -2147483649
  // one less, and 4294967296 one more than a u32 holds. An empty point names `x`, the first
  // required field.
  const Case cases[] = {
      {R"({"point":[5]})", "invalid length 1, expected struct Pt with 2 elements"},
      {R"({"point":{"x":1.5,"y":2}})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"point":{"y":2}})", "missing field `x`"},
      {R"({"point":{}})", "missing field `x`"},
      {R"({"point":{"x":1}})", "missing field `y`"},
      {R"({"point":{"x":2147483648,"y":0}})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"point":{"x":0,"y":-2147483649}})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"point":"1,2"})", "invalid type: string \"1,2\", expected struct Pt"},
      {R"({"path":{}})", "invalid type: map, expected a sequence"},
      {R"({"path":[{"idx":-1}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"path":[{"idx":4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"path":[5]})", "invalid type: integer `5`, expected struct PathSeg"},
      {R"({"window":"Notepad"})", "invalid type: string \"Notepad\", expected struct WinSel"},
      {R"({"window":{"title":null}})", "invalid type: null, expected a string"},
      {R"(true)", "invalid type: boolean `true`, expected struct Target"},
  };
  for (const auto& c : cases) {
    auto t = target_from_value(Value::parse(c.json));
    // Stops here if a row is accepted, because the next line asks for an error that would not
    // exist.
    ASSERT_FALSE(t) << c.json;
    EXPECT_EQ(t.error(), c.message) << c.json;
  }
  // Negative bounds of the point are fine.
  EXPECT_EQ(target_of(R"({"point":{"x":-2147483648,"y":2147483647}})").point,
            (Pt{-2147483647 - 1, 2147483647}));
}

TEST(Target, ReadsFileTextWithPositions) {
  // The line feed after the closing brace is allowed; only further content counts as trailing
  // characters.
  auto t = target_from_json("{\"window\": {\"process\": \"a.exe\"},\n \"point\": [3, 4]}\n");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->window.process, "a.exe");
  EXPECT_EQ(t->point, (Pt{3, 4}));

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{\"point\": [5]}", "invalid length 1, expected struct Pt with 2 elements at line 1 column 13"},
      {"{\"window\": {},\n \"window\": {}}", "duplicate field `window` at line 2 column 9"},
      {"{\"point\": {\"x\": 1.5}}", "invalid type: floating point `1.5`, expected i32 at line 1 column 19"},
      {"{} {}", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = target_from_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(Target, WritesOnlyWhatIsSet) {
  // Even a default target writes its window.
  EXPECT_EQ(target_to_value(Target{}).dump(), R"({"window":{}})");
  Target t;
  t.window = WinSel{"T", "", "C"};
  // The first segment is empty on purpose: it must come out as {} and keep its place before the
  // second.
  t.path = {PathSeg{}, PathSeg{"Edit", "", "", "x", 3}};
  t.point = Pt{-1, 2};
  Value v = target_to_value(t);
  EXPECT_EQ(v.dump(),
            R"({"window":{"title":"T","class":"C"},"path":[{},{"type":"Edit","cls":"x","idx":3}],)"
            R"("point":{"x":-1,"y":2}})");
  // The round trip shows that the omitted fields come back as their defaults.
  auto back = target_from_value(v);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, t);
  EXPECT_EQ(winsel_to_value(WinSel{"", "p.exe", ""}).dump(), R"({"process":"p.exe"})");
}

// Fills cls and idx with values that must not turn up in any description.
PathSeg seg(const char* type, const char* name, const char* aid) {
  return PathSeg{type, name, aid, "cls", 1};
}

TEST(Target, Descriptions) {
  struct WinCase {
    WinSel w;
    const char* text;
  };
  // From the full selector down to the empty one: the class appears only in the row without
  // process and title.
  const WinCase windows[] = {
      {{"Untitled", "notepad.exe", "Notepad"}, "notepad.exe \u00b7 \"Untitled\""},
      {{"Untitled", "", ""}, "\"Untitled\""},
      {{"", "", "Notepad"}, "[Notepad]"},
      {{"", "notepad.exe", "Notepad"}, "notepad.exe"},
      {{"", "", ""}, "foreground window"},
  };
  for (const auto& c : windows) EXPECT_EQ(describe_window(c.w), c.text);

  struct TargetCase {
    Target t;
    const char* text;
  };
  // Quotes inside a name are not escaped. The "List" row also has a point, and the first row a
  // window title, but a path outranks both.
  const TargetCase targets[] = {
      {{{"w", "", ""}, {seg("Pane", "", ""), seg("Button", "Say \"hi\"", "ok")}, {}}, "Button \"Say \"hi\"\""},
      {{{}, {seg("", "", "btnOK")}, {}}, "Element #btnOK"},
      {{{}, {seg("List", "", "")}, Pt{1, 1}}, "List"},
      {{{}, {}, Pt{12, -3}}, "12, -3 \u00b7 foreground window"},
      {{{"", "calc.exe", ""}, {}, {}}, "calc.exe"},
  };
  for (const auto& c : targets) EXPECT_EQ(describe_target(c.t), c.text);
}

}  // namespace
}  // namespace target_tests
}  // namespace kolvane
