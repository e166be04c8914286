// The element tree where UI Automation cannot be created: every element is
// a window, the tree is the window tree, and what UI Automation would read
// from its proxies is read from the window's class, style, text and id.
#include <windows.h>

#include "core/win/text.h"
#include "core/win/uia.h"
#include "core/win/window.h"

namespace kolvane {
namespace {

constexpr int kButton = 50000, kCheckBox = 50002, kComboBox = 50003, kEdit = 50004, kList = 50008,
              kRadioButton = 50013, kText = 50020, kTree = 50023, kDocument = 50030,
              kWindow = 50032, kPane = 50033;

constexpr int kListItem = 50007;

// A window, or one item of a list box (which has no window of its own).
struct WindowNode : ElementNode {
  WindowNode(HWND h, int i) : hwnd(h), item(i) {}
  HWND hwnd;
  int item;  // -1: the window itself
};

Element wrap(HWND h) { return h ? std::make_shared<WindowNode>(h, -1) : nullptr; }
Element wrap_item(HWND list, int i) { return std::make_shared<WindowNode>(list, i); }
HWND hwnd_of(const Element& e) { return e ? static_cast<const WindowNode&>(*e).hwnd : nullptr; }
int item_of(const Element& e) { return e ? static_cast<const WindowNode&>(*e).item : -1; }

// What the questions about one element read of its window: class and
// style, each a call to the window server, several times over as they
// come in a row (a walk lists a child and then matches it). They are read
// once for the window last asked about and kept for a moment; a walk of
// thousands of children thus makes a few calls per child. What may change
// from one moment to the next (enabled, read-only) is always read afresh.
// Plain data only: the recorder's and the pick modes' threads have their
// own, and a thread's copy must need no clean-up when it ends.
struct WindowFacts {
  HWND h;
  ULONGLONG at;
  bool has_style, has_class;
  LONG style;
  int class_len;
  wchar_t cls[256];
};

WindowFacts& facts_of(HWND h) {
  thread_local WindowFacts f{};
  ULONGLONG now = GetTickCount64();
  if (f.h != h || now - f.at > 50) {
    f.h = h;
    f.at = now;
    f.has_style = f.has_class = false;
  }
  return f;
}

LONG style_of(HWND h) {
  WindowFacts& f = facts_of(h);
  if (!f.has_style) {
    f.style = GetWindowLongW(h, GWL_STYLE);
    f.has_style = true;
  }
  return f.style;
}

std::wstring class_of(HWND h) {
  WindowFacts& f = facts_of(h);
  if (!f.has_class) {
    int n = GetClassNameW(h, f.cls, 256);
    f.class_len = n > 0 ? n : 0;
    f.has_class = true;
  }
  return std::wstring(f.cls, static_cast<size_t>(f.class_len));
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

// The text the window server keeps for a window, read without a message.
// Buttons and labels show exactly that text. Asking another program with
// WM_GETTEXT waits for its thread to get round to the message, a few
// milliseconds each on a busy machine: in a window of thousands of buttons
// one lookup took seconds.
// (GetWindowTextLengthW would send a message: the room grows instead.)
std::string kept_text(HWND h) {
  for (int room = 256;; room *= 8) {
    std::wstring buf(static_cast<size_t>(room), L'\0');
    int got = InternalGetWindowText(h, buf.data(), room);
    if (got <= 0) return "";
    if (got < room - 1 || room >= 65536)
      return narrow(std::wstring_view(buf.data(), static_cast<size_t>(got)));
  }
}

// A window with the child style lives inside its parent; only the others
// need the question to the window server.
bool is_top_level(HWND h) {
  if (style_of(h) & WS_CHILD) return false;
  return GetAncestor(h, GA_PARENT) == GetDesktopWindow();
}

std::string caption_of(HWND h) {
  std::wstring cls = class_of(h);
  if (!is_top_level(h) && (class_is(cls, L"Button") || class_is(cls, L"Static"))) return kept_text(h);
  return text_of(h);
}

int type_of(HWND h) {
  if (h == GetDesktopWindow()) return kPane;
  std::wstring cls = class_of(h);
  if (class_is(cls, L"Button")) {
    LONG style = style_of(h) & BS_TYPEMASK;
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
  if (class_is(cls, L"ComboBox")) return kComboBox;
  if (cls.rfind(L"RichEdit", 0) == 0 || cls.rfind(L"RICHEDIT", 0) == 0) return kDocument;
  if (class_is(cls, L"Static")) return kText;
  if (class_is(cls, L"ListBox") || class_is(cls, L"SysListView32")) return kList;
  if (class_is(cls, L"SysTreeView32")) return kTree;
  if (is_top_level(h)) return kWindow;
  return kPane;
}

bool holds_value(int type) { return type == kEdit || type == kDocument; }

// Buttons and labels draw "&" as the mark of the mnemonic below the next
// letter (a label not with SS_NOPREFIX); UI Automation names them by the
// text as shown, and so does a user.
bool draws_mnemonics(HWND h) {
  if (is_top_level(h)) return false;
  std::wstring cls = class_of(h);
  if (class_is(cls, L"Button")) return true;
  return class_is(cls, L"Static") && !(style_of(h) & SS_NOPREFIX);
}

bool is_list_box(HWND h) { return class_is(class_of(h), L"ListBox"); }

// List box messages to another program, each given a second at most.
LRESULT send_timed(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT failed = LB_ERR) {
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(h, msg, wp, lp, SMTO_ABORTIFHUNG, 1000, &r)) return failed;
  return static_cast<LRESULT>(r);
}

int item_count(HWND list) {
  LRESULT n = send_timed(list, LB_GETCOUNT, 0, 0);
  return n == LB_ERR || n < 0 ? 0 : static_cast<int>(n);
}

std::string item_text(HWND list, int i) {
  LRESULT len = send_timed(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (len == LB_ERR || len <= 0) return "";
  // Owner-drawn lists without strings hold item data, not text.
  LONG style = GetWindowLongW(list, GWL_STYLE);
  if ((style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) && !(style & LBS_HASSTRINGS)) return "";
  std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
  LRESULT got = send_timed(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
  if (got == LB_ERR || got < 0) return "";
  size_t n = static_cast<size_t>(got < len ? got : len);
  return narrow(std::wstring_view(buf.data(), n));
}

// The item's rectangle in screen pixels; empty when it cannot be read.
Rect item_rect(HWND list, int i) {
  RECT r{};
  // LB_GETITEMRECT writes through its pointer: only within this process
  // does the system carry it, so other programs' items are measured by row.
  DWORD pid = 0;
  GetWindowThreadProcessId(list, &pid);
  if (pid == GetCurrentProcessId()) {
    if (send_timed(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)) == LB_ERR)
      return Rect{};
  } else {
    LRESULT top = send_timed(list, LB_GETTOPINDEX, 0, 0);
    LRESULT height = send_timed(list, LB_GETITEMHEIGHT, static_cast<WPARAM>(i), 0);
    RECT client{};
    if (top == LB_ERR || height == LB_ERR || height <= 0 || !GetClientRect(list, &client))
      return Rect{};
    r.left = 0;
    r.right = client.right;
    r.top = static_cast<LONG>((i - top) * height);
    r.bottom = r.top + static_cast<LONG>(height);
  }
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ClientToScreen(list, &a);
  ClientToScreen(list, &b);
  return Rect{a.x, a.y, b.x, b.y};
}

// Hidden windows are not part of the control view. The walk comes down
// from visible windows only, so a window's own visible style says it.
HWND visible_from(HWND h) {
  while (h && !(style_of(h) & WS_VISIBLE)) h = GetWindow(h, GW_HWNDNEXT);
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
    HWND h = window_taking_press(x, y);
    return h ? from_point_item(h, x, y) : nullptr;
  }
  Element from_point_item(HWND h, std::int32_t x, std::int32_t y) {
    if (!is_list_box(h)) return wrap(h);
    POINT p{x, y};
    ScreenToClient(h, &p);
    LRESULT r = send_timed(h, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
    if (r == LB_ERR || HIWORD(r) != 0) return wrap(h);
    int i = LOWORD(r);
    return i < item_count(h) ? wrap_item(h, i) : wrap(h);
  }
  Element first_child(const Element& e) override {
    if (item_of(e) >= 0) return nullptr;
    HWND h = hwnd_of(e);
    // A list box's items come first; its own child windows are none.
    if (is_list_box(h)) return item_count(h) > 0 ? wrap_item(h, 0) : nullptr;
    return wrap(visible_from(GetWindow(h, GW_CHILD)));
  }
  Element next_sibling(const Element& e) override {
    HWND h = hwnd_of(e);
    if (int i = item_of(e); i >= 0) return i + 1 < item_count(h) ? wrap_item(h, i + 1) : nullptr;
    if (!h || h == GetDesktopWindow()) return nullptr;
    return wrap(visible_from(GetWindow(h, GW_HWNDNEXT)));
  }
  Element parent(const Element& e) override {
    HWND h = hwnd_of(e);
    if (item_of(e) >= 0) return wrap(h);
    if (!h || h == GetDesktopWindow()) return nullptr;
    return wrap(GetAncestor(h, GA_PARENT));
  }
  bool same(const Element& a, const Element& b) override {
    return a && b && hwnd_of(a) == hwnd_of(b) && item_of(a) == item_of(b);
  }
  int control_type(const Element& e) override {
    HWND h = hwnd_of(e);
    // A window that is gone has no class.
    if (class_of(h).empty()) return 0;
    return item_of(e) >= 0 ? kListItem : type_of(h);
  }
  std::string name(const Element& e) override {
    HWND h = hwnd_of(e);
    if (int i = item_of(e); i >= 0) return item_text(h, i);
    if (h == GetDesktopWindow() || holds_value(type_of(h))) return "";
    std::string text = caption_of(h);
    return draws_mnemonics(h) ? strip_mnemonics(text) : text;
  }
  std::string automation_id(const Element& e) override {
    HWND h = hwnd_of(e);
    if (item_of(e) >= 0) return "";
    if (!(style_of(h) & WS_CHILD)) return "";
    int id = GetDlgCtrlID(h);
    return id == 0 ? "" : std::to_string(id);
  }
  std::string class_name(const Element& e) override {
    if (item_of(e) >= 0) return "";
    return narrow(class_of(hwnd_of(e)));
  }
  Rect rect(const Element& e) override {
    if (int i = item_of(e); i >= 0) return item_rect(hwnd_of(e), i);
    RECT r{};
    if (!GetWindowRect(hwnd_of(e), &r)) return Rect{};
    return Rect{r.left, r.top, r.right, r.bottom};
  }
  std::optional<bool> offscreen(const Element& e) override {
    HWND h = hwnd_of(e);
    if (!IsWindow(h)) return std::nullopt;
    HWND top = GetAncestor(h, GA_ROOT);
    if (!IsWindowVisible(h) || (top && IsIconic(top))) return true;
    if (int i = item_of(e); i >= 0) {
      // An item scrolled out of the list's visible rows.
      Rect r = item_rect(h, i);
      RECT client{};
      if (!GetClientRect(h, &client)) return std::nullopt;
      POINT a{0, 0};
      ClientToScreen(h, &a);
      return r.bottom <= a.y || r.top >= a.y + client.bottom;
    }
    return false;
  }
  std::optional<std::uint32_t> process_id(const Element& e) override {
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(hwnd_of(e), &pid)) return std::nullopt;
    return pid;
  }
  WindowHandle native_window(const Element& e) override {
    return item_of(e) >= 0 ? 0 : to_handle(hwnd_of(e));
  }
  Status set_focus(const Element& e) override {
    HWND h = hwnd_of(e);
    // An item takes the focus as its list's caret.
    if (int i = item_of(e); i >= 0) send_timed(h, LB_SETCARETINDEX, static_cast<WPARAM>(i), FALSE);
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
    int type = item_of(e) >= 0 ? kListItem : type_of(h);
    if (type != kButton && type != kCheckBox && type != kRadioButton && type != kListItem) return false;
    if (type == kListItem) return select_item(h, item_of(e));
    // Posted, so that a button that opens a modal window does not hold the
    // engine until that window closes.
    if (!PostMessageW(h, BM_CLICK, 0, 0)) return fail(last_error_text());
    return true;
  }
  std::optional<std::string> value(const Element& e) override {
    HWND h = hwnd_of(e);
    if (item_of(e) < 0 && is_combo_box(h)) {
      if (is_list_only_combo(h)) return selected_item_text(h);
      return text_of(h);  // the combo box answers with its edit part's text
    }
    if (!holds_value(type_of(h))) return std::nullopt;
    return text_of(h);
  }
  Result<bool> set_value(const Element& e, const std::string& text) override {
    HWND h = hwnd_of(e);
    const bool combo = item_of(e) < 0 && is_combo_box(h);
    if (combo && is_list_only_combo(h)) return select_combo_item(h, text);
    if (!combo && !holds_value(type_of(h))) return false;
    std::wstring w = widen(text);
    DWORD_PTR done = 0;
    if (!SendMessageTimeoutW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()),
                             SMTO_ABORTIFHUNG, 5000, &done))
      return fail(last_error_text());
    // A combo box answers CB_ERR or CB_ERRSPACE where its edit part takes
    // no text; an edit field answers FALSE.
    if (static_cast<LRESULT>(done) <= 0) return fail(system_error_text(ERROR_INVALID_DATA));
    return true;
  }
  std::optional<std::string> document_text(const Element& e) override {
    HWND h = hwnd_of(e);
    if (type_of(h) != kDocument) return std::nullopt;
    return text_of(h);
  }
  InputState input_state(const Element& e) override {
    HWND h = hwnd_of(e);
    if (!IsWindow(h)) return InputState::open;
    // An item takes its list's state; the window's own enabled bit is what
    // the system asks before it gives the control any input. Edit and rich
    // edit controls share the read-only style bit.
    if (!IsWindowEnabled(h)) return InputState::disabled;
    if (item_of(e) < 0 && holds_value(type_of(h)) && (GetWindowLongW(h, GWL_STYLE) & ES_READONLY))
      return InputState::read_only;
    return InputState::open;
  }
  void scroll_into_view(const Element& e) override {
    if (int i = item_of(e); i >= 0) send_timed(hwnd_of(e), LB_SETTOPINDEX, static_cast<WPARAM>(i), 0);
  }
  Element owner(const Element& e) override {
    HWND h = hwnd_of(e);
    if (item_of(e) >= 0 || !is_drop_down_list(h)) return nullptr;
    return wrap(combo_of_list(h));
  }
  bool select_all(const Element& e) override {
    HWND h = hwnd_of(e);
    if (item_of(e) >= 0) return false;
    DWORD_PTR r = 0;
    if (is_combo_box(h)) {
      // An end of -1 selects to the end of the edit part's text; a drop-down
      // list has no text to select and answers CB_ERR.
      return !is_list_only_combo(h) &&
             SendMessageTimeoutW(h, CB_SETEDITSEL, 0, MAKELPARAM(0, -1), SMTO_ABORTIFHUNG, 1000,
                                 &r) &&
             static_cast<LRESULT>(r) != CB_ERR;
    }
    if (!holds_value(type_of(h))) return false;
    return SendMessageTimeoutW(h, EM_SETSEL, 0, -1, SMTO_ABORTIFHUNG, 1000, &r) != 0;
  }

 private:
  // Selecting an item as a user's click does: the list's selection, then the
  // notification its owner acts on.
  static Result<bool> select_item(HWND list, int i) {
    LONG style = GetWindowLongW(list, GWL_STYLE);
    LRESULT r = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
                    ? send_timed(list, LB_SETSEL, TRUE, i)
                    : send_timed(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    if (r == LB_ERR) return fail(system_error_text(ERROR_INVALID_INDEX));
    if (style & LBS_NOTIFY) {
      HWND owner = GetParent(list);
      int id = GetDlgCtrlID(list);
      if (owner)
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    }
    return true;
  }

  // Combo boxes. An editable one (simple or drop-down) shows the text of
  // its edit part, which the combo box itself reads and sets. A drop-down
  // list shows its selected item and has no text of its own: its value is
  // that item's, and a value is given to it by selecting the item.
  static bool is_combo_box(HWND h) { return class_is(class_of(h), L"ComboBox"); }
  static bool is_list_only_combo(HWND combo) { return (style_of(combo) & 3) == CBS_DROPDOWNLIST; }

  // None where the items hold no text (owner-drawn without strings hold
  // the program's data) or cannot be read.
  static std::optional<std::string> combo_item_text(HWND combo, int i) {
    LONG style = GetWindowLongW(combo, GWL_STYLE);
    if ((style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) && !(style & CBS_HASSTRINGS))
      return std::nullopt;
    LRESULT len = send_timed(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0, CB_ERR);
    if (len == CB_ERR || len < 0) return std::nullopt;
    std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
    LRESULT got = send_timed(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(buf.data()), CB_ERR);
    if (got == CB_ERR || got < 0) return std::nullopt;
    return narrow(std::wstring_view(buf.data(), static_cast<size_t>(got < len ? got : len)));
  }

  // "" while nothing is selected: the box then shows nothing.
  static std::optional<std::string> selected_item_text(HWND combo) {
    LRESULT i = send_timed(combo, CB_GETCURSEL, 0, 0, CB_ERR);
    if (i == CB_ERR || i < 0) return std::string();
    return combo_item_text(combo, static_cast<int>(i));
  }

  // Selects the item whose text is exactly `text` as a user's choice does:
  // the selection, then the notification the owner acts on. An empty text
  // selects nothing, which is what clearing the box means.
  static Result<bool> select_combo_item(HWND combo, const std::string& text) {
    LRESULT before = send_timed(combo, CB_GETCURSEL, 0, 0, CB_ERR);
    int wanted = -1;
    if (!text.empty()) {
      LRESULT count = send_timed(combo, CB_GETCOUNT, 0, 0, CB_ERR);
      for (int i = 0; count != CB_ERR && i < count && wanted < 0; ++i)
        if (combo_item_text(combo, i) == text) wanted = i;
      if (wanted < 0) return fail(list_has_no_item(text));
    }
    if (before == wanted) return true;
    // CB_SETCURSEL answers CB_ERR for -1 also when it cleared the
    // selection: the selection itself is read back.
    send_timed(combo, CB_SETCURSEL, static_cast<WPARAM>(wanted), 0, CB_ERR);
    if (send_timed(combo, CB_GETCURSEL, 0, 0, CB_ERR) != wanted)
      return fail(system_error_text(ERROR_INVALID_INDEX));
    if (HWND owner = GetParent(combo))
      PostMessageW(owner, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(combo));
    return true;
  }
};

}  // namespace

std::shared_ptr<ElementTree> make_window_tree() { return std::make_shared<WindowTree>(); }

}  // namespace kolvane
