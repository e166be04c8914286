/*
 * Refuses each start with a fixed error; the run control goes unused.
 */
#include "runner/desktop.h"

namespace kolvane {

Result<std::unique_ptr<Platform>> start_desktop(const RunControl&) {
  return fail("UI Automation is not available: this build has no desktop");
}

}  // namespace kolvane
