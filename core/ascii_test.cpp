#include "core/ascii.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace ascii_tests {
namespace {

TEST(Ascii, IequalsFoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"localhost", "LOCALHOST", true},
      {"", "", true},
      {"inf", "infinity", false},
      {"[", "{", false},           // one case bit apart, but no letters
      {"@", "`", false},           // the bytes next to 'A' and 'a'
      {"\xC3\x89", "\xC3\xA9", false},  // only ASCII folds: É is not é
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace ascii_tests
}  // namespace kolvane
