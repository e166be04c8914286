/*
 * Checks how values turn into display text and how "{{ }}" references are resolved, borrowed,
 * expanded and refused. Most tests walk a table of inputs and expected results in one loop, and
 * print the row's input when it fails. Several start from sample_vars, which builds a new store on
 * every call, so a change made by one test does not reach another. Before a result is dereferenced
 * in these loops, ASSERT_TRUE on ok() leaves the test on an error, so a failing row also ends the
 * rows after it. The environment test is the exception to this isolation: it changes the process
 * itself.
 */
#include "core/script/value.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kolvane {
namespace value_tests {
namespace {

TEST(ValueToText, Table) {
  struct Case {
    Value value;
    std::string text;
  };
  // The number rows sit at the edges of the format: -0.0 loses its sign, 0.1 + 0.2 needs 17 digits
  // to read back, and 1.5e300 is written out as "15" and 299 zeros. In the nested array the null
  // element still takes a line, so 1, null and [true, 2.5] give "1", an empty line, "true" and
  // "2.5".
  const Case cases[] = {
      {Value(), ""},
      {true, "true"},
      {false, "false"},
      {7, "7"},
      {-7, "-7"},
      {2.0, "2"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {0.5, "0.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-1.25, "-1.25"},
      {1e15, "1000000000000000"},
      {1e20, "100000000000000000000"},
      {123456789012.5, "123456789012.5"},
      {1e-7, "0.0000001"},
      // The shortest digits that read back, never the binary expansion.
      {1e23, "100000000000000000000000"},
      {-1e23, "-100000000000000000000000"},
      {1.5e300, "15" + std::string(299, '0')},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
      {1.25e-10, "0.000000000125"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {123456789.125e10, "1234567891250000000"},
      // Integers are exact, also where a double would round them.
      {12345678901234567ULL, "12345678901234567"},
      {18446744073709551615ULL, "18446744073709551615"},
      {INT64_MIN, "-9223372036854775808"},
      {"héllo", "héllo"},
      {Value::array(), ""},
      {Value::array({"a", "b"}), "a\nb"},
      {Value::array({1, Value(), Value::array({true, 2.5})}), "1\n\ntrue\n2.5"},
      {Value::object(), "{}"},
      {Value::parse(R"({"b":1,"a":"x\"é","c":[null,2.5]})"), R"({"b":1,"a":"x\"é","c":[null,2.5]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_to_text(c.value), c.text) << c.value.dump();
}

// The store behind the reference tests. Its values are picked so that a wrong rule shows in the
// result, so changing one alters expected texts in several tables.
VarStore sample_vars() {
  VarStore vars;
  vars["name"] = 7;
  vars["list"] = Value::array({"a", "b"});
  vars["lines"] = "one\r\ntwo\nthree";
  vars["single"] = "only line";
  // The member called "len" competes with the property len, and the member must win; plain has no
  // such member, so its len is that of its compact JSON, 9.
  vars["obj"] = Value::parse(R"({"len":"member","x":{"y":[10,20]}})");
  vars["plain"] = Value::parse(R"({"k":"v"})");
  vars["path"] = R"(C:\data\report.final.pdf)";
  // Two spaces, six letters and one space make 9 characters but 10 bytes in UTF-8, because ß takes
  // two bytes; len must give 9.
  vars["s"] = "  Straße ";
  vars["env"] = "shadow";
  return vars;
}

TEST(Interpolate, Templates) {
  struct Case {
    Value name;
    const char* text;
    const char* expected;
  };
  // The reference ends at the first "}}", so a third brace stays as text. The last row stores a
  // template as the value: expanding it again would never settle, and the expected text is the
  // template itself.
  const Case cases[] = {
      {7, "{{name}}.txt", "7.txt"},
      {2.5, "{{name}}.txt", "2.5.txt"},
      {true, "{{name}}.txt", "true.txt"},
      {Value(), "{{name}}.txt", ".txt"},
      {"x", "no braces }} here", "no braces }} here"},
      {"x", "{{ name }}-{{name}}", "x-x"},
      {"x", "{{name}}}", "x}"},
      {"{{name}}", "{{name}}", "{{name}}"},  // expanded once only
  };
  for (const Case& c : cases) {
    VarStore vars{{"name", c.name}};
    auto r = interpolate(c.text, vars);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

TEST(Interpolate, References) {
  VarStore vars = sample_vars();
  struct Case {
    const char* text;
    const char* expected;
  };
  // An index may carry a plus sign, and one past the end gives an empty text, not an error.
  // Segments chain from left to right: path.dir.dir goes from C:\data to C:\, and one more dir
  // gives "". Upper-casing may lengthen a text, as ß becomes SS.
  const Case cases[] = {
      {"{{list}}", "a\nb"},
      {"{{list.1}}", "b"},
      {"{{list.+1}}", "b"},
      {"{{list.5}}", ""},
      {"{{list.len}}", "2"},
      {"{{lines.0}}", "one"},
      {"{{lines.1}}", "two"},
      {"{{lines.2}}", "three"},
      {"{{lines.3}}", ""},
      {"{{single.0}}", "only line"},
      {"{{name.0}}", "7"},
      {"{{obj.len}}", "member"},
      {"{{plain.len}}", "9"},  // {"k":"v"}
      {"{{obj.x.y.1}}", "20"},
      {"{{ obj . x . y . 0 }}", "10"},
      {"{{path.name}}", "report.final.pdf"},
      {"{{path.stem}}", "report.final"},
      {"{{path.ext}}", "pdf"},
      {"{{path.dir}}", R"(C:\data)"},
      {"{{path.dir.dir}}", R"(C:\)"},
      {"{{path.dir.dir.dir}}", ""},
      {"{{s.trim}}", "Straße"},
      {"{{s.trim.upper}}", "STRASSE"},
      {"{{s.lower}}", "  straße "},
      {"{{s.len}}", "9"},
      {"{{env}}", "shadow"},  // a variable named env hides the environment
  };
  for (const Case& c : cases) {
    auto r = interpolate(c.text, vars);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

TEST(Interpolate, PathProperties) {
  struct Case {
    const char* path;
    const char* name;
    const char* stem;
    const char* ext;
    const char* dir;
  };
  const Case cases[] = {
      {R"(C:\data\report.final.pdf)", "report.final.pdf", "report.final", "pdf", R"(C:\data)"},
      {"C:/data/a.txt", "a.txt", "a", "txt", "C:/data"},
      {R"(dir\sub/file.tar.gz)", "file.tar.gz", "file.tar", "gz", R"(dir\sub)"},
      {R"(C:\users\.profile)", ".profile", ".profile", "", R"(C:\users)"},
      {"archive.", "archive.", "archive", "", ""},
      {"noext", "noext", "noext", "", ""},
      {R"(C:\file.txt)", "file.txt", "file", "txt", R"(C:\)"},
      {"C:file.txt", "file.txt", "file", "txt", "C:"},
      {R"(C:\data\)", "data", "data", "", R"(C:\)"},
      {R"(C:\)", "", "", "", ""},
      {"C:", "", "", "", ""},
      {"", "", "", "", ""},
      {R"(a\..)", "", "", "", "a"},
      {"/a/./b.c", "b.c", "b", "c", "/a"},
  };
  for (const Case& c : cases) {
    VarStore vars{{"p", c.path}};
    const std::pair<const char*, const char*> props[] = {
        {"name", c.name}, {"stem", c.stem}, {"ext", c.ext}, {"dir", c.dir}};
    for (auto [prop, expected] : props) {
      // Builds "p.name", "p.stem" and so on, so one path is checked against all four properties.
      auto r = resolve_reference(std::string("p.") + prop, vars);
      ASSERT_TRUE(r.ok()) << c.path << " " << prop;
      EXPECT_EQ(*r, expected) << c.path << " " << prop;
    }
  }
}

TEST(ResolveReference, Values) {
  VarStore vars = sample_vars();
  struct Case {
    const char* ref;
    Value expected;
  };
  const Case cases[] = {
      {"list", Value::array({"a", "b"})},
      {"list.5", Value()},
      {"lines.9", Value()},
      {"list.len", 2U},
      {"name.len", 1U},
      {"obj.x", Value::parse(R"({"y":[10,20]})")},
      {"obj.x.y.0", 10U},
      {"name.0", "7"},  // a line is a text
  };
  for (const Case& c : cases) {
    auto r = resolve_reference(c.ref, vars);
    ASSERT_TRUE(r.ok()) << c.ref << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.ref;
    // The JSON library compares numbers by value across its integer and float types, so equality
    // alone would accept 2 for 2U; the type is checked as well.
    EXPECT_EQ(r->type(), c.expected.type()) << c.ref;
  }
}

// A reference to a stored value or a part of one reaches it in the store
// itself; only what a segment computes is held apart.
TEST(LookupReference, BorrowsStoredValues) {
  VarStore vars = sample_vars();
  Value big = Value::array();
  // Element i holds the number i, so big.5 must show 5.
  for (int i = 0; i < 1000; ++i) big.push_back(i);
  vars["big"] = std::move(big);
  struct Case {
    const char* ref;
    const Value* stored;  // null: a computed value
  };
  // The addresses are taken from the store after it is filled, and must stay good until the loop
  // ends. The members and indexes named here exist, so the non-const operator[] adds nothing and
  // moves nothing.
  const Case cases[] = {
      {"big", &vars["big"]},
      {" big . 5 ", &vars["big"][5]},
      {"obj.x", &vars["obj"]["x"]},
      {"obj.x.y.1", &vars["obj"]["x"]["y"][1]},
      {"big.5000", nullptr},
      {"big.len", nullptr},
      {"name.0", nullptr},
      {"name.upper", nullptr},
  };
  for (const Case& c : cases) {
    auto r = lookup_reference(c.ref, vars);
    ASSERT_TRUE(r.ok()) << c.ref << ": " << r.error();
    EXPECT_EQ(r->borrowed(), c.stored != nullptr) << c.ref;
    if (c.stored) {
      // Compares addresses, not contents: an equal copy would fail here.
      EXPECT_EQ(&r->get(), c.stored) << c.ref;
    }
    // The copy that resolve_reference gives is the same value.
    EXPECT_EQ(*resolve_reference(c.ref, vars), r->get()) << c.ref;
  }
  EXPECT_EQ(*interpolate("{{big.5}}/{{big.999}}", vars), "5/999");
}

TEST(Interpolate, Errors) {
  VarStore vars = sample_vars();
  struct Case {
    const char* text;
    const char* error;
  };
  // A sign or size that makes a segment no valid index turns it into an unknown property: -1 is
  // refused, and so is 18446744073709551616, one more than 64 bits hold. Blanks around a name are
  // gone from the message, while the unclosed error quotes the whole text, including the part
  // already expanded.
  const Case cases[] = {
      {"a {{name}} {{b", R"(unclosed "{{" in "a {{name}} {{b")"},
      {"{{missing}}", R"(variable "missing" has no value)"},
      {"{{ missing .len }}", R"(variable "missing" has no value)"},
      {"{{}}", R"(variable "" has no value)"},
      {"{{   }}", R"(variable "" has no value)"},
      {"{{name.size}}", R"(unknown property ".size")"},
      {"{{name. bogus }}", R"(unknown property ".bogus")"},
      {"{{list.-1}}", R"(unknown property ".-1")"},
      {"{{list.18446744073709551616}}", R"(unknown property ".18446744073709551616")"},
      {"{{list.}}", R"(unknown property ".")"},
      {"a {{ name } }}", R"(variable "name }" has no value)"},  // ends at the first "}}"
      {"{{missing}} {{b", R"(variable "missing" has no value)"},  // first failure wins
  };
  for (const Case& c : cases) {
    auto r = interpolate(c.text, vars);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// Sets a variable for the whole process, replacing an earlier value; nothing removes it
// afterwards.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  // Widens char by char without decoding, so names and values must be ASCII.
  std::wstring wname(name, name + std::strlen(name));
  std::wstring wvalue(value, value + std::strlen(value));
  SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
#else
  setenv(name, value, 1);
#endif
}

TEST(Interpolate, Environment) {
  set_env("KOLVANE_TEST_SET", "C:\\tmp");
  set_env("KOLVANE_TEST_EMPTY", "");
  // Left empty on purpose: a variable named env would hide the environment.
  VarStore vars;
  struct Case {
    const char* text;
    const char* expected;  // null: the error below
    const char* error;
  };
  // Further segments apply to the variable's text, so C:\tmp has len 6 and name tmp. Set but empty
  // is a value, unset is an error; KOLVANE_TEST_UNSET must therefore be absent where the tests
  // run.
  const Case cases[] = {
      {"{{env.KOLVANE_TEST_SET}}", "C:\\tmp", nullptr},
      {"{{ env . KOLVANE_TEST_SET . len }}", "6", nullptr},
      {"{{env.KOLVANE_TEST_SET.name}}", "tmp", nullptr},
      {"[{{env.KOLVANE_TEST_EMPTY}}]", "[]", nullptr},
      {"{{env.KOLVANE_TEST_UNSET}}", nullptr, R"(environment variable "KOLVANE_TEST_UNSET" is not set)"},
      {"{{env}}", nullptr, R"(environment variable "" is not set)"},
  };
  for (const Case& c : cases) {
    auto r = interpolate(c.text, vars);
    if (c.expected) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, c.expected) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(ResolveParams, DeepExpansion) {
  VarStore vars{{"a", "A"}, {"n", 3}};
  // The same template stands as a member name and as a text; only the text may change.
  Value in = Value::parse(R"({"z":"{{a}}","{{a}}":[1,"x{{n}}",{"k":null,"b":true}],"m":2.5})");
  auto r = resolve_params(in, vars);
  ASSERT_TRUE(r.ok()) << r.error();
  // Comparing the dumps also checks the member order and that numbers, null and bools pass through
  // untouched.
  EXPECT_EQ(r->dump(), R"({"z":"A","{{a}}":[1,"x3",{"k":null,"b":true}],"m":2.5})");

  // Holds two errors, a missing variable and then an unclosed template; the one met first in
  // document order must be reported.
  Value bad = Value::parse(R"({"ok":"{{a}}","deep":["{{nope}}","{{b"]})");
  auto e = resolve_params(bad, vars);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), R"(variable "nope" has no value)");
}

}  // namespace
}  // namespace value_tests
}  // namespace kolvane
