#include "editor/runner_line.h"

#include <gtest/gtest.h>

namespace kolvane::editor {
namespace runner_line_tests {
namespace {

// The pump reads a line's kind without building its object: the same lines
// must pass, with the same kind and text, as the whole object would give.
TEST(RunnerLineKind, TheSameLinesPassAsWithTheWholeObject) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const struct {
    std::string line;
    std::optional<std::string> kind;
  } cases[] = {
      {R"({"kind":"step","id":"s","line":"Set variable \u00b7 x","n":12})", "step"},
      {R"(  {"n":-0.5e+3, "kind" : "stepDone", "ok":true,"error":null}  )", "stepDone"},
      {R"({"kind":"var","name":"x","value":{"kind":5,"a":[1,{"b":"\ud83d\ude00"}]}})", "var"},
      {R"({"kind":5,"kind":"log"})", "log"},  // a later member replaces an earlier one
      {R"({"kind":"log","kind":5})", std::nullopt},
      {R"({"kind":"log","kind":[1]})", std::nullopt},
      {R"({"\u006bind":"outcome"})", "outcome"},  // an escaped name
      {R"({"kind":"out\u0063ome"})", "outcome"},
      {R"({"a":{"kind":"step"}})", std::nullopt},
      {"\xEF\xBB\xBF{\"kind\":\"paused\"}", "paused"},  // the library skips a byte-order mark
      {"{\"kind\":\"log\",\"v\":" + deep + "}", "log"},
      {R"(["kind","step"])", std::nullopt},
      {R"("kind")", std::nullopt},
      {"", std::nullopt},
      {"{}", std::nullopt},
      {R"({"kind":"step"} x)", std::nullopt},
      {R"({"kind":"step",})", std::nullopt},
      {R"({"kind":"step","n":01})", std::nullopt},
      {R"({"kind":"step","n":1.})", std::nullopt},
      {R"({"kind":"step","n":-})", std::nullopt},
      {R"({"kind":"step","v":tru})", std::nullopt},
      {"{\"kind\":\"st\tep\"}", std::nullopt},  // a control character in a string
      {R"({"kind":"step","v":"\ud800"})", std::nullopt},  // a lone half of a pair
      {R"({"kind":"step","v":"\udc00\ud800"})", std::nullopt},
      {R"({"kind":"step","v":"\x"})", std::nullopt},
      {R"({"kind":"step")", std::nullopt},
      {R"({"kind":"step","n":1e999})", std::nullopt},  // beyond a double's range
      {R"({"kind":"step","n":1e-999})", "step"},
      {std::string("{\"kind\":\"var\"}\0 8\"n}", 20), "var"},  // the library ends the text at a NUL
      {std::string("{\"kind\":\"v\0r\"}", 14), std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = runner_line_text(c.line);
    auto whole = parse_runner_line(c.line);
    EXPECT_EQ(read ? std::optional<std::string>(read->kind) : std::nullopt, c.kind) << c.line;
    EXPECT_EQ(whole ? std::optional<std::string>((*whole)["kind"].get<std::string>()) : std::nullopt, c.kind)
        << c.line;
    // what goes on to the page is plain JSON of the same object
    if (read && whole) {
      EXPECT_EQ(Value::parse(read->json()), *whole) << c.line;
    }
  }
}

}  // namespace
}  // namespace runner_line_tests
}  // namespace kolvane::editor
