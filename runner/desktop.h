// Desktop automation for a run: the platform the engine acts through.
#pragma once

#include <memory>

#include "core/engine/platform.h"
#include "core/result.h"
#include "core/engine/run_control.h"

namespace kolvane {

// The desktop platform, holding the run's stop flag; or
// "UI Automation is not available: {}".
Result<std::unique_ptr<Platform>> start_desktop(const RunControl& rc);

}  // namespace kolvane
