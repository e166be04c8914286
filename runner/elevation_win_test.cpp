/*
 * Checks that the parameter string for an elevated restart survives Windows' own parsing.
 * Arguments are joined by elevation_parameters, split again by CommandLineToArgvW and compared
 * with the originals, so the quoting is judged by the system's rules rather than by a fixed
 * string.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "runner/run_mode.h"

namespace kolvane {
namespace elevation_win_tests {
namespace {

std::vector<std::string> read_back(const std::string& parameters) {
  // A program name goes in front because CommandLineToArgvW parses the first argument by different
  // rules; the loop below skips it.
  std::wstring line = L"kolvane-run.exe ";
  // The first call measures, the second fills. With an explicit length no terminator is counted.
  int n = MultiByteToWideChar(CP_UTF8, 0, parameters.data(), static_cast<int>(parameters.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, parameters.data(), static_cast<int>(parameters.size()), w.data(), n);
  line += w;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::wstring_view a(argv[i]);
    int m = WideCharToMultiByte(CP_UTF8, 0, a.data(), static_cast<int>(a.size()), nullptr, 0, nullptr, nullptr);
    // For an empty argument the length is 0 and the string stays empty, but it is still added, so
    // the positions match.
    std::string s(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, a.data(), static_cast<int>(a.size()), s.data(), m, nullptr, nullptr);
    args.push_back(s);
  }
  LocalFree(argv);
  return args;
}

TEST(ElevatedRestart, WindowsReadsBackTheArguments) {
  std::vector<std::vector<std::string>> cases = {
      {"C:\\My Scripts\\tiếng việt.brix"},
      {"--log", "C:\\logs dir\\", "--yes"},
      {"", "a\"b", "c\\\\\"d", "e f\\\\"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> expected = args;
    // The restart adds "--yes" at the end unless it is already among the arguments.
    if (std::find(args.begin(), args.end(), "--yes") == args.end()) expected.push_back("--yes");
    EXPECT_EQ(read_back(elevation_parameters(args)), expected);
  }
}

}  // namespace
}  // namespace elevation_win_tests
}  // namespace kolvane
