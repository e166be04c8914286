// The step catalog (the 42 step types, their categories, block kinds and
// whether they may wait) and the walks over a step tree.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/script/script.h"
#include "core/script/value.h"

// The catalog text, embedded from core/script/step-types.json.
extern const char kStepTypesJson[];

namespace kolvane {

// The parsed catalog: an array of {"type", "cat"[, "block"], "mayWait"} objects.
const Value& step_catalog();

// The `type` of every catalog entry that has a text there.
const std::set<std::string, std::less<>>& known_step_types();

// Whether a step of this type may wait on the outside world or on the user
// (a window, an element, a page, a command, a pause, a question): its
// catalog row's `mayWait`. A type the catalog lacks may.
bool step_may_wait(std::string_view type);

// The kind of block a step of this type is, "if" or "loop" (its catalog
// row's `block`); empty for a plain step and for a type the catalog lacks.
std::string_view step_block(std::string_view type);

// The number of steps in the list and under it, disabled ones included.
std::size_t count_steps(const std::vector<Step>& steps);

// Whether the step or any step under it (children, then else) has exactly
// this id.
bool step_contains(const Step& step, std::string_view id);

// Calls `visit` with every step in pre-order: a step, its children, then its
// else list; the order in which loading numbers steps.
template <class Visitor>
void visit_steps(const std::vector<Step>& steps, Visitor&& visit) {
  for (const auto& s : steps) {
    visit(s);
    visit_steps(s.children, visit);
    visit_steps(s.else_, visit);
  }
}

}  // namespace kolvane
