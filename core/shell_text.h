// Text helpers of the shell and file steps: lossy UTF-8 decoding, line
// ends and trailing white space.
#pragma once

#include <string>
#include <string_view>

namespace kolvane {

// The bytes as UTF-8, each invalid sequence (maximal subpart) replaced by
// U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Every CR LF pair becomes a single LF.
std::string normalize_newlines(std::string_view text);

// The text without trailing Unicode white space; the text must be UTF-8.
std::string trim_trailing_white_space(std::string_view text);

}  // namespace kolvane
