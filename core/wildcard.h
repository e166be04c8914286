// The one wildcard rule shared by window selectors, element names and file
// name patterns: anchored at both ends, case-insensitive, "*" for any run of
// characters, "?" for exactly one, no escape character.
#pragma once

#include <string>
#include <string_view>

namespace kolvane {

bool wildcard_match(std::string_view pattern, std::string_view text);

// A pattern folded once, for a search that matches it against many texts.
class WildcardPattern {
 public:
  explicit WildcardPattern(std::string_view pattern);
  bool matches(std::string_view text) const;

 private:
  std::u32string folded_;
};

}  // namespace kolvane
