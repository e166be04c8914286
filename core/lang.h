// The languages of a run: of its summaries, messages and windows.
#pragma once

#include <cstddef>

namespace kolvane {

enum class Lang { vi, ja, en };

// The position of the language in every three-language table (vi, ja, en).
constexpr std::size_t lang_index(Lang lang) { return static_cast<std::size_t>(lang); }

}  // namespace kolvane
