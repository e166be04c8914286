#include "runner/run_mode.h"

#include "runner/run_log.h"
#include "runner/system.h"

namespace kolvane {

std::string_view no_script_text(int language) {
  static constexpr std::string_view kTexts[] = {
      "Không có kịch bản để chạy. Hãy mở một file .brix.",
      "実行するシナリオがありません。.brix ファイルを開いてください。",
      "No script to run. Open a .brix file.",
  };
  return kTexts[language >= 0 && language < 3 ? language : 2];
}

std::string_view editor_missing_text(int language) {
  static constexpr std::string_view kTexts[] = {
      "Cần cài Kolvane để sửa kịch bản này.",
      "このシナリオを編集するには Kolvane のインストールが必要です。",
      "Install Kolvane to edit this script.",
  };
  return kTexts[language >= 0 && language < 3 ? language : 2];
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

int run_script_mode(const RunnerOptions& options, int language) {
  SharedStdout out;
  if (!options.script) {
    report_fatal(options, out, no_script_text(language));
    return 2;
  }
  report_fatal(options, out, *options.script + "\n\nthis runner cannot load scripts yet");
  return 2;
}

}  // namespace kolvane
