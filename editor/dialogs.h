// The native dialogs the page may call: message boxes behind alert and
// confirm, and the open and save dialogs. Each blocks its caller, so the
// window host calls them on a thread of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane::editor {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialog {
  bool save = false;
  bool directory = false;  // open a folder instead of a file
  std::string default_path;
  std::vector<FileFilter> filters;
  // The process whose window the dialog belongs to (0: none): the dialog
  // is then owned by that window, stays in front of it and keeps it from
  // taking input while it is up.
  std::uint32_t owner_process = 0;
};

// The chosen path; none when cancelled.
std::optional<std::string> show_file_dialog(const FileDialog& d);
// alert: an information box with OK.
void show_message(std::string_view caption, std::string_view text);
// confirm: OK and Cancel; true for OK.
bool show_confirm(std::string_view caption, std::string_view text);

// Test hook: with KOLVANE_TEST_DIALOGS naming a file, every file dialog and
// confirm takes its answer from the file's first line instead (the line is
// removed; an empty line or "cancel" cancels, "ok" confirms, "wait" keeps
// the dialog up until the file holds a line again, its answer), and every
// message's text is appended to the file's name followed by ".shown".
// Nothing when the variable is not set.
std::optional<std::optional<std::string>> test_dialog_answer();
bool test_dialog_message(std::string_view text);

// The platform's dialogs themselves.
std::optional<std::string> system_file_dialog(const FileDialog& d);
void system_message(std::string_view caption, std::string_view text);
bool system_confirm(std::string_view caption, std::string_view text);

}  // namespace kolvane::editor
