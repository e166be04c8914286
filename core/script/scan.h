// What a script will touch on the machine, gathered from its step tree
// without running anything, for the run confirmation window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/script/script.h"

namespace kolvane {

// Each list in the order first found, without duplicates. Entries are the
// parameters as written: templates are not expanded.
struct ScriptScan {
  std::vector<std::string> apps;
  std::vector<std::string> commands;
  std::vector<std::string> web;
  std::vector<std::string> files;
  std::vector<std::string> scripts;
};

// What one step contributes; a disabled step contributes nothing (the steps
// under it are judged by their own flag).
void scan_step(ScriptScan& scan, const Step& step);

// Every step of the tree in pre-order, disabled blocks included.
ScriptScan scan_script(const Script& script);

// The part after the last "\" or "/"; the whole text without either.
std::string file_name_part(std::string_view text);
// After the first "://" (or the whole text), up to the first "/", "?" or "#".
std::string url_host(std::string_view text);
// Trimmed; dropped when empty or already listed (byte for byte).
void push_unique(std::vector<std::string>& list, std::string_view text);

}  // namespace kolvane
