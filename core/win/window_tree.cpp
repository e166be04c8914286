// The element tree where UI Automation cannot be created: every element is
// a window, the tree is the window tree, and what UI Automation would read
// from its proxies is read from the window's class, style, text and id.
#include <windows.h>

#include "core/win/text.h"
#include "core/win/uia.h"
#include "core/win/window.h"

namespace kolvane {
namespace {

constexpr int kButton = 50000, kCheckBox = 50002, kEdit = 50004, kList = 50008,
              kRadioButton = 50013, kText = 50020, kTree = 50023, kDocument = 50030,
              kWindow = 50032, kPane = 50033;

struct WindowNode : ElementNode {
  explicit WindowNode(HWND h) : hwnd(h) {}
  HWND hwnd;
};

Element wrap(HWND h) { return h ? std::make_shared<WindowNode>(h) : nullptr; }
HWND hwnd_of(const Element& e) { return e ? static_cast<const WindowNode&>(*e).hwnd : nullptr; }

std::wstring class_of(HWND h) {
  wchar_t buf[256];
  int n = GetClassNameW(h, buf, 256);
  return n > 0 ? std::wstring(buf, static_cast<size_t>(n)) : std::wstring();
}

bool class_is(const std::wstring& cls, const wchar_t* name) {
  return lstrcmpiW(cls.c_str(), name) == 0;
}

// Another program's control answers its text only through WM_GETTEXT; a
// program that does not answer within a second reads as empty.
std::string text_of(HWND h) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &len) || len == 0)
    return "";
  std::wstring buf(len + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(buf.data()),
                           SMTO_ABORTIFHUNG, 1000, &got))
    return "";
  return narrow(std::wstring_view(buf.data(), got < len ? got : len));
}

bool is_top_level(HWND h) { return GetAncestor(h, GA_PARENT) == GetDesktopWindow(); }

int type_of(HWND h) {
  if (h == GetDesktopWindow()) return kPane;
  std::wstring cls = class_of(h);
  if (class_is(cls, L"Button")) {
    LONG style = GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK;
    switch (style) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
        return kCheckBox;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return kRadioButton;
      case BS_GROUPBOX:
        return kPane;
      default:
        return kButton;
    }
  }
  if (class_is(cls, L"Edit")) return kEdit;
  if (cls.rfind(L"RichEdit", 0) == 0 || cls.rfind(L"RICHEDIT", 0) == 0) return kDocument;
  if (class_is(cls, L"Static")) return kText;
  if (class_is(cls, L"ListBox") || class_is(cls, L"SysListView32")) return kList;
  if (class_is(cls, L"SysTreeView32")) return kTree;
  if (is_top_level(h)) return kWindow;
  return kPane;
}

bool holds_value(int type) { return type == kEdit || type == kDocument; }

// Hidden windows are not part of the control view.
HWND visible_from(HWND h) {
  while (h && !IsWindowVisible(h)) h = GetWindow(h, GW_HWNDNEXT);
  return h;
}

class WindowTree : public ElementTree {
 public:
  Element root() override { return wrap(GetDesktopWindow()); }
  Result<Element> from_window(WindowHandle h) override {
    if (!IsWindow(to_hwnd(h))) return fail(system_error_text(ERROR_INVALID_WINDOW_HANDLE));
    return wrap(to_hwnd(h));
  }
  Element from_point(std::int32_t x, std::int32_t y) override {
    return wrap(WindowFromPoint(POINT{x, y}));
  }
  Element first_child(const Element& e) override {
    return wrap(visible_from(GetWindow(hwnd_of(e), GW_CHILD)));
  }
  Element next_sibling(const Element& e) override {
    HWND h = hwnd_of(e);
    if (!h || h == GetDesktopWindow()) return nullptr;
    return wrap(visible_from(GetWindow(h, GW_HWNDNEXT)));
  }
  Element parent(const Element& e) override {
    HWND h = hwnd_of(e);
    if (!h || h == GetDesktopWindow()) return nullptr;
    return wrap(GetAncestor(h, GA_PARENT));
  }
  bool same(const Element& a, const Element& b) override {
    return a && b && hwnd_of(a) == hwnd_of(b);
  }
  int control_type(const Element& e) override {
    HWND h = hwnd_of(e);
    return IsWindow(h) ? type_of(h) : 0;
  }
  std::string name(const Element& e) override {
    HWND h = hwnd_of(e);
    if (h == GetDesktopWindow() || holds_value(type_of(h))) return "";
    return text_of(h);
  }
  std::string automation_id(const Element& e) override {
    HWND h = hwnd_of(e);
    if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) return "";
    int id = GetDlgCtrlID(h);
    return id == 0 ? "" : std::to_string(id);
  }
  std::string class_name(const Element& e) override { return narrow(class_of(hwnd_of(e))); }
  Rect rect(const Element& e) override {
    RECT r{};
    if (!GetWindowRect(hwnd_of(e), &r)) return Rect{};
    return Rect{r.left, r.top, r.right, r.bottom};
  }
  std::optional<bool> offscreen(const Element& e) override {
    HWND h = hwnd_of(e);
    if (!IsWindow(h)) return std::nullopt;
    HWND top = GetAncestor(h, GA_ROOT);
    return !IsWindowVisible(h) || (top && IsIconic(top));
  }
  std::optional<std::uint32_t> process_id(const Element& e) override {
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(hwnd_of(e), &pid)) return std::nullopt;
    return pid;
  }
  WindowHandle native_window(const Element& e) override { return to_handle(hwnd_of(e)); }
  Status set_focus(const Element& e) override {
    HWND h = hwnd_of(e);
    // SetFocus works only within one input queue: join the window's.
    DWORD self = GetCurrentThreadId();
    DWORD owner = GetWindowThreadProcessId(h, nullptr);
    bool joined = owner != 0 && owner != self && AttachThreadInput(self, owner, TRUE);
    SetFocus(h);
    DWORD err = GetLastError();
    bool focused = GetFocus() == h;
    if (joined) AttachThreadInput(self, owner, FALSE);
    if (!focused) return fail(system_error_text(err ? err : ERROR_ACCESS_DENIED));
    return {};
  }
  Result<bool> invoke(const Element& e) override {
    HWND h = hwnd_of(e);
    int type = type_of(h);
    if (type != kButton && type != kCheckBox && type != kRadioButton) return false;
    // Posted, so that a button that opens a modal window does not hold the
    // engine until that window closes.
    if (!PostMessageW(h, BM_CLICK, 0, 0)) return fail(last_error_text());
    return true;
  }
  std::optional<std::string> value(const Element& e) override {
    HWND h = hwnd_of(e);
    if (!holds_value(type_of(h))) return std::nullopt;
    return text_of(h);
  }
  Result<bool> set_value(const Element& e, const std::string& text) override {
    HWND h = hwnd_of(e);
    if (!holds_value(type_of(h))) return false;
    std::wstring w = widen(text);
    DWORD_PTR done = 0;
    if (!SendMessageTimeoutW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()),
                             SMTO_ABORTIFHUNG, 5000, &done))
      return fail(last_error_text());
    if (!done) return fail(system_error_text(ERROR_INVALID_DATA));
    return true;
  }
  std::optional<std::string> document_text(const Element& e) override {
    HWND h = hwnd_of(e);
    if (type_of(h) != kDocument) return std::nullopt;
    return text_of(h);
  }
  void scroll_into_view(const Element&) override {}
};

}  // namespace

std::shared_ptr<ElementTree> make_window_tree() { return std::make_shared<WindowTree>(); }

}  // namespace kolvane
