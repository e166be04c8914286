// Element resolution: turning a Target back into a live user-interface
// element, and building a Target from an element the user picked.
//
// The search rules are portable and run over ElementTree, the few questions
// the resolution asks of the desktop's element tree. On Windows it is answered
// by UI Automation or, where that cannot be created, by the window tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/platform.h"
#include "core/result.h"
#include "core/script/target.h"
#include "core/desktop/window_find.h"

namespace kolvane {

// A reference to one element of the tree; dropping the last copy releases it.
class ElementNode {
 public:
  virtual ~ElementNode() = default;
};
using Element = std::shared_ptr<ElementNode>;

// UI Automation's control type identifiers start here.
inline constexpr int kControlTypeBase = 50000;

// Whether an element takes the user's input: a disabled one takes none, a
// read-only one no text.
enum class InputState { open, disabled, read_only };
inline constexpr const char* kElementDisabled = "this element is disabled";
inline constexpr const char* kElementReadOnly = "this element is read-only";
// A drop-down list takes as its value only the text of one of its items.
std::string list_has_no_item(std::string_view text);

// The control view of the desktop's element tree. Reads that fail give null,
// "", a zero rectangle or none; nothing here throws.
class ElementTree {
 public:
  virtual ~ElementTree() = default;
  virtual Element root() = 0;
  // Fails with the system error text.
  virtual Result<Element> from_window(WindowHandle h) = 0;
  virtual Element from_point(std::int32_t x, std::int32_t y) = 0;
  virtual Element first_child(const Element& e) = 0;
  virtual Element next_sibling(const Element& e) = 0;
  virtual Element parent(const Element& e) = 0;
  virtual bool same(const Element& a, const Element& b) = 0;
  // The UI Automation control type identifier; 0 when it cannot be read.
  virtual int control_type(const Element& e) = 0;
  virtual std::string name(const Element& e) = 0;
  virtual std::string automation_id(const Element& e) = 0;
  virtual std::string class_name(const Element& e) = 0;
  virtual Rect rect(const Element& e) = 0;
  // None when it cannot be read.
  virtual std::optional<bool> offscreen(const Element& e) = 0;
  virtual std::optional<std::uint32_t> process_id(const Element& e) = 0;
  virtual WindowHandle native_window(const Element& e) = 0;
  virtual Status set_focus(const Element& e) = 0;
  // The first offered of invoke, toggle, select, expand and the default
  // action, performed: false when none is offered; a failure of the action
  // is the system error text.
  virtual Result<bool> invoke(const Element& e) = 0;
  // The value pattern's value; none without the pattern or when unreadable.
  virtual std::optional<std::string> value(const Element& e) = 0;
  // False without a value pattern; a failure is the system error text.
  virtual Result<bool> set_value(const Element& e, const std::string& text) = 0;
  // The whole text of the text pattern; none without it.
  virtual std::optional<std::string> document_text(const Element& e) = 0;
  // Asks the scroll-item pattern to bring the element into view; best effort.
  virtual void scroll_into_view(const Element& e) = 0;
  // Open when the state cannot be read.
  virtual InputState input_state(const Element& e) = 0;
  // The element a pop-up window belongs to where the tree holds it apart
  // as a window of its own: a combo box's drop-down list gives its combo
  // box. Null for everything else, and where the tree holds such a list
  // below its combo box already (UI Automation does).
  virtual Element owner(const Element&) { return nullptr; }
  // Selects a field's whole text through the control itself, for a
  // control that ignores the select-all keys; false where it cannot.
  virtual bool select_all(const Element&) { return false; }
};

// The facts of one element in PathSeg order.
struct ElementInfo {
  std::string type;
  std::string name;
  std::string aid;
  std::string cls;
};

struct Resolution {
  enum class Kind { WindowMissing = 0, ElementMissing = 1, WindowOnly = 2, ElementFound = 3 };
  Kind kind = Kind::WindowMissing;
  WindowHandle hwnd = 0;
  Element element;  // only with ElementFound
};

// Limits of the search below one segment's parent.
inline constexpr std::size_t kMaxChildren = 2001;
inline constexpr int kMaxDepth = 25;
inline constexpr std::size_t kMaxExamined = 6000;
inline constexpr std::size_t kMaxChainParents = 60;

// "Button" for 50000 and so on; "Element" for anything else.
std::string control_type_name(int id);

ElementInfo element_info(ElementTree& tree, const Element& e);
bool segment_matches(ElementTree& tree, const Element& e, const PathSeg& s);
// A walk is always whole, whatever time it takes: one cut at a deadline
// would call an element missing that is there, or gone that is not.
std::vector<Element> child_elements(ElementTree& tree, const Element& parent);
// The direct children that fit, or else the deeper ones breadth-first; the
// search ends once `enough` have been found (the first ones of the whole
// answer, in its order).
std::vector<Element> find_matching(ElementTree& tree, const Element& parent, const PathSeg& s,
                                   std::size_t enough = SIZE_MAX);

Result<Resolution> resolve_target(ElementTree& tree, WindowSystem& ws, const Target& target);

std::optional<std::string> element_value(ElementTree& tree, const Element& e);
// prop "value", "name", or anything else for the element's text.
std::string read_element_text(ElementTree& tree, const Element& e, std::string_view prop);
std::string describe_element(ElementTree& tree, const Element& e);

// A control's text as the system draws it: "&" marks the next character as
// the keyboard mnemonic and is not shown, "&&" shows one "&", and a lone "&"
// at the very end is shown as it is. "&Save" is the button a user reads as
// Save, and UI Automation names it so.
std::string strip_mnemonics(std::string_view text);
bool element_is_own_process(ElementTree& tree, const Element& e, std::uint32_t own_pid);
Rect element_rect(ElementTree& tree, const Element& e);

// The Target that resolves back to `element`; the click point, when given,
// is stored relative to the window's frame. A click in an open menu or
// drop-down list is its program window's (WindowSystem::popup_owner), at
// that point.
Target target_from_element(ElementTree& tree, WindowSystem& ws, const Element& element,
                           std::optional<Pt> click);

// The window `h` with the screen point `click` relative to its frame.
Target target_at_window_point(WindowSystem& ws, WindowHandle h, Pt click);

}  // namespace kolvane
