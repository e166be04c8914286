// The character tables behind core/unicode.h, generated at build time from
// the Unicode data files (cmake/gen_unicode.py), so that both builds classify
// and map characters the same way whatever their C library knows.
#pragma once

#include <cstddef>

namespace kolvane::unicode_tables {

// An inclusive range of code points; tables are sorted and disjoint.
struct Range {
  char32_t first;
  char32_t last;
};

// A full case mapping: up to three code points, unused ones zero.
struct Mapping {
  char32_t from;
  char32_t to[3];
};

extern const Range kAlphabetic[];
extern const std::size_t kAlphabeticCount;
extern const Range kNumeric[];  // general categories Nd, Nl and No
extern const std::size_t kNumericCount;
extern const Range kCased[];
extern const std::size_t kCasedCount;
extern const Range kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;
extern const Mapping kUpper[];  // sorted by `from`
extern const std::size_t kUpperCount;
extern const Mapping kLower[];
extern const std::size_t kLowerCount;

}  // namespace kolvane::unicode_tables
