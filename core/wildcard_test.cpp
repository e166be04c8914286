#include "core/wildcard.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace wildcard_tests {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool match;
};

TEST(WildcardMatch, Table) {
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"?", "", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"notepad", "Notepad", true},
      {"note", "notepad", false},       // anchored at the end
      {"pad", "notepad", false},        // anchored at the start
      {"*pad", "notepad", true},
      {"note*", "notepad", true},
      {"n*p*d", "notepad", true},
      {"n*x*d", "notepad", false},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "a.bak.txt", true},
      {"a*b*c", "aXbYbZc", true},       // backtracks past an early "b"
      {"*aab", "aaaab", true},
      {"**", "x", true},
      {"a**", "a", true},
      {"?*", "", false},
      {"*?", "x", true},
      {"[x]", "[x]", true},            // no character classes
      {"\\*", "\\abc", true},          // no escape character
      {"* - Editor", "file.txt - Editor", true},
      {"* - Editor", "Editor - file.txt", false},
      {"ÉTÉ", "été", true},              // case folding beyond ASCII
      {"ĐƯỜNG", "đường", true},          // Vietnamese letters
      {"ПРИВЕТ*", "привет мир", true},
      {"ΣΟΦΙΑ", "σοφια", true},
      {"STRASSE", "straße", false},      // full mapping lowers, it does not fold
      {"İ?", "i̇x", true},              // İ lowers to two code points
      {"?", "日", true},                 // one code point, three bytes
      {"??", "日", false},
      {"?", "😀", true},                 // one code point outside the BMP
      {"a?c", "a\xff" "c", true},         // a malformed byte is one character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match)
        << "pattern '" << c.pattern << "' text '" << c.text << "'";
  }
}

}  // namespace
}  // namespace wildcard_tests
}  // namespace kolvane
