#include "core/os/text.h"

#include "core/os/error.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace kolvane {
namespace text_win_tests {
namespace {

TEST(WinApi, WidenAndNarrowRoundTrip) {
  const std::pair<std::string, std::wstring> cases[] = {
      {"", L""},
      {"plain", L"plain"},
      {"caf\xC3\xA9 \xE6\x97\xA5", L"caf\u00E9 \u65E5"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // a surrogate pair
  };
  for (const auto& [utf8, utf16] : cases) {
    EXPECT_EQ(widen(utf8), utf16) << utf8;
    EXPECT_EQ(narrow(utf16), utf8) << utf8;
  }
  EXPECT_EQ(widen("a\xFFz"), L"a\uFFFDz");
}

// Wine's prefix here uses code page 1252, as an English Windows does.
TEST(WinApi, AnsiCodePageText) {
  ASSERT_EQ(GetACP(), 1252u);
  EXPECT_EQ(from_ansi("archiv\xE9.zip"), "archiv\xC3\xA9.zip");
  EXPECT_EQ(from_ansi(""), "");
}

TEST(WinApi, ErrorTextEndsWithTheNumber) {
  std::string known = os_error_text(2);  // file not found
  EXPECT_EQ(known, system_message(2) + " (os error 2)");
  EXPECT_FALSE(system_message(2).empty());
  EXPECT_NE(system_message(2).back(), '\n');
  EXPECT_EQ(os_error_text(0x7FFFFFF0), "(os error 2147483632)");  // no message for it
}

}  // namespace
}  // namespace text_win_tests
}  // namespace kolvane
