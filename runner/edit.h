// Opening a script in the editor: "--edit" and the Edit choice of the
// confirmation window.
#pragma once

#include <optional>
#include <string>

#include "core/lang.h"

namespace kolvane {

// The first that exists of "Kolvane.exe" and "kolvane.exe" beside the
// runner, then "Kolvane\Kolvane.exe" in the local application data folder.
// A candidate whose folder is unknown (empty) is skipped.
std::optional<std::string> find_editor_exe(const std::string& own_exe, const std::optional<std::string>& local_app_data);
std::optional<std::string> find_editor_exe();

// "--edit": starts the editor with the script (or nothing) as its only
// argument, without waiting. 0, or 2 when the editor is missing (after an
// information box) or does not start.
int edit_mode(const std::optional<std::string>& script_path, Lang language);

// The Edit choice: as edit mode, with the script's path; a failed start is
// ignored.
void open_in_editor(const std::string& script_path, Lang language);

}  // namespace kolvane
