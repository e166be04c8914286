// The texts of the runner's own windows and messages in the three
// languages.
#pragma once

#include <string_view>

#include "core/lang.h"

namespace kolvane {

namespace txt {
inline constexpr int done = 0;
inline constexpr int failed = 1;
inline constexpr int stopped = 2;
inline constexpr int pause = 3;
inline constexpr int resume = 4;
inline constexpr int stop = 5;
inline constexpr int close = 6;
inline constexpr int edit = 7;
inline constexpr int run = 8;
inline constexpr int cancel = 9;
inline constexpr int or_key = 10;
inline constexpr int title_downloaded = 11;
inline constexpr int title_ask = 12;
inline constexpr int will = 13;
inline constexpr int apps = 14;
inline constexpr int commands = 15;
inline constexpr int web = 16;
inline constexpr int files = 17;
inline constexpr int scripts = 18;
inline constexpr int dont_ask = 19;
inline constexpr int steps = 20;
inline constexpr int no_script = 21;
inline constexpr int editor_missing = 22;
inline constexpr int paused = 23;
inline constexpr int count = 24;
}  // namespace txt

// An id outside 0..23 gives ""; a value that is no language reads as
// English.
std::string_view tr(int id, Lang lang);

// The overlay's title while recording: "● Recording" and its translations.
std::string_view recording_title(Lang lang);

}  // namespace kolvane
