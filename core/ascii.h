// Comparing protocol and format words, which are ASCII whatever the locale.
#pragma once

#include <string_view>

namespace kolvane {

// Whether the texts are equal with ASCII letters compared without case;
// every other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace kolvane
