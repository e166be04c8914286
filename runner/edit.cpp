/*
 * Finds the editor's program on disk and starts it detached with a script. The search builds a
 * list of candidate paths in order of preference and takes the first that exists. Both ways of
 * opening use that search and show the same box when it finds nothing; only edit_mode turns the
 * outcome into an exit code.
 */
#include "runner/edit.h"

#include <filesystem>
#include <system_error>

#include "core/os/env.h"
#include "core/os/process.h"
#include "runner/exit_code.h"
#include "runner/run_mode.h"
#include "runner/system.h"

namespace kolvane {
namespace {

bool exists_on_disk(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code form does not throw. A path whose status cannot be read, for instance for lack
  // of rights, counts as missing, so the search moves on to the next candidate.
  return std::filesystem::status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace

std::optional<std::string> find_editor_exe(const std::string& own_exe,
                                           const std::optional<std::string>& local_app_data) {
  std::vector<std::filesystem::path> candidates;
  if (!own_exe.empty()) {
    std::filesystem::path folder = path_from_utf8(own_exe).parent_path();
    // Where the file system tells case apart these are two files, and the capitalized one wins.
    candidates.push_back(folder / "Kolvane.exe");
    candidates.push_back(folder / "kolvane.exe");
  }
  if (local_app_data && !local_app_data->empty())
    candidates.push_back(path_from_utf8(*local_app_data) / "Kolvane" / "Kolvane.exe");
  for (const auto& c : candidates)
    if (exists_on_disk(c)) return path_to_utf8(c);
  return std::nullopt;
}

std::optional<std::string> find_editor_exe() { return find_editor_exe(proc::own_exe_path(), get_env_var("LOCALAPPDATA")); }

int edit_mode(const std::optional<std::string>& script_path, Lang language) {
  std::optional<std::string> editor = find_editor_exe();
  if (!editor) {
    show_info_box("Kolvane", editor_missing_text(language));
    return exit_code::not_run;
  }
  std::vector<std::string> args;
  // Without a script the list stays empty: the editor gets no argument rather than an empty one.
  if (script_path) args.push_back(*script_path);
  return start_detached(*editor, args) ? exit_code::ok : exit_code::not_run;
}

void open_in_editor(const std::string& script_path, Lang language) {
  std::optional<std::string> editor = find_editor_exe();
  if (!editor) {
    show_info_box("Kolvane", editor_missing_text(language));
    return;
  }
  start_detached(*editor, {script_path});
}

}  // namespace kolvane
