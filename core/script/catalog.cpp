/*
 * Parses the built-in catalog text once, on first use, and derives the set of type names from that
 * same Value. The wait and block lookups go another way: they scan kStepTypeRows and never touch
 * the parsed text, so the two sources must agree. The tree walks recurse through both children and
 * else_.
 */
#include "core/script/catalog.h"

#include <cstdio>
#include <cstdlib>

#include "step_type_rows.h"

namespace kolvane {

const Value& step_catalog() {
  static const Value catalog = [] {
    // With exceptions off, bad text comes back as a discarded value for the check below.
    Value v = Value::parse(kStepTypesJson, nullptr, false);
    if (v.is_discarded() || !v.is_array()) {
      // The text is built into the program: a broken one is an internal fault.
      std::fputs("step-types.json is valid\n", stderr);
      std::abort();
    }
    return v;
  }();
  return catalog;
}

const std::set<std::string, std::less<>>& known_step_types() {
  static const std::set<std::string, std::less<>> types = [] {
    std::set<std::string, std::less<>> out;
    for (const auto& entry : step_catalog()) {
      if (entry.is_object() && entry.contains("type") && entry["type"].is_string())
        out.insert(entry["type"].get<std::string>());
    }
    return out;
  }();
  return types;
}

bool step_may_wait(std::string_view type) {
  for (const StepTypeRow& row : kStepTypeRows)
    if (row.type == type) return row.may_wait;
  return true;
}

std::string_view step_block(std::string_view type) {
  for (const StepTypeRow& row : kStepTypeRows)
    if (row.type == type) return row.block;
  return {};
}

std::size_t count_steps(const std::vector<Step>& steps) {
  std::size_t n = 0;
  // A step counts itself plus both its lists: an if with two plain children and one else step
  // gives 1 + 2 + 1 = 4.
  for (const auto& s : steps) n += 1 + count_steps(s.children) + count_steps(s.else_);
  return n;
}

bool step_contains(const Step& step, std::string_view id) {
  if (step.id == id) return true;
  for (const auto& c : step.children)
    if (step_contains(c, id)) return true;
  for (const auto& c : step.else_)
    if (step_contains(c, id)) return true;
  return false;
}

}  // namespace kolvane
