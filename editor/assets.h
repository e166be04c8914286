// The packed web interface: every file of the built ui/dist, embedded in
// the program when it is built.
#pragma once

#include <span>
#include <string_view>

namespace kolvane::editor {

// One file of the packed web interface. Kept apart from the window host's
// declarations, so that the large generated table compiles without them.
struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  std::string_view content_type;
  std::string_view bytes;
};

std::span<const Asset> packed_ui_assets();

}  // namespace kolvane::editor
