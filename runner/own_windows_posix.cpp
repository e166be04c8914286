/*
 * Stands in where the desktop windows do not exist: the overlay is null and every confirmation
 * answers Cancel.
 */
#include "runner/own_windows.h"

namespace kolvane {

std::unique_ptr<RunOverlay> start_run_overlay(const std::string&, std::uint64_t, Lang, const std::string&,
                                              RunControlPtr) {
  return nullptr;
}

ConfirmChoice show_confirmation(const std::string&, bool, Lang, std::uint64_t, const ScriptScan&) {
  return ConfirmChoice::Cancel;
}

}  // namespace kolvane
