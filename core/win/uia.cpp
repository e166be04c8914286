/*
 * Implements the element tree on COM's UI Automation and builds the per-thread context that the
 * rest of the program resolves elements with. uia_init creates the automation object, its control
 * view walker and the root, and falls back to the window tree where the class is not registered.
 * UiaTree wraps each COM element in a reference-counted node and unwraps it again for the next
 * call. The free functions at the end pass the context's tree, and where needed a fresh window
 * list, to the shared element code.
 */
#include "core/win/uia.h"

#include <windows.h>
#include <ole2.h>
// This file alone defines the client header's identifiers.
#include <initguid.h>
#include <uiautomationclient.h>

#include "core/os/handles_win.h"
#include "core/win/text.h"
#include "core/win/window.h"

namespace kolvane {
namespace {

// The pattern interfaces this side calls and the client header lacks, as
// far as their tables are used: the actions are each the first method after
// IUnknown; the text pattern's document range and the range's text.
struct SingleAction : IUnknown {
  // Slot 3 of the table, after QueryInterface, AddRef and Release. One declaration thus serves
  // Invoke, Toggle, Select, Expand and ScrollIntoView, which all take no arguments.
  virtual HRESULT STDMETHODCALLTYPE act() = 0;
};
// The methods ending in an underscore only hold their slots and lack the real parameters, so they
// must not be called. Nine of them after IUnknown's three put get_text at slot 12; adding,
// removing or reordering one would call the wrong function.
struct TextRangeTable : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE clone_() = 0;
  virtual HRESULT STDMETHODCALLTYPE compare_() = 0;
  virtual HRESULT STDMETHODCALLTYPE compare_endpoints_() = 0;
  virtual HRESULT STDMETHODCALLTYPE expand_to_enclosing_unit_() = 0;
  virtual HRESULT STDMETHODCALLTYPE find_attribute_() = 0;
  virtual HRESULT STDMETHODCALLTYPE find_text_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_attribute_value_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_bounding_rectangles_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_enclosing_element_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_text(int max_length, BSTR* text) = 0;
};
// Same scheme: four placeholders put get_document_range at slot 7.
struct TextPatternTable : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE range_from_point_() = 0;
  virtual HRESULT STDMETHODCALLTYPE range_from_child_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_selection_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_visible_ranges_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_document_range(TextRangeTable** range) = 0;
};

constexpr GUID kIidInvoke = {0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};
constexpr GUID kIidToggle = {0x94cf8058, 0x9b8d, 0x4ab9, {0x8b, 0xfd, 0x4c, 0xd0, 0xa3, 0x3c, 0x8c, 0x70}};
constexpr GUID kIidSelectionItem = {0xa8efa66a, 0x0fda, 0x421a, {0x91, 0x94, 0x38, 0x02, 0x1f, 0x35, 0x78, 0xea}};
constexpr GUID kIidExpandCollapse = {0x619be086, 0x1f4e, 0x4ee4, {0xba, 0xfa, 0x21, 0x01, 0x28, 0x73, 0x87, 0x30}};
constexpr GUID kIidScrollItem = {0xb488300f, 0xd015, 0x4f19, {0x9c, 0x29, 0xbb, 0x59, 0x5e, 0x36, 0x45, 0xef}};
constexpr GUID kIidTextPattern = {0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};

// Each id goes to GetCurrentPatternAs together with the interface id of the same pattern.
constexpr int kInvokePattern = 10000, kValuePattern = 10002, kExpandCollapsePattern = 10005,
              kSelectionItemPattern = 10010, kTextPattern = 10014, kTogglePattern = 10015,
              kScrollItemPattern = 10017, kLegacyPattern = 10018;

// For the calls that hand an interface out as void**.
template <class T>
void** put_void(ComPtr<T>& p) {
  // The cast drops the type, so the interface id passed beside it must match T; the compiler
  // cannot check that.
  return reinterpret_cast<void**>(p.put());
}

// Takes ownership: the string is copied, then freed. A null BSTR counts as empty, and SysStringLen
// keeps text after an embedded null character.
std::string take_bstr(BSTR s) {
  if (!s) return "";
  std::string out = narrow(std::wstring_view(s, SysStringLen(s)));
  SysFreeString(s);
  return out;
}

// Callers hand over the reference they hold with release(), so the node's ComPtr gives it back
// when the last Element goes.
struct UiaNode : ElementNode {
  explicit UiaNode(IUIAutomationElement* e) : p(e) {}
  ComPtr<IUIAutomationElement> p;
};

// Null stays null, so a call that succeeds but finds nothing gives an empty Element instead of a
// node around nothing.
Element wrap(IUIAutomationElement* e) {
  if (!e) return nullptr;
  return std::make_shared<UiaNode>(e);
}

// The pointer is borrowed and lives only as long as the Element. The cast is unchecked, so the
// element must come from a UiaTree, not from the window tree.
IUIAutomationElement* raw(const Element& e) {
  return e ? static_cast<const UiaNode&>(*e).p.get() : nullptr;
}

class UiaTree : public ElementTree {
 public:
  UiaTree(IUIAutomation* automation, IUIAutomationTreeWalker* walker)
      : automation_(automation), walker_(walker) {}

  Element root() override {
    ComPtr<IUIAutomationElement> e;
    if (FAILED(automation_->GetRootElement(e.put()))) return nullptr;
    return wrap(e.release());
  }
  Result<Element> from_window(WindowHandle h) override {
    ComPtr<IUIAutomationElement> e;
    HRESULT hr = automation_->ElementFromHandle(reinterpret_cast<UIA_HWND>(h), e.put());
    if (FAILED(hr)) return fail(system_error_text(static_cast<std::uint32_t>(hr)));
    // Success with no element still has to be reported as an error; E_FAIL stands in because hr
    // itself holds a success code.
    if (!e) return fail(system_error_text(static_cast<std::uint32_t>(E_FAIL)));
    return wrap(e.release());
  }
  Element from_point(std::int32_t x, std::int32_t y) override {
    ComPtr<IUIAutomationElement> e;
    if (FAILED(automation_->ElementFromPoint(POINT{x, y}, e.put()))) return nullptr;
    return wrap(e.release());
  }
  // Null means no child, a failed call or an empty argument alike, so a walk over the tree simply
  // ends there. The sibling and parent steps work the same way.
  Element first_child(const Element& e) override {
    ComPtr<IUIAutomationElement> c;
    if (!e || FAILED(walker_->GetFirstChildElement(raw(e), c.put()))) return nullptr;
    return wrap(c.release());
  }
  Element next_sibling(const Element& e) override {
    ComPtr<IUIAutomationElement> c;
    if (!e || FAILED(walker_->GetNextSiblingElement(raw(e), c.put()))) return nullptr;
    return wrap(c.release());
  }
  Element parent(const Element& e) override {
    ComPtr<IUIAutomationElement> c;
    if (!e || FAILED(walker_->GetParentElement(raw(e), c.put()))) return nullptr;
    return wrap(c.release());
  }
  bool same(const Element& a, const Element& b) override {
    // Two fetches of one element can give different pointers, so UI Automation has to compare
    // them. A failed comparison counts as different.
    BOOL same = FALSE;
    if (!a || !b || FAILED(automation_->CompareElements(raw(a), raw(b), &same))) return false;
    return same != FALSE;
  }
  // From here on the methods use the element without a null check; callers must pass one that
  // exists. A failed read gives 0, an empty string or an empty rectangle.
  int control_type(const Element& e) override {
    CONTROLTYPEID id = 0;
    if (FAILED(raw(e)->get_CurrentControlType(&id))) return 0;
    return id;
  }
  std::string name(const Element& e) override {
    BSTR s = nullptr;
    if (FAILED(raw(e)->get_CurrentName(&s))) return "";
    return take_bstr(s);
  }
  std::string automation_id(const Element& e) override {
    BSTR s = nullptr;
    if (FAILED(raw(e)->get_CurrentAutomationId(&s))) return "";
    return take_bstr(s);
  }
  std::string class_name(const Element& e) override {
    BSTR s = nullptr;
    if (FAILED(raw(e)->get_CurrentClassName(&s))) return "";
    return take_bstr(s);
  }
  Rect rect(const Element& e) override {
    RECT r{};
    if (FAILED(raw(e)->get_CurrentBoundingRectangle(&r))) return Rect{};
    return Rect{r.left, r.top, r.right, r.bottom};
  }
  // An element that cannot be asked, for instance because it has gone, gives nullopt, which keeps
  // "unknown" apart from "on screen".
  std::optional<bool> offscreen(const Element& e) override {
    BOOL off = FALSE;
    if (FAILED(raw(e)->get_CurrentIsOffscreen(&off))) return std::nullopt;
    return off != FALSE;
  }
  std::optional<std::uint32_t> process_id(const Element& e) override {
    int pid = 0;
    if (FAILED(raw(e)->get_CurrentProcessId(&pid))) return std::nullopt;
    return static_cast<std::uint32_t>(pid);
  }
  // 0 covers both a failed read and an element without a window of its own.
  WindowHandle native_window(const Element& e) override {
    UIA_HWND h = nullptr;
    if (FAILED(raw(e)->get_CurrentNativeWindowHandle(&h))) return 0;
    return reinterpret_cast<WindowHandle>(h);
  }
  Status set_focus(const Element& e) override {
    HRESULT hr = raw(e)->SetFocus();
    if (FAILED(hr)) return fail(system_error_text(static_cast<std::uint32_t>(hr)));
    return {};
  }
  // The first pattern the element offers decides. A check box without Invoke but with Toggle is
  // toggled and gives true; if that action fails, the error is returned and no later pattern is
  // tried. False means that no pattern was offered.
  Result<bool> invoke(const Element& e) override {
    static constexpr std::pair<int, const GUID*> kActions[] = {
        {kInvokePattern, &kIidInvoke},
        {kTogglePattern, &kIidToggle},
        {kSelectionItemPattern, &kIidSelectionItem},
        {kExpandCollapsePattern, &kIidExpandCollapse},
    };
    for (auto [id, iid] : kActions) {
      ComPtr<SingleAction> p;
      if (FAILED(raw(e)->GetCurrentPatternAs(id, *iid, put_void(p))) || !p) continue;
      HRESULT hr = p->act();
      if (FAILED(hr)) return fail(system_error_text(static_cast<std::uint32_t>(hr)));
      return true;
    }
    // Comes last, as the bridge to the older accessibility interface, for elements that offer none
    // of the patterns above.
    ComPtr<IUIAutomationLegacyIAccessiblePattern> legacy;
    if (SUCCEEDED(raw(e)->GetCurrentPatternAs(kLegacyPattern, IID_IUIAutomationLegacyIAccessiblePattern,
                                              put_void(legacy))) &&
        legacy) {
      HRESULT hr = legacy->DoDefaultAction();
      if (FAILED(hr)) return fail(system_error_text(static_cast<std::uint32_t>(hr)));
      return true;
    }
    return false;
  }
  // Nullopt means there is no readable value, while an empty string is a real, empty value.
  std::optional<std::string> value(const Element& e) override {
    ComPtr<IUIAutomationValuePattern> p;
    if (FAILED(raw(e)->GetCurrentPatternAs(kValuePattern, IID_IUIAutomationValuePattern,
                                           put_void(p))) ||
        !p)
      return std::nullopt;
    BSTR s = nullptr;
    if (FAILED(p->get_CurrentValue(&s))) return std::nullopt;
    return take_bstr(s);
  }
  Result<bool> set_value(const Element& e, const std::string& text) override {
    ComPtr<IUIAutomationValuePattern> p;
    if (FAILED(raw(e)->GetCurrentPatternAs(kValuePattern, IID_IUIAutomationValuePattern,
                                           put_void(p))) ||
        !p)
      return false;
    std::wstring w = widen(text);
    // The in-parameter stays the caller's, so the string is freed here whether or not SetValue
    // succeeds.
    BSTR s = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    HRESULT hr = p->SetValue(s);
    SysFreeString(s);
    if (FAILED(hr)) return fail(system_error_text(static_cast<std::uint32_t>(hr)));
    return true;
  }
  std::optional<std::string> document_text(const Element& e) override {
    ComPtr<TextPatternTable> p;
    if (FAILED(raw(e)->GetCurrentPatternAs(kTextPattern, kIidTextPattern, put_void(p))) || !p)
      return std::nullopt;
    ComPtr<TextRangeTable> range;
    if (FAILED(p->get_document_range(range.put())) || !range) return std::nullopt;
    BSTR s = nullptr;
    // -1 asks for the whole text with no length limit.
    if (FAILED(range->get_text(-1, &s))) return std::nullopt;
    return take_bstr(s);
  }
  // Disabled is tested first and wins over read-only. Whatever cannot be read counts as open, so
  // an element without the value pattern is open unless it is known to be disabled.
  InputState input_state(const Element& e) override {
    BOOL enabled = TRUE;
    if (SUCCEEDED(raw(e)->get_CurrentIsEnabled(&enabled)) && !enabled) return InputState::disabled;
    ComPtr<IUIAutomationValuePattern> p;
    BOOL read_only = FALSE;
    if (SUCCEEDED(raw(e)->GetCurrentPatternAs(kValuePattern, IID_IUIAutomationValuePattern,
                                              put_void(p))) &&
        p && SUCCEEDED(p->get_CurrentIsReadOnly(&read_only)) && read_only)
      return InputState::read_only;
    return InputState::open;
  }
  // Best effort: an element without the pattern, or a failed scroll, goes unreported.
  void scroll_into_view(const Element& e) override {
    ComPtr<SingleAction> p;
    if (SUCCEEDED(raw(e)->GetCurrentPatternAs(kScrollItemPattern, kIidScrollItem, put_void(p))) && p)
      p->act();
  }

 private:
  ComPtr<IUIAutomation> automation_;
  ComPtr<IUIAutomationTreeWalker> walker_;
};

}  // namespace

Result<UiaContext> uia_init() {
  // COM has to be initialised on this thread before CoCreateInstance can work.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComPtr<IUIAutomation> automation;
  HRESULT hr = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IUIAutomation, put_void(automation));
  // Has to come before the general check below, since this code is a failure too and would end in
  // an error instead of the fallback.
  if (hr == REGDB_E_CLASSNOTREG) {
    // No UI Automation on this system (Wine): the window tree stands in.
    // Its core functions must not be called here at all.
    UiaContext ctx;
    ctx.tree = make_window_tree();
    ctx.root = ctx.tree->root();
    ctx.window_tree = true;
    return ctx;
  }
  if (FAILED(hr) || !automation) {
    return fail("UI Automation is not available: " +
                system_error_text(static_cast<std::uint32_t>(FAILED(hr) ? hr : E_FAIL)));
  }
  ComPtr<IUIAutomationTreeWalker> walker;
  // The control view leaves out elements that are neither controls nor their content, so the
  // tree's child, sibling and parent steps skip them.
  hr = automation->get_ControlViewWalker(walker.put());
  if (FAILED(hr) || !walker)
    return fail(system_error_text(static_cast<std::uint32_t>(FAILED(hr) ? hr : E_FAIL)));
  ComPtr<IUIAutomationElement> root;
  hr = automation->GetRootElement(root.put());
  if (FAILED(hr) || !root)
    return fail(system_error_text(static_cast<std::uint32_t>(FAILED(hr) ? hr : E_FAIL)));
  UiaContext ctx;
  // release() moves the references into the tree, which keeps automation and walker alive for as
  // long as the context or a copy of it holds the tree.
  ctx.tree = std::make_shared<UiaTree>(automation.release(), walker.release());
  ctx.root = wrap(root.release());
  return ctx;
}

Result<Resolution> resolve_target(UiaContext& ctx, const Target& target) {
  // The window list is read anew on each call, so windows opened since the last one are found.
  return resolve_target(*ctx.tree, desktop_windows(), target);
}

Element element_from_point(UiaContext& ctx, std::int32_t x, std::int32_t y) {
  return ctx.tree->from_point(x, y);
}

bool element_is_own_process(UiaContext& ctx, const Element& e) {
  return element_is_own_process(*ctx.tree, e, GetCurrentProcessId());
}

Rect element_rect(UiaContext& ctx, const Element& e) { return element_rect(*ctx.tree, e); }

std::string describe_element(UiaContext& ctx, const Element& e) {
  return describe_element(*ctx.tree, e);
}

Target target_from_element(UiaContext& ctx, const Element& e, std::optional<Pt> click) {
  return target_from_element(*ctx.tree, desktop_windows(), e, click);
}

}  // namespace kolvane
