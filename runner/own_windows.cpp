/*
 * Carries run events over into the overlay's shown state, answering whether anything changed so
 * that the caller can skip the repaint.
 */
#include "runner/own_windows.h"

namespace kolvane {

bool apply_event_to_overlay(OverlayState& state, const RunEvent& event) {
  if (const auto* step = std::get_if<ev::Step>(&event)) {
    state.n = step->n;
    state.line = step->line;
    // The message belonged to the previous step.
    state.log.clear();
    // Also ends a shown pause.
    state.status = OverlayStatus::Running;
    return true;
  }
  if (const auto* log = std::get_if<ev::Log>(&event)) {
    state.log = log->text;
    return true;
  }
  if (std::holds_alternative<ev::Paused>(event)) {
    state.status = OverlayStatus::Paused;
    return true;
  }
  return false;
}

}  // namespace kolvane
