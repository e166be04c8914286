// Text helpers of the shell and file steps: line ends and trailing white
// space.
#pragma once

#include <string>
#include <string_view>

namespace kolvane {

// Every CR LF pair becomes a single LF.
std::string normalize_newlines(std::string_view text);

// The text without trailing Unicode white space; the text must be UTF-8.
std::string trim_trailing_white_space(std::string_view text);

}  // namespace kolvane
