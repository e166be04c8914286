/*
 * Builds a Windows command line by quoting the program and each argument in turn and joining them
 * with single spaces.
 */
#include "core/os/process.h"

namespace kolvane {

std::string quote_windows_arg(std::string_view arg) {
  bool wrap = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  if (wrap) out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Doubles the backslashes before a quote and adds one to escape it: one backslash becomes
      // three.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // A trailing run is doubled only before the closing quote.
  out.append(wrap ? backslashes * 2 : backslashes, '\\');
  if (wrap) out += '"';
  return out;
}

std::string windows_command_line(std::string_view exe, const std::vector<std::string>& args) {
  std::string line = quote_windows_arg(exe);
  for (const auto& a : args) {
    line += ' ';
    line += quote_windows_arg(a);
  }
  return line;
}

}  // namespace kolvane
