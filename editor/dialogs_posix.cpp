// The native build has no windows: dialogs answer as cancelled and
// messages go to standard error.
#include <cstdio>

#include "editor/dialogs.h"

namespace kolvane::editor {

std::optional<std::string> system_file_dialog(const FileDialog&) { return std::nullopt; }

void system_message(std::string_view caption, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
}

bool system_confirm(std::string_view caption, std::string_view text) {
  system_message(caption, text);
  return false;
}

}  // namespace kolvane::editor
