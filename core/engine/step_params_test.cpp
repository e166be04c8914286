#include "core/engine/step_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/engine/exec.h"
#include "core/engine/files.h"
#include "core/testing/scripts.h"
#include "core/testing/test_unused_platform.h"

namespace kolvane {
namespace step_params_tests {
namespace {

#ifdef _WIN32
// Absolute in the platform's own form, so that param_path must return it without the base folder.
constexpr const char* kAbsolute = "C:\\tmp\\y";
#else
constexpr const char* kAbsolute = "/tmp/y";
#endif

// Members are built in the order declared, so ctx comes last: its constructor takes script,
// platform and control. The callback captures this, so the fixture must stay in place while ctx is
// in use.
struct Fixture {
  UnusedPlatform platform;
  Script script;
  RunControlPtr control = new_run_control();
  std::vector<RunEvent> events;
  ExecContext ctx;
  Fixture()
      : ctx(script, platform, [this](RunEvent e) { events.push_back(std::move(e)); }, control) {}
};

TEST(Params, Numbers) {
  Step s = step_with({{"a", 5}, {"b", " 2,5 "}, {"c", "abc"}, {"d", true}, {"e", "-1e3"},
                      {"t", "{{v}}"}, {"u", "{{w}},5"}, {"bad", "{{missing}}"}});
  EXPECT_EQ(param_number(s, "a"), 5.0);
  // Blanks around the number are accepted and a comma works as the decimal separator.
  EXPECT_EQ(param_number(s, "b"), 2.5);
  EXPECT_EQ(param_number(s, "c"), std::nullopt);
  // A boolean is not read as 1 or 0.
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
  // With w = 3 the text "{{w}},5" expands to "3,5", which then reads as 3.5.
  EXPECT_EQ(*param_number_text(f.ctx, s, "u", 0), 3.5);
  // ...but a template that does not give a number names key and text.
  Result<double> r = param_number_text(f.ctx, s, "t", 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "\"t\" = \"abc\" is not a number");
  Result<double> bad = param_number_text(f.ctx, s, "bad", 0);
  ASSERT_FALSE(bad.ok());
  // The expected text comes from interpolate itself, so this checks that its error is passed on
  // unchanged, whatever the wording.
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
  // An unclosed "{{" is an error and is not kept as plain text.
  EXPECT_FALSE(param_text(f.ctx, s, "open").ok());

  EXPECT_EQ(*param_path(f.ctx, s, "p"), join_path("/base", "out/x.txt"));
  EXPECT_EQ(*param_path(f.ctx, s, "abs"), kAbsolute);
  Result<std::string> empty = param_path(f.ctx, s, "blank");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "\"blank\" is empty");
  f.ctx.base_folder.clear();
  // An empty base folder adds nothing, not even a separator; only the trimming shows.
  EXPECT_EQ(*param_path(f.ctx, s, "p"), "out/x.txt");
}

TEST(Params, StoreResultAndBrowser) {
  Fixture f;
  Step named = step_with({{"var", "out"}});
  ASSERT_TRUE(store_result(f.ctx, named, Value("text")).ok());
  EXPECT_EQ(f.ctx.vars.at("out"), "text");
  // One store gives exactly one event, which carries the variable's name.
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(std::get<ev::Var>(f.events[0]).name, "out");

  Step unnamed = step_with({{"var", ""}});
  Status s = store_result(f.ctx, unnamed, Value("lost"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "no variable to store the result in");
  // Still only "out": the failed store added no entry under an empty name.
  EXPECT_EQ(f.ctx.vars.size(), 1u);

  Result<BrowserSession*> b = require_browser(f.ctx);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "no browser is open: add an \"Open browser\" step first");
}

}  // namespace
}  // namespace step_params_tests
}  // namespace kolvane
