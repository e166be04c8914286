// UI Automation for the desktop side: the element tree behind element
// resolution, with UI Automation where it exists and the window tree where it
// cannot be created.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/desktop/element.h"
#include "core/result.h"

namespace kolvane {

// One thread's UI Automation context; used only on the thread that made it.
struct UiaContext {
  std::shared_ptr<ElementTree> tree;
  Element root;
  // True where UI Automation could not be created and the window tree
  // answers in its place.
  bool window_tree = false;
};

// Initialises COM on the calling thread as a single-threaded apartment and
// creates UI Automation; where its class is not registered (Wine) the window
// tree takes its place. Fails with "UI Automation is not available: {}" or
// with the system error text.
Result<UiaContext> uia_init();

// The element tree over the desktop's window tree: child windows, control
// type from class and style, name from the window text (an edit field's text
// is its value), automation id from the control id, invoke by BM_CLICK.
std::shared_ptr<ElementTree> make_window_tree();

// Element resolution with the desktop's windows.
Result<Resolution> resolve_target(UiaContext& ctx, const Target& target);
Element element_from_point(UiaContext& ctx, std::int32_t x, std::int32_t y);
bool element_is_own_process(UiaContext& ctx, const Element& e);
Rect element_rect(UiaContext& ctx, const Element& e);
std::string describe_element(UiaContext& ctx, const Element& e);
Target target_from_element(UiaContext& ctx, const Element& e, std::optional<Pt> click);

}  // namespace kolvane
