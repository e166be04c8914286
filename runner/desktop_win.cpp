#include "core/win/uia.h"
#include "runner/desktop.h"

namespace kolvane {

Result<std::unique_ptr<Platform>> start_desktop(const RunControl&) {
  Result<UiaContext> uia = uia_init();
  if (!uia) return uia.take_error();
  // The Windows desktop platform is not part of this build yet.
  return fail("UI Automation is not available: the desktop platform is not part of this build");
}

}  // namespace kolvane
