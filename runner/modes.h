// The runner's short jobs for the editor: pick an element or a window, flash
// a target, record the user's actions. Each writes its answer lines itself.
#pragma once

#include <string>

#include "core/lang.h"

namespace kolvane {

// One answer line each: 0 after an answer (a null one too), 1 after an
// error line.
int pick_element_mode(Lang language);
int pick_window_mode(Lang language);
int flash_mode(const std::string& target_path, Lang language);
// recordStep lines, then recordEnd; 0.
int record_mode(Lang language);

}  // namespace kolvane
