#include <filesystem>
#include <optional>
#include <set>

#include "core/ascii.h"
#include "core/script/catalog.h"
#include "core/os/files.h"
#include "core/os/process.h"
#include "core/desktop/ui_texts.h"
#include "core/unicode.h"
#include "runner/run_log.h"
#include "runner/exit_code.h"
#include "runner/run_checks.h"
#include "runner/system.h"

namespace kolvane {

std::string_view no_script_text(Lang language) { return tr(txt::no_script, language); }

std::string_view editor_missing_text(Lang language) { return tr(txt::editor_missing, language); }

void report_fatal(const RunnerOptions& options, SharedStdout& out, std::string_view message) {
  if (options.events) {
    emit_json_line(out, fatal_outcome_value(message));
  } else if (options.log) {
    write_fatal_log(*options.log, message);
  } else {
    show_error_box("Kolvane", message);
  }
}

void report_fatal(const RunnerOptions& options, SharedStdout& out, std::string_view message, RunLog& log) {
  if (!options.events && options.log) {
    write_fatal_log(log, *options.log, message);
    return;
  }
  log.close();
  report_fatal(options, out, message);
}

std::vector<std::string> unknown_step_types(const Script& script) {
  const auto& known = known_step_types();
  std::vector<std::string> unknown;
  std::set<std::string, std::less<>> seen;
  visit_steps(script.steps, [&](const Step& s) {
    if (known.count(s.type) == 0 && seen.insert(s.type).second) unknown.push_back(s.type);
  });
  return unknown;
}

std::string display_name(const Script& script, std::string_view script_path) {
  if (!script.name.empty()) return script.name;
  if (script_path.empty()) return {};
  return path_to_utf8(path_from_utf8(script_path).stem());
}

namespace {

// "ZoneId=3" or "ZoneId=4" once trimmed, also with blanks around the "=".
bool is_download_zone_line(std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos || !ascii_iequals(trim_white_space(line.substr(0, eq)), "ZoneId"))
    return false;
  std::string_view zone = trim_white_space(line.substr(eq + 1));
  return zone == "3" || zone == "4";
}

// One line of UTF-16 code units as UTF-8; none when it holds a lone
// surrogate.
std::optional<std::string> utf16_line(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      return std::nullopt;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// A line ends at a line feed, a carriage return or both: writers spell it
// every way, and a mark on a line of its own must be seen whatever the
// spelling.
bool ends_line(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

// The stream read as UTF-16 from `start` (after a byte-order mark, or 0),
// little- or big-endian; an odd last byte is no code unit and is left out.
bool utf16_marks_download(std::string_view bytes, bool little, std::size_t start) {
  std::u16string line;
  auto line_marks = [&] {
    auto text = utf16_line(line);
    return text && is_download_zone_line(*text);
  };
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
    auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
    auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
    auto unit = static_cast<char16_t>(hi << 8 | lo);
    if (!ends_line(unit)) {
      line += unit;
    } else if (line_marks()) {
      return true;
    } else {
      line.clear();
    }
  }
  return line_marks();
}

// Windows writes the stream in the ANSI code page, some programs in
// UTF-8: a line that is not UTF-8 is read in the code page. A CR or LF byte
// is never part of a longer character in either, so lines split safely
// before they are decoded.
bool eight_bit_marks_download(std::string_view bytes, CodePageText ansi) {
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (is_valid_utf8(line)) {
      if (is_download_zone_line(line)) return true;
    } else if (auto text = ansi ? ansi(line) : std::nullopt) {
      if (is_download_zone_line(*text)) return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

bool zone_text_marks_download(std::string_view bytes, CodePageText ansi) {
  if (bytes.starts_with("\xFF\xFE")) return utf16_marks_download(bytes, true, 2);
  if (bytes.starts_with("\xFE\xFF")) return utf16_marks_download(bytes, false, 2);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (eight_bit_marks_download(bytes, ansi)) return true;
  // UTF-16 written without a byte-order mark: no 8-bit text holds a zero
  // byte, while every ASCII character of UTF-16 has one. Which byte order
  // it is the bytes do not say for sure, and a false mark only asks the
  // user once more, so both are read.
  if (bytes.find('\0') == std::string_view::npos) return false;
  return utf16_marks_download(bytes, true, 0) || utf16_marks_download(bytes, false, 0);
}

// The stream of the file that the path opens: its full path, and on Windows
// without the trailing dots and blanks of its name, which Windows drops when
// it opens the file ("z3.brix." opens z3.brix) but not before a stream name.
std::string zone_stream_path(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path_from_utf8(path), ec);
  std::string base = ec ? path : path_to_utf8(full);
  if constexpr (std::filesystem::path::preferred_separator == '\\') {
    if (base.rfind("\\\\?\\", 0) != 0) {
      std::size_t name = base.find_last_of("\\/") + 1;  // 0 without a separator
      std::size_t last = base.find_last_not_of(". ");
      if (last != std::string::npos && last >= name) base.erase(last + 1);
    }
  }
  return base + ":Zone.Identifier";
}

bool is_downloaded(const std::string& script_path) {
  if (script_path.empty()) return false;
  auto text = fsys::read_file(zone_stream_path(script_path));
  return text && zone_text_marks_download(*text);
}

void remove_zone_identifier(const std::string& path) {
  (void)fsys::remove_file(zone_stream_path(path));  // none is as good as removed
}

std::string elevation_parameters(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  bool has_yes = false;
  for (const auto& a : args) has_yes = has_yes || a == "--yes";
  if (!has_yes) all.emplace_back("--yes");
  std::string text;
  for (const auto& a : all) {
    if (!text.empty()) text += ' ';
    text += quote_windows_arg(a);
  }
  return text;
}

RunReport run_report(const RunResult& result) {
  RunReport r;
  switch (result.kind()) {
    case RunResult::Kind::ran:
      r.ok = true;
      r.stopped = result.flow() == Flow::stop;
      r.exit_code = r.stopped ? exit_code::stopped : exit_code::ok;
      break;
    case RunResult::Kind::stopped:
      r.stopped = true;
      r.exit_code = exit_code::stopped;
      break;
    case RunResult::Kind::failed:
      r.error = result.failure().error;
      r.failed_step = result.failure().step_id;
      r.exit_code = exit_code::failed;
      break;
  }
  return r;
}

}  // namespace kolvane
