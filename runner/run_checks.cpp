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

// A stream written as UTF-16 with its byte-order mark, as UTF-8; nullopt
// when it is not UTF-16 text.
std::optional<std::string> utf16_text(std::string_view bytes) {
  bool little = bytes.substr(0, 2) == "\xFF\xFE";
  if ((!little && bytes.substr(0, 2) != "\xFE\xFF") || bytes.size() % 2 != 0) return std::nullopt;
  auto unit = [&](std::size_t i) -> char32_t {
    auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
    auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::string out;
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 2 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xD800 && u < 0xE000) {
      return std::nullopt;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

bool zone_text_marks_download(std::string_view bytes) {
  std::optional<std::string> wide = utf16_text(bytes);
  std::string_view text = wide ? std::string_view(*wide) : bytes;
  if (!is_valid_utf8(text)) return false;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    // "ZoneId=3", also with blanks around the "=".
    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && ascii_iequals(trim_white_space(line.substr(0, eq)), "ZoneId")) {
      std::string_view zone = trim_white_space(line.substr(eq + 1));
      if (zone == "3" || zone == "4") return true;
    }
    start = nl + 1;
  }
  return false;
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
