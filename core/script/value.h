// The JSON value model shared by variables, step parameters and every
// JSON text the programs read or write. Objects keep their member order.
//
// Also the one display text of every value and the "{{ }}" templates that
// are expanded inside text parameters:
//   "{{name}}"            the display text of variable name
//   "{{list.1}}"          element 1 of an array, or line 1 of a text
//   "{{obj.member}}"      an object's member
//   "{{env.PATH}}"        an environment variable (unless a variable is named env)
//   "{{file.stem}}"       a property: len upper lower trim name stem ext dir
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kolvane {

using Value = nlohmann::ordered_json;

// Variables of a run, by name in name order. Looked up by views, so a
// reference inside a text needs no copy of its name.
using VarStore = std::map<std::string, Value, std::less<>>;

// The display text: null "", bools "true"/"false", integers exactly, other
// numbers in the shortest decimal form that reads back (never an exponent),
// texts themselves, arrays their elements' display texts one per line,
// objects their compact JSON.
std::string value_to_text(const Value& value);
// The same text appended to `out`.
void append_value_text(std::string& out, const Value& value);

// Expands every "{{reference}}" of `text` in one pass (what a reference
// gives is not expanded again). Errors: 'unclosed "{{" in "..."' and those
// of resolve_reference.
Result<std::string> interpolate(std::string_view text, const VarStore& vars);

// A copy of `value` with every text inside it (not member names) expanded by
// interpolate; the first error ends it.
Result<Value> resolve_params(const Value& value, const VarStore& vars);

// The value of a reference: a name and "."-separated segments (index,
// member or property). Errors: 'variable "..." has no value',
// 'environment variable "..." is not set', 'unknown property ".name"'.
Result<Value> resolve_reference(std::string_view reference, const VarStore& vars);

// What a reference reaches without copying it: a stored value, or a part of
// one (an element, a member), is borrowed from the store; a value that a
// segment computes (a line, a property, an environment variable) is held.
// A borrowed value is valid while the store is not changed.
class ValueRef {
 public:
  explicit ValueRef(const Value& stored) : borrowed_(&stored) {}
  explicit ValueRef(Value&& computed) : held_(std::move(computed)) {}
  ValueRef(ValueRef&& other) noexcept : held_(std::move(other.held_)), borrowed_(other.borrowed_) {}
  ValueRef& operator=(ValueRef&& other) noexcept {
    held_ = std::move(other.held_);
    borrowed_ = other.borrowed_;
    return *this;
  }
  ValueRef(const ValueRef&) = delete;
  ValueRef& operator=(const ValueRef&) = delete;

  const Value& get() const { return borrowed_ ? *borrowed_ : held_; }
  bool borrowed() const { return borrowed_ != nullptr; }
  const Value& operator*() const { return get(); }
  const Value* operator->() const { return &get(); }
  // The value itself; a borrowed one is copied here, and only here.
  Value take() && { return borrowed_ ? *borrowed_ : std::move(held_); }

 private:
  Value held_;
  const Value* borrowed_ = nullptr;
};

// resolve_reference without the copy: the cost of "name.5" does not depend
// on the size of name.
Result<ValueRef> lookup_reference(std::string_view reference, const VarStore& vars);

}  // namespace kolvane
