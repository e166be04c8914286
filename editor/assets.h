// The packed web interface: every file of the built ui/dist, embedded in
// the program when it is built.
#pragma once

#include <span>

#include "editor/window_host.h"

namespace kolvane::editor {

std::span<const Asset> packed_ui_assets();

}  // namespace kolvane::editor
