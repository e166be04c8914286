/*
 * Sorts what the steps of a script name into lists of programs, commands, web hosts, files and
 * scripts. scan_script walks the tree through visit_steps and hands each step to scan_step, which
 * picks by step type the parameters that count and shortens some of them with file_name_part,
 * url_host or one_line. The results end in push_unique, which alone decides whether an entry is
 * kept, so the order of the walk is the order of the lists.
 */
#include "core/script/scan.h"

#include <algorithm>

#include "core/script/catalog.h"
#include "core/script/params.h"
#include "core/script/summary.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

// The process of the window a desktop step acts on: the window of its
// element target, else its own window selector.
std::string window_process(const Step& step) {
  if (!step.params.is_object()) return {};
  const Value* window = nullptr;
  auto target = step.params.find("target");
  // A target that carries a window wins even if that window names no process: a target window with
  // just a title gives an empty result, and the step's own "window" is not looked at.
  if (target != step.params.end() && target->is_object() && target->contains("window")) {
    window = &(*target)["window"];
  } else if (auto w = step.params.find("window"); w != step.params.end()) {
    window = &*w;
  }
  if (window == nullptr || !window->is_object()) return {};
  auto process = window->find("process");
  if (process == window->end() || !process->is_string()) return {};
  return process->get<std::string>();
}

}  // namespace

std::string file_name_part(std::string_view text) {
  std::size_t slash = text.find_last_of("\\/");
  if (slash == std::string_view::npos) return std::string(text);
  return std::string(text.substr(slash + 1));
}

std::string url_host(std::string_view text) {
  std::size_t scheme = text.find("://");
  std::string_view rest = scheme == std::string_view::npos ? text : text.substr(scheme + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

void push_unique(std::vector<std::string>& list, std::string_view text) {
  std::string_view t = trim_white_space(text);
  // Dropping empty text here lets scan_step pass on a parameter or process that came out empty
  // without testing it first.
  if (t.empty() || std::find(list.begin(), list.end(), t) != list.end()) return;
  list.emplace_back(t);
}

void scan_step(ScriptScan& scan, const Step& step) {
  if (!step.enabled) return;
  const std::string& type = step.type;
  auto p = [&](std::string_view key) { return param_str(step, key); };
  if (type == "launch") {
    push_unique(scan.apps, file_name_part(p("path")));
  } else if (type == "open") {
    std::string target = p("target");
    if (target.find("://") != std::string::npos) {
      push_unique(scan.web, url_host(target));
    } else {
      // A target ending in a slash has an empty file name, so "C:\docs\" is listed as "explorer:"
      // once push_unique has trimmed the space.
      push_unique(scan.apps, "explorer: " + file_name_part(target));
    }
  } else if (type == "browser.open") {
    push_unique(scan.apps, p("browser") == "chrome" ? "chrome.exe" : "msedge.exe");
    push_unique(scan.web, url_host(p("url")));
  } else if (type == "browser.navigate") {
    push_unique(scan.web, url_host(p("url")));
  } else if (type == "shell.run") {
    std::string shell = p("shell") == "powershell" ? "powershell" : "cmd";
    push_unique(scan.commands, shell + ": " + one_line(p("command"), 60));
  } else if (type == "browser.eval") {
    push_unique(scan.commands, "JavaScript: " + one_line(p("script"), 40));
  } else if (type == "file.copy" || type == "file.move") {
    push_unique(scan.files, p("to"));
  } else if (type == "file.write" || type == "file.delete" || type == "screenshot") {
    push_unique(scan.files, p("path"));
  } else if (type == "run") {
    push_unique(scan.scripts, p("path"));
  } else if (type == "ui.click" || type == "ui.type" || type == "ui.keys" || type == "window.focus" ||
             type == "window.close") {
    push_unique(scan.apps, window_process(step));
  }
}

ScriptScan scan_script(const Script& script) {
  ScriptScan scan;
  visit_steps(script.steps, [&](const Step& s) { scan_step(scan, s); });
  return scan;
}

}  // namespace kolvane
