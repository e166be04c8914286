/*
 * Creates the Windows platform around the run's stop flag and returns it as a Platform, or passes
 * on the creation error.
 */
#include "core/win/win_platform.h"
#include "runner/desktop.h"

namespace kolvane {

Result<std::unique_ptr<Platform>> start_desktop(const RunControl& rc) {
  Result<std::unique_ptr<WinPlatform>> platform = WinPlatform::create(stop_flag(rc));
  if (!platform) return platform.take_error();
  return std::unique_ptr<Platform>(std::move(platform.value()));
}

}  // namespace kolvane
