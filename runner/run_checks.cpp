#include <set>

#include "core/ascii.h"
#include "core/catalog.h"
#include "core/os/files.h"
#include "core/os/process.h"
#include "core/unicode.h"
#include "runner/run_log.h"
#include "runner/exit_code.h"
#include "runner/run_checks.h"
#include "runner/system.h"

namespace kolvane {

std::string_view no_script_text(Lang language) {
  static constexpr std::string_view kTexts[] = {
      "Không có kịch bản để chạy. Hãy mở một file .brix.",
      "実行するシナリオがありません。.brix ファイルを開いてください。",
      "No script to run. Open a .brix file.",
  };
  return kTexts[lang_index(language)];
}

std::string_view editor_missing_text(Lang language) {
  static constexpr std::string_view kTexts[] = {
      "Cần cài Kolvane để sửa kịch bản này.",
      "このシナリオを編集するには Kolvane のインストールが必要です。",
      "Install Kolvane to edit this script.",
  };
  return kTexts[lang_index(language)];
}

void report_fatal(const RunnerOptions& options, SharedStdout& out, std::string_view message) {
  if (options.events) {
    emit_json_line(out, fatal_outcome_value(message));
  } else if (options.log) {
    write_fatal_log(*options.log, message);
  } else {
    show_error_box("Kolvane", message);
  }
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

bool zone_text_marks_download(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = trim_white_space(text.substr(start, nl - start));
    if (ascii_iequals(line, "ZoneId=3") || ascii_iequals(line, "ZoneId=4")) return true;
    start = nl + 1;
  }
  return false;
}

std::string zone_stream_path(const std::string& path) { return path + ":Zone.Identifier"; }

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
