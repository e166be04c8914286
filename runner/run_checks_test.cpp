#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/unicode.h"
#include "runner/run_checks.h"
#include "runner/run_mode.h"

namespace kolvane {
namespace run_checks_tests {
namespace {

// Reads a command line back by the Windows rules (as CommandLineToArgvW
// does for the arguments after the program name).
std::vector<std::string> parse_windows_args(std::string_view s) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string a;
    bool quoted = false;
    while (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
      std::size_t slashes = 0;
      while (i < s.size() && s[i] == '\\') ++slashes, ++i;
      if (i < s.size() && s[i] == '"') {
        a.append(slashes / 2, '\\');
        if (slashes % 2) {
          a += '"';
        } else if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          a += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        a.append(slashes, '\\');
        if (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) a += s[i++];
      }
    }
    args.push_back(a);
  }
  return args;
}

TEST(RunChecks, ElevatedRestartReadsBackTheSameArguments) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    Args expected;
  } cases[] = {
      {{"C:\\My Scripts\\a b.brix"}, {"C:\\My Scripts\\a b.brix", "--yes"}},
      {{"--yes", "s.brix"}, {"--yes", "s.brix"}},
      {{"", "--log", "C:\\dir with space\\"}, {"", "--log", "C:\\dir with space\\", "--yes"}},
      {{"say \"hi\"", "a\\\\\"b", "tab\there"}, {"say \"hi\"", "a\\\\\"b", "tab\there", "--yes"}},
      {{}, {"--yes"}},
      {{"--YES"}, {"--YES", "--yes"}},
  };
  for (const Case& c : cases) {
    std::string params = elevation_parameters(c.args);
    EXPECT_EQ(parse_windows_args(params), c.expected) << params;
  }
}

// A literal's bytes, zeros included.
template <std::size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

TEST(RunChecks, DownloadMark) {
  struct Case {
    std::string text;
    bool downloaded;
  } cases[] = {
      {"[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=x\r\n", true},
      {"[ZoneTransfer]\nzoneid=4", true},
      {"  ZONEID=3  \n", true},
      {"[ZoneTransfer]\nZoneId=2\n", false},
      {"ZoneId = 3\n", true},
      {"[ZoneTransfer]\r\n\tzoneid\t=  4 \r\n", true},
      {"\xEF\xBB\xBFZoneId=3", true},
      {bytes("\xFF\xFE[\0Z\0]\0\r\0\n\0Z\0o\0n\0e\0I\0d\0=\0003\0\r\0\n\0"), true},
      {bytes("\xFE\xFF\0Z\0o\0n\0e\0I\0d\0=\0003"), true},
      {bytes("\xFF\xFEZ\0o\0n\0e\0I\0d\0=\0002\0"), false},
      {bytes("\xFF\xFE\x00\xD8Z\0o\0n\0e\0I\0d\0=\0003\0"), false},
      {"Zone Id=3\n", false},
      {"ZoneId=3 4\n", false},
      {"ZoneId=33\n", false},
      {"ZoneId=3\xFF\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(zone_text_marks_download(c.text), c.downloaded) << c.text;
}

// A line may end in CR LF, LF or CR alone, and UTF-16 may come without its
// byte-order mark, in either byte order: each spelling of the same stream
// gives the same answer.
TEST(RunChecks, DownloadMarkWhateverTheLineEndsAndByteOrder) {
  struct Case {
    std::string text;
    bool downloaded;
  } cases[] = {
      {"[ZoneTransfer]\rZoneId=3\rReferrerUrl=x\r", true},
      {"[ZoneTransfer]\rZoneId=4", true},
      {"[ZoneTransfer]\rZoneId=2\rHostUrl=ZoneId=3", false},
      {"[ZoneTransfer]\n\rZoneId=3\n\r", true},
      {"\xEF\xBB\xBF[ZoneTransfer]\rZoneId=3", true},
      // in a code page: the line before the mark is not UTF-8
      {"[ZoneTransfer]\rReferrerUrl=C:\\archiv\xE9.zip\rZoneId=3\r", true},
      {"[ZoneTransfer]\rZoneId=3\xE9\r", false},
      // UTF-16 with its mark and CR alone
      {bytes("\xFF\xFE[\0Z\0]\0\r\0Z\0o\0n\0e\0I\0d\0=\0003\0\r\0"), true},
      {bytes("\xFE\xFF\0[\0]\0\r\0Z\0o\0n\0e\0I\0d\0=\0004"), true},
      // UTF-16 without a mark
      {bytes("[\0Z\0]\0\r\0\n\0Z\0o\0n\0e\0I\0d\0=\0003\0\r\0\n\0"), true},
      {bytes("Z\0o\0n\0e\0I\0d\0=\0004\0"), true},
      {bytes("\0[\0]\0\r\0Z\0o\0n\0e\0I\0d\0=\0003\0\r"), true},
      {bytes("[\0]\0\r\0Z\0o\0n\0e\0I\0d\0=\0003\0"), true},
      {bytes("[\0]\0\r\0\n\0Z\0o\0n\0e\0I\0d\0=\0002\0\r\0\n\0"), false},
      {bytes("\0Z\0o\0n\0e\0I\0d\0=\0001"), false},
      // a lone surrogate spoils its own line only
      {bytes("\x00\xD8\n\0Z\0o\0n\0e\0I\0d\0=\0003\0"), true},
      // an 8-bit stream with a stray zero byte is still read as 8-bit
      {bytes("[ZoneTransfer]\r\nZoneId=3\r\n\0"), true},
      {bytes("[ZoneTransfer]\0\rZoneId=4\r"), true},
      {bytes("\0\0\0\0"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zone_text_marks_download(c.text), c.downloaded) << ::testing::PrintToString(c.text);
    EXPECT_EQ(zone_text_marks_download(c.text, nullptr), c.downloaded)
        << ::testing::PrintToString(c.text);
  }
}

// Code page 1252 for the bytes the cases below use; none for the rest.
std::optional<std::string> latin_text(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x80 && c < 0xA0) return std::nullopt;
    append_utf8(out, c);
  }
  return out;
}

// Each line is read on its own, so a line in another encoding (a path in
// the ANSI code page, as Windows writes it) never hides the zone.
TEST(RunChecks, DownloadMarkLineByLine) {
  struct Case {
    std::string text;
    bool downloaded;
  } cases[] = {
      {"[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=C:\\D\\archiv\xE9.zip\r\n", true},
      {"[ZoneTransfer]\r\nHostUrl=http://x/\xE9\r\nZoneId=4\r\n", true},
      {"[ZoneTransfer]\r\nReferrerUrl=\x81\r\nZoneId=3", true},  // a byte no code page reads
      {"[ZoneTransfer]\r\nZoneId=3\xA0\r\n", true},                // a no-break space in 1252
      {"[ZoneTransfer]\r\nZoneId=3\xE9\r\n", false},
      {"[ZoneTransfer]\r\nReferrerUrl=\xE9\r\nZoneId=2\r\n", false},
      {"\xEF\xBB\xBF[ZoneTransfer]\r\nHostUrl=\xFF\r\nZoneId=3\r\n", true},
      // UTF-16: a lone surrogate on another line, an odd last byte.
      {bytes("\xFF\xFE\x00\xD8\n\0Z\0o\0n\0e\0I\0d\0=\0003\0"), true},
      {bytes("\xFF\xFEZ\0o\0n\0e\0I\0d\0=\0004\0\r\0\n\0x"), true},
      {bytes("\xFE\xFF\0Z\0o\0n\0e\0I\0d\0=\0003\0\n\xD8\0"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zone_text_marks_download(c.text, latin_text), c.downloaded) << c.text;
    // Without a code page only the UTF-8 lines are read; the zone line is.
    if (c.text.find('\xA0') == std::string::npos) {
      EXPECT_EQ(zone_text_marks_download(c.text, nullptr), c.downloaded) << c.text;
    }
  }
}

// The stream of the file the path opens, whatever the spelling.
TEST(RunChecks, ZoneStreamOfTheFullPath) {
  if constexpr (std::filesystem::path::preferred_separator == '\\') {
    EXPECT_EQ(zone_stream_path("C:\\a\\z3.brix"), "C:\\a\\z3.brix:Zone.Identifier");
    EXPECT_EQ(zone_stream_path("C:\\a\\z3.brix."), "C:\\a\\z3.brix:Zone.Identifier");
    EXPECT_EQ(zone_stream_path("C:\\a\\z3.brix . ."), "C:\\a\\z3.brix:Zone.Identifier");
    EXPECT_EQ(zone_stream_path("C:/a/z3.brix "), "C:/a/z3.brix:Zone.Identifier");
  } else {
    EXPECT_EQ(zone_stream_path("/a/z3.brix."), "/a/z3.brix.:Zone.Identifier");
  }
  std::string relative = zone_stream_path("z3.brix");
  EXPECT_EQ(relative, path_to_utf8(std::filesystem::current_path() / "z3.brix") + ":Zone.Identifier");
}

TEST(RunChecks, RunResultsBecomeReportsAndExitCodes) {
  struct Case {
    RunResult result;
    bool ok, stopped;
    std::optional<std::string> error, failed;
    int code;
  } cases[] = {
      {RunResult::ran(), true, false, {}, {}, 0},
      {RunResult::ran(Flow::break_), true, false, {}, {}, 0},
      {RunResult::ran(Flow::stop), true, true, {}, {}, 3},
      {RunResult::stopped(), false, true, {}, {}, 3},
      {RunResult::failed("bad", "s3"), false, false, "bad", "s3", 1},
      {RunResult::failed("vars", ""), false, false, "vars", "", 1},
  };
  for (const Case& c : cases) {
    RunReport r = run_report(c.result);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.stopped, c.stopped);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.failed_step, c.failed);
    EXPECT_EQ(r.exit_code, c.code);
  }
}

TEST(RunChecks, UnknownStepTypesInTreeOrderEachOnce) {
  Result<Script> s = load_script(R"({"steps":[
    {"type":"wait"},
    {"type":"loop","enabled":false,"children":[{"type":"zeta"},{"type":"if","else":[{"type":"alpha"}]}]},
    {"type":"zeta"},{"type":"Wait"},{"type":"alpha"}]})");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(unknown_step_types(s.value()), (std::vector<std::string>{"zeta", "alpha", "Wait"}));
  Result<Script> known = load_script(R"({"steps":[{"type":"stop"},{"type":"run"}]})");
  ASSERT_TRUE(known.ok());
  EXPECT_TRUE(unknown_step_types(known.value()).empty());
}

TEST(RunChecks, DisplayName) {
  Script named;
  named.name = "Named";
  Script anonymous;
  EXPECT_EQ(display_name(named, "dir/file.brix"), "Named");
  EXPECT_EQ(display_name(anonymous, "dir/my file.brix"), "my file");
  EXPECT_EQ(display_name(anonymous, ""), "");
}

}  // namespace
}  // namespace run_checks_tests
}  // namespace kolvane
