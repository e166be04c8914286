// A small program of standard controls for the desktop tests: a button, a
// check box, an edit field, a list, and a label that comes and goes; a
// button with a mnemonic, and a button, an edit field and a list that refuse
// the user (disabled or read-only). Every action it sees is appended to the
// log file named by its first argument, one line each, so a test can tell
// what reached it and how. Its second argument is the title; a third, a
// number of milliseconds after which the window closes itself (0: never).
// A fourth asks for one more thing:
//   ask:MS       a modal Yes/No question ("Discard all changes?") after MS
//                milliseconds; the answer is logged;
//   second:MS    a second top-level window of this program with a field of
//                its own, which takes the keyboard after MS milliseconds;
//   children:N   N more buttons "Crowd 0" to "Crowd N-1" in the window (a
//                crowded window); a press on one is logged;
//   cover:TITLE  no controls: a topmost window that does not take the
//                foreground, laid over the client area of the window titled
//                TITLE (another program's window covering it);
//   lid          a button "Lid" of the window laid over the Press button
//                and the middle of the list (a sibling covering them);
//   popup        a pop-up window "Find in TITLE" that the window owns, laid
//                over the same places without taking the foreground;
//   hover        once the window is sent the message WM_APP + 7, it
//                disables itself when the pointer comes over the Press
//                button or the list;
//   combo        a drop-down list "Colour" (Red, Green, Blue) at the bottom;
//                its choice is logged as "colour NAME", its opening as
//                "colour dropped"; and beside it an editable combo box
//                showing "old name" (items Ann, Bob);
//   parts        a taller window with a toolbar (One, Two, Three; a press
//                is logged as "tool N"), a tab control (First, Second; the
//                chosen tab as "tab N") and the "Colour" list as with combo;
//                where the third tool and the second tab lie is logged at
//                the start as "part tool3 X Y" and "part tab2 X Y", in the
//                window's client pixels;
//   group-over, group-under, tab-page, frame, label, pass-on, click-through
//                what dialogs lay over their controls, over the Press
//                button, the middle of the list and the field, where a
//                user's press goes through it to the control: a group box
//                above or beneath the controls, a tab control whose page
//                they are (tabs "First" and "Second" at the bottom; the
//                chosen tab is logged as "tab N"), a static frame, a label,
//                a child window that answers HTTRANSPARENT, and a
//                click-through top-level window (WS_EX_LAYERED and
//                WS_EX_TRANSPARENT) of this program.
// Keyboard and mouse input its thread takes, in any of its message loops
// (also a question box's), is logged as "input key", "input mouse" or
// "input wheel"; a change of an edit field's text as "changed ID", and a
// press that reaches the first field as "field mouse".
#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT kArmHover = WM_APP + 7;

constexpr int kPress = 101, kRemember = 102, kField = 103, kList = 104, kLater = 105, kReady = 106,
              kSave = 107, kLocked = 108, kFixed = 109, kFrozen = 110, kOff = 111, kStuck = 112,
              kLid = 113, kColour = 114, kName = 115, kTool = 201, kCrowd = 1000;
constexpr UINT_PTR kShowTimer = 1, kHideTimer = 2, kCloseTimer = 3, kAskTimer = 4,
                   kSecondTimer = 5, kDisableTimer = 6;

FILE* g_log = nullptr;
HWND g_ready = nullptr;
HWND g_field = nullptr;
HWND g_second_field = nullptr;
HINSTANCE g_inst = nullptr;
HWND g_frame = nullptr;
HWND g_press = nullptr;
HWND g_list = nullptr;
bool g_hover_armed = false;

void log_line(const std::string& line) {
  if (!g_log) return;
  std::fputs((line + "\n").c_str(), g_log);
  std::fflush(g_log);
}

bool held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

std::string item_text(HWND list, int i) {
  wchar_t buf[64] = {};
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
  char out[64] = {};
  WideCharToMultiByte(CP_UTF8, 0, buf, -1, out, sizeof out, nullptr, nullptr);
  return out;
}

LRESULT CALLBACK frame_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      HWND ctl = reinterpret_cast<HWND>(lp);
      if (id == kPress && code == BN_CLICKED) {
        log_line(std::string("press ctrl=") + (held(VK_CONTROL) ? "1" : "0") +
                 " shift=" + (held(VK_SHIFT) ? "1" : "0"));
      } else if (id == kRemember && code == BN_CLICKED) {
        log_line(std::string("remember ") +
                 (SendMessageW(ctl, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0"));
      } else if ((id == kList || id == kFrozen) && code == LBN_SELCHANGE) {
        int i = static_cast<int>(SendMessageW(ctl, LB_GETCURSEL, 0, 0));
        log_line((id == kFrozen ? "frozen select " : "select ") + item_text(ctl, i));
      } else if (id == kSave && code == BN_CLICKED) {
        log_line("save");
      } else if (id == kLocked && code == BN_CLICKED) {
        log_line("locked");
      } else if (id == kStuck && code == BN_CLICKED) {
        log_line("stuck");
      } else if (id == kLid && code == BN_CLICKED) {
        log_line("lid");
      } else if (id == kColour && code == CBN_DROPDOWN) {
        log_line("colour dropped");
      } else if (id == kColour && code == CBN_SELCHANGE) {
        wchar_t buf[32] = {};
        int i = static_cast<int>(SendMessageW(ctl, CB_GETCURSEL, 0, 0));
        SendMessageW(ctl, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        char out[64] = {};
        WideCharToMultiByte(CP_UTF8, 0, buf, -1, out, sizeof out, nullptr, nullptr);
        log_line(std::string("colour ") + out);
      } else if (code == EN_CHANGE) {
        log_line("changed " + std::to_string(id));
      } else if (id >= kTool && id < kTool + 3 && code == BN_CLICKED) {
        log_line("tool " + std::to_string(id - kTool + 1));
      } else if (id >= kCrowd && code == BN_CLICKED) {
        log_line("crowd " + std::to_string(id - kCrowd));
      } else if (id == kLater && code == BN_CLICKED) {
        // The label shows a second later and goes away two seconds after that.
        SetTimer(h, kShowTimer, 1000, nullptr);
        log_line("later");
      }
      return 0;
    }
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NMHDR*>(lp);
      if (n->code == TCN_SELCHANGE)
        log_line("tab " + std::to_string(SendMessageW(n->hwndFrom, TCM_GETCURSEL, 0, 0)));
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // Reaches the frame from a focused child; the list under the pointer
      // scrolls, as Windows does for the window under the pointer.
      POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      HWND under = WindowFromPoint(p);
      log_line("wheel " + std::to_string(static_cast<short>(HIWORD(wp))));
      if (under && under != h && GetParent(under) == h && GetDlgCtrlID(under) == kList)
        SendMessageW(under, msg, wp, lp);
      return 0;
    }
    case kArmHover:
      g_hover_armed = true;
      return 1;
    case WM_SETFOCUS:
      // As an editor's window does: the keyboard goes to its field.
      SetFocus(g_field);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      log_line(msg == WM_LBUTTONDOWN ? "frame down" : "frame up");
      return 0;
    case WM_TIMER:
      KillTimer(h, wp);
      if (wp == kCloseTimer) {
        log_line("closing");
        DestroyWindow(h);
      } else if (wp == kShowTimer) {
        ShowWindow(g_ready, SW_SHOW);
        SetTimer(h, kHideTimer, 2000, nullptr);
        log_line("ready shown");
      } else if (wp == kAskTimer) {
        log_line("asking");
        int answer = MessageBoxW(h, L"Discard all changes?", L"Question", MB_YESNO | MB_ICONQUESTION);
        log_line(answer == IDYES ? "answer yes" : "answer no");
      } else if (wp == kDisableTimer) {
        // what a program does first when it opens a modal window of its own
        EnableWindow(h, FALSE);
        log_line("disabled");
      } else if (wp == kSecondTimer) {
        HWND second = CreateWindowExW(0, L"KolvaneTestSecond", L"Second", WS_OVERLAPPEDWINDOW, 120,
                                      120, 300, 120, nullptr, nullptr, g_inst, nullptr);
        g_second_field = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE,
                                         10, 10, 260, 24, second, nullptr, g_inst, nullptr);
        ShowWindow(second, SW_SHOWNORMAL);
        SetForegroundWindow(second);
        SetFocus(g_second_field);
        log_line("second shown");
      } else if (wp == kHideTimer) {
        ShowWindow(g_ready, SW_HIDE);
        log_line("ready hidden");
      }
      return 0;
    case WM_DESTROY:
      log_line("field " + std::to_string(GetWindowTextLengthW(g_field)));
      if (g_second_field)
        log_line("second field " + std::to_string(GetWindowTextLengthW(g_second_field)));
      log_line("closed");
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK second_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SETFOCUS && g_second_field) {
    SetFocus(g_second_field);
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK input_hook(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && wp == PM_REMOVE) {
    const MSG& m = *reinterpret_cast<const MSG*>(lp);
    if (m.message == WM_LBUTTONDOWN && m.hwnd == g_field) log_line("field mouse");
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN)
      log_line("input key");
    else if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
             m.message == WM_NCLBUTTONDOWN)
      log_line("input mouse");
    else if (m.message == WM_MOUSEWHEEL)
      log_line("input wheel");
    else if (m.message == WM_MOUSEMOVE && g_hover_armed && (m.hwnd == g_press || m.hwnd == g_list))
      EnableWindow(g_frame, FALSE);
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

LRESULT CALLBACK pass_on_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK cover_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(h, msg, wp, lp);
}

// Lies over the client area of another program's window, above it.
int run_cover(HINSTANCE inst, const std::wstring& over) {
  HWND target = nullptr;
  for (int i = 0; i < 200 && !(target = FindWindowW(nullptr, over.c_str())); ++i) Sleep(50);
  if (!target) return 1;
  RECT r{};
  GetClientRect(target, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ClientToScreen(target, &a);
  ClientToScreen(target, &b);
  WNDCLASSW wc{};
  wc.lpfnWndProc = cover_proc;
  wc.hInstance = inst;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"KolvaneTestCover";
  RegisterClassW(&wc);
  std::wstring title = L"Cover over " + over;
  HWND cover = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, wc.lpszClassName, title.c_str(), WS_POPUP,
                               a.x, a.y, b.x - a.x, b.y - a.y, nullptr, nullptr, inst, nullptr);
  ShowWindow(cover, SW_SHOWNOACTIVATE);
  log_line("covering");
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc > 1) g_log = _wfopen(argv[1], L"ab");
  std::wstring title = argc > 2 ? argv[2] : L"Kolvane Controls";
  UINT close_after = argc > 3 ? static_cast<UINT>(_wtoi(argv[3])) : 0;
  std::wstring extra = argc > 4 ? argv[4] : L"";
  auto extra_number = [&](const wchar_t* name) -> int {
    std::wstring prefix = std::wstring(name) + L":";
    return extra.rfind(prefix, 0) == 0 ? _wtoi(extra.c_str() + prefix.size()) : -1;
  };
  g_inst = inst;
  if (extra.rfind(L"cover:", 0) == 0) return run_cover(inst, extra.substr(6));
  SetWindowsHookExW(WH_GETMESSAGE, input_hook, nullptr, GetCurrentThreadId());

  WNDCLASSW wc{};
  wc.lpfnWndProc = frame_proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"KolvaneTestControls";
  RegisterClassW(&wc);
  WNDCLASSW second_class = wc;
  second_class.lpfnWndProc = second_proc;
  second_class.lpszClassName = L"KolvaneTestSecond";
  RegisterClassW(&second_class);
  HWND frame = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 60, 60,
                               420, 320, nullptr, nullptr, inst, nullptr);
  auto child = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int hgt,
                   int id) {
    return CreateWindowExW(cls == std::wstring(L"EDIT") || cls == std::wstring(L"LISTBOX")
                               ? WS_EX_CLIENTEDGE
                               : 0,
                           cls, text, WS_CHILD | style, x, y, w, hgt, frame,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst, nullptr);
  };
  g_frame = frame;
  g_press = child(L"BUTTON", L"Press", WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 120, 28, kPress);
  child(L"BUTTON", L"Remember", WS_VISIBLE | BS_AUTOCHECKBOX, 10, 50, 120, 24, kRemember);
  g_field = child(L"EDIT", L"", WS_VISIBLE | ES_AUTOHSCROLL, 10, 84, 200, 24, kField);
  HWND list = g_list = child(L"LISTBOX", L"", WS_VISIBLE | LBS_NOTIFY | WS_VSCROLL, 220, 10, 150, 80, kList);
  for (const wchar_t* item : {L"Alpha", L"Beta", L"Gamma", L"Delta", L"Epsilon", L"Zeta", L"Eta",
                              L"Theta", L"Iota", L"Kappa"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  child(L"BUTTON", L"Later", WS_VISIBLE | BS_PUSHBUTTON, 10, 120, 120, 28, kLater);
  g_ready = child(L"STATIC", L"Ready", 0, 140, 124, 80, 20, kReady);
  child(L"BUTTON", L"&Save", WS_VISIBLE | BS_PUSHBUTTON, 10, 160, 120, 28, kSave);
  child(L"BUTTON", L"Locked", WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, 140, 160, 120, 28, kLocked);
  child(L"EDIT", L"fixed", WS_VISIBLE | ES_READONLY | ES_AUTOHSCROLL, 10, 200, 200, 24, kFixed);
  HWND frozen = child(L"LISTBOX", L"", WS_VISIBLE | WS_DISABLED | LBS_NOTIFY, 220, 100, 150, 56, kFrozen);
  for (const wchar_t* item : {L"Ice", L"Snow"})
    SendMessageW(frozen, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  child(L"EDIT", L"off", WS_VISIBLE | WS_DISABLED | ES_AUTOHSCROLL, 220, 200, 150, 24, kOff);
  child(L"BUTTON", L"Stuck", WS_VISIBLE | WS_DISABLED | BS_AUTOCHECKBOX, 270, 160, 100, 24, kStuck);
  // Small buttons packed in rows at the bottom of the window, beneath all
  // the others.
  for (int i = 0, n = extra_number(L"children"); i < n; ++i) {
    std::wstring name = L"Crowd " + std::to_wstring(i);
    child(L"BUTTON", name.c_str(), WS_VISIBLE | BS_PUSHBUTTON, (i % 100) * 4, 236 + (i / 100), 4, 1,
          kCrowd + i);
  }
  if (extra == L"lid") {
    // Above its siblings, over the middle of Press and of the list.
    HWND lid = child(L"BUTTON", L"Lid", WS_VISIBLE | BS_PUSHBUTTON, 40, 15, 300, 40, kLid);
    SetWindowPos(lid, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  if (extra == L"parts") {
    SetWindowPos(frame, nullptr, 0, 0, 420, 440, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    HWND bar = child(TOOLBARCLASSNAMEW, L"", WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER |
                                              TBSTYLE_FLAT | TBSTYLE_LIST,
                     10, 280, 200, 30, 0);
    SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageW(bar, TB_SETBITMAPSIZE, 0, MAKELPARAM(0, 0));
    SendMessageW(bar, TB_SETBUTTONWIDTH, 0, MAKELPARAM(60, 60));
    const wchar_t* names[] = {L"One", L"Two", L"Three"};
    TBBUTTON buttons[3] = {};
    for (int i = 0; i < 3; ++i) {
      buttons[i].iBitmap = I_IMAGENONE;
      buttons[i].idCommand = kTool + i;
      buttons[i].fsState = TBSTATE_ENABLED;
      buttons[i].fsStyle = BTNS_BUTTON | BTNS_SHOWTEXT;
      buttons[i].iString = reinterpret_cast<INT_PTR>(names[i]);
    }
    SendMessageW(bar, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons));
    HWND tabs = child(WC_TABCONTROLW, L"", WS_VISIBLE | TCS_FIXEDWIDTH, 10, 320, 200, 60, 0);
    SendMessageW(tabs, TCM_SETITEMSIZE, 0, MAKELPARAM(80, 24));
    for (const wchar_t* name : {L"First", L"Second"}) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<wchar_t*>(name);
      SendMessageW(tabs, TCM_INSERTITEMW, SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
    }
    // Where they lie, in the frame's client pixels, for a test to press.
    auto log_centre = [&](const char* name, HWND in, RECT r) {
      MapWindowPoints(in, frame, reinterpret_cast<POINT*>(&r), 2);
      log_line(std::string("part ") + name + " " + std::to_string((r.left + r.right) / 2) + " " +
               std::to_string((r.top + r.bottom) / 2));
    };
    RECT r{};
    SendMessageW(bar, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    log_centre("tool3", bar, r);
    SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    log_centre("tab2", tabs, r);
  }
  if (extra == L"combo" || extra == L"parts") {
    HWND colour = child(L"COMBOBOX", L"", WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, 220, 236, 150, 120,
                        kColour);
    for (const wchar_t* item : {L"Red", L"Green", L"Blue"})
      SendMessageW(colour, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    HWND name = child(L"COMBOBOX", L"", WS_VISIBLE | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL,
                      10, 236, 150, 120, kName);
    for (const wchar_t* item : {L"Ann", L"Bob"})
      SendMessageW(name, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SetWindowTextW(name, L"old name");
  }
  // Over the Press button, the middle of the list and the field.
  auto lay_over = [&](HWND over) { SetWindowPos(over, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); };
  if (extra == L"group-over" || extra == L"group-under") {
    HWND group = child(L"BUTTON", L"Options", WS_VISIBLE | BS_GROUPBOX, 4, 0, 390, 120, 0);
    SetWindowPos(group, extra == L"group-over" ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  } else if (extra == L"tab-page") {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
    RECT client{};
    GetClientRect(frame, &client);
    HWND tabs = child(WC_TABCONTROLW, L"", WS_VISIBLE | WS_CLIPSIBLINGS | TCS_BOTTOM, 0, 0, client.right,
                      client.bottom, 0);
    for (const wchar_t* name : {L"First", L"Second"}) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<wchar_t*>(name);
      SendMessageW(tabs, TCM_INSERTITEMW, SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
    }
    lay_over(tabs);
  } else if (extra == L"frame") {
    lay_over(child(L"STATIC", L"", WS_VISIBLE | SS_ETCHEDFRAME, 4, 4, 390, 110, 0));
  } else if (extra == L"label") {
    lay_over(child(L"STATIC", L"Name and colour:", WS_VISIBLE, 40, 20, 300, 80, 0));
  } else if (extra == L"pass-on") {
    WNDCLASSW pc{};
    pc.lpfnWndProc = pass_on_proc;
    pc.hInstance = inst;
    pc.lpszClassName = L"KolvaneTestPassOn";
    RegisterClassW(&pc);
    lay_over(child(pc.lpszClassName, L"", WS_VISIBLE, 4, 4, 390, 110, 0));
  }
  ShowWindow(frame, SW_SHOWNORMAL);
  UpdateWindow(frame);
  if (extra == L"click-through") {
    RECT r{};
    GetWindowRect(frame, &r);
    HWND glass = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_NOACTIVATE,
                                 second_class.lpszClassName, L"", WS_POPUP, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, inst, nullptr);
    SetLayeredWindowAttributes(glass, 0, 128, LWA_ALPHA);
    ShowWindow(glass, SW_SHOWNOACTIVATE);
  }
  if (extra == L"popup") {
    // Where a Find box would be: owned, so always above the window.
    RECT pr{};
    GetWindowRect(g_press, &pr);
    std::wstring find_title = L"Find in " + title;
    HWND find = CreateWindowExW(0, second_class.lpszClassName, find_title.c_str(), WS_POPUP | WS_BORDER,
                                pr.left + 30, pr.top + 5, 300, 40, frame, nullptr, inst, nullptr);
    ShowWindow(find, SW_SHOWNOACTIVATE);
  }
  if (close_after) SetTimer(frame, kCloseTimer, close_after, nullptr);
  if (int ms = extra_number(L"ask"); ms >= 0) SetTimer(frame, kAskTimer, static_cast<UINT>(ms), nullptr);
  if (int ms = extra_number(L"disable"); ms >= 0)
    SetTimer(frame, kDisableTimer, static_cast<UINT>(ms), nullptr);
  if (int ms = extra_number(L"second"); ms >= 0)
    SetTimer(frame, kSecondTimer, static_cast<UINT>(ms), nullptr);
  log_line("started");

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (g_log) std::fclose(g_log);
  return 0;
}
