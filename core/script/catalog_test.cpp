#include "core/script/catalog.h"

#include <gtest/gtest.h>

#include <map>

namespace kolvane {
namespace catalog_tests {
namespace {

Step step(std::string id, std::vector<Step> children = {}, std::vector<Step> else_ = {}) {
  Step s;
  s.id = std::move(id);
  s.type = "wait";
  s.children = std::move(children);
  s.else_ = std::move(else_);
  return s;
}

TEST(StepCatalog, HoldsTheFortyTwoTypesInCategories) {
  const Value& cat = step_catalog();
  ASSERT_TRUE(cat.is_array());
  ASSERT_EQ(cat.size(), 42u);
  std::map<std::string, int> per_cat;
  std::map<std::string, std::string> blocks;
  for (const auto& e : cat) {
    ASSERT_TRUE(e.is_object());
    // Members in the order type, cat, block.
    auto it = e.begin();
    EXPECT_EQ(it.key(), "type");
    EXPECT_EQ((++it).key(), "cat");
    ++per_cat[e["cat"].get<std::string>()];
    if (e.contains("block")) blocks[e["type"].get<std::string>()] = e["block"].get<std::string>();
  }
  EXPECT_EQ(per_cat, (std::map<std::string, int>{{"app", 7}, {"ui", 7}, {"web", 8}, {"system", 10}, {"flow", 10}}));
  EXPECT_EQ(blocks, (std::map<std::string, std::string>{{"if", "if"}, {"loop", "loop"}}));
  EXPECT_EQ(cat.front()["type"], "launch");
  EXPECT_EQ(cat.back()["type"], "run");

  const auto& known = known_step_types();
  EXPECT_EQ(known.size(), 42u);
  for (const char* t : {"mouse.scroll", "clipboard.get", "browser.eval", "if", "ask"})
    EXPECT_TRUE(known.count(t)) << t;
  EXPECT_FALSE(known.count("mouse"));
}

// Whether a step may wait decides whether the lines held so far go out
// before it: the built-in table and the catalog text must say the same.
TEST(StepCatalog, EveryRowSaysWhetherItsStepsMayWait) {
  for (const auto& e : step_catalog()) {
    ASSERT_TRUE(e.contains("mayWait") && e["mayWait"].is_boolean()) << e.dump();
    EXPECT_EQ(step_may_wait(e["type"].get<std::string>()), e["mayWait"].get<bool>()) << e.dump();
  }
  const struct {
    const char* type;
    bool may_wait;
  } cases[] = {
      {"launch", true},     {"ui.wait", true},      {"browser.close", true}, {"shell.run", true},
      {"wait", true},       {"message", true},      {"ask", true},           {"set", false},
      {"if", false},        {"loop", false},        {"file.write", false},   {"clipboard.get", false},
      {"mouse.move", false}, {"screenshot", false}, {"run", false},
      // a type the catalog lacks may wait
      {"Wait", true},       {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(step_may_wait(c.type), c.may_wait) << c.type;
}

// The run loop takes a step as a block by its row: the built-in table and
// the catalog text must say the same.
TEST(StepCatalog, EveryRowSaysWhetherItIsABlock) {
  for (const auto& e : step_catalog())
    EXPECT_EQ(step_block(e["type"].get<std::string>()), e.value("block", std::string())) << e.dump();
  const struct {
    const char* type;
    const char* block;
  } cases[] = {
      {"if", "if"}, {"loop", "loop"}, {"set", ""}, {"run", ""}, {"break", ""},
      // a type the catalog lacks is no block
      {"If", ""},   {"", ""},         {"loop ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(step_block(c.type), c.block) << c.type;
}

TEST(StepCatalog, EveryEntryIsOneLineOfTheText) {
  std::string text = kStepTypesJson;
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // "[", 42 entries, "]" and at most a final line break.
  EXPECT_GE(lines, 43u);
  EXPECT_LE(lines, 44u);
}

TEST(StepWalks, CountContainAndVisit) {
  // [if (children: A, B; else: C), D]
  std::vector<Step> tree{step("if", {step("A"), step("B")}, {step("C")}), step("D")};
  EXPECT_EQ(count_steps(tree), 5u);
  tree[0].children[0].enabled = false;
  EXPECT_EQ(count_steps(tree), 5u);
  EXPECT_EQ(count_steps({}), 0u);

  // An id standing only in an else list nested inside children.
  Step outer = step("o", {step("x", {}, {step("deep")})});
  EXPECT_TRUE(step_contains(outer, "deep"));
  EXPECT_TRUE(step_contains(outer, "o"));
  EXPECT_FALSE(step_contains(outer, "Deep"));
  EXPECT_FALSE(step_contains(outer, ""));
  outer.children[0].else_[0].id.clear();
  EXPECT_TRUE(step_contains(outer, ""));

  // [A (children: B (else: C)), D]
  std::vector<Step> walk{step("A", {step("B", {}, {step("C")})}), step("D")};
  std::string order;
  visit_steps(walk, [&](const Step& s) { order += s.id; });
  EXPECT_EQ(order, "ABCD");
}

}  // namespace
}  // namespace catalog_tests
}  // namespace kolvane
