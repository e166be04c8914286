#include <gtest/gtest.h>

#include "tests/runner_process.h"

namespace kolvane::e2e {
namespace {

using Lines = std::vector<std::string>;

TEST(RunnerModes, EndsWithTheCodeOfTheChosenMode) {
  struct Case {
    std::vector<std::string> args;
    int code;
    bool error_line;  // a one-shot {"error": ...} answer
  } cases[] = {
      {{"--pick", "--record"}, 1, true},
      {{"--pick-window"}, 1, true},
      {{"--record", "--flash", "t.json"}, 1, true},
      {{"--edit"}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Finished f = run_to_end(c.args);
    EXPECT_EQ(f.code, c.code);
    ASSERT_EQ(f.lines.size(), 1u);
    auto v = nlohmann::ordered_json::parse(f.lines[0]);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v["error"].is_string());
  }
}

TEST(RunnerModes, RunWithoutScriptIsFatal) {
  Finished f = run_to_end({"--events", "--lang", "en"});
  EXPECT_EQ(f.code, 2);
  EXPECT_EQ(f.lines, (Lines{R"({"kind":"outcome","ok":false,"stopped":false,)"
                            R"("error":"No script to run. Open a .brix file.","failedStep":null,"vars":{}})"}));
}

}  // namespace
}  // namespace kolvane::e2e
