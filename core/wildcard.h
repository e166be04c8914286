// The one wildcard rule shared by window selectors, element names and file
// name patterns: anchored at both ends, case-insensitive, "*" for any run of
// characters, "?" for exactly one, no escape character.
#pragma once

#include <string_view>

namespace kolvane {

bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace kolvane
