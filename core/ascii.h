// Comparing protocol and format words, which are ASCII whatever the locale.
#pragma once

#include <string_view>

namespace kolvane {

// Whether the texts are equal with ASCII letters compared without case;
// every other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// Whether `c` (a char, or a character code that may be negative for the end
// of the input) is one of the ASCII digits 0-9.
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

// The text without ASCII white space (space, tab, CR, LF, FF, VT) at both
// ends, as protocol lines and the browser's own files are trimmed.
std::string_view trim_ascii_space(std::string_view s);

}  // namespace kolvane
