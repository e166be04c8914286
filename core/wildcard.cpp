/*
 * Matches text against a wildcard pattern by folding both to lower-case code points, then walking
 * them with one remembered star instead of recursion. wildcard_match folds its pattern on every
 * call, while a WildcardPattern folds it once and then just the text.
 */
#include "core/wildcard.h"

#include <cstddef>
#include <string>

#include "core/unicode.h"

namespace kolvane {
namespace {

// The lower-cased text as code points; an invalid byte is one character.
std::u32string folded(std::string_view s) {
  std::string lower = to_lower(s);
  std::u32string out;
  out.reserve(lower.size());
  for (size_t i = 0; i < lower.size();) {
    Utf8Char c = decode_utf8(lower, i);
    out.push_back(c.cp);
    i += c.size;
  }
  return out;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) { return WildcardPattern(pattern).matches(text); }

WildcardPattern::WildcardPattern(std::string_view pattern) : folded_(folded(pattern)) {}

bool WildcardPattern::matches(std::string_view text_in) const {
  const std::u32string& pat = folded_;
  const std::u32string txt = folded(text_in);
  size_t p = 0, t = 0;
  size_t star = std::u32string::npos, mark = 0;
  while (t < txt.size()) {
    if (p < pat.size() && pat[p] == U'?') {
      ++p;
      ++t;
    } else if (p < pat.size() && pat[p] == U'*') {
      star = p++;
      mark = t;
    } else if (p < pat.size() && pat[p] == txt[t]) {
      ++p;
      ++t;
    } else if (star != std::u32string::npos) {
      // Let the last star take one more character and retry what follows it. For "*aab" against
      // "aaaab" the mark moves 0, 1, 2, and from 2 "aab" fits to the end.
      t = ++mark;
      p = star + 1;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == U'*') ++p;
  return p == pat.size();
}

}  // namespace kolvane
