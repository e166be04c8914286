// A small program of standard controls for the desktop tests: a button, a
// check box, an edit field, a list, and a label that comes and goes; a
// button with a mnemonic, and a button, an edit field and a list that refuse
// the user (disabled or read-only). Every action it sees is appended to the
// log file named by its first argument, one line each, so a test can tell
// what reached it and how. Its second argument is the title; a third, a
// number of milliseconds after which the window closes itself.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kPress = 101, kRemember = 102, kField = 103, kList = 104, kLater = 105, kReady = 106,
              kSave = 107, kLocked = 108, kFixed = 109, kFrozen = 110;
constexpr UINT_PTR kShowTimer = 1, kHideTimer = 2, kCloseTimer = 3;

FILE* g_log = nullptr;
HWND g_ready = nullptr;
HWND g_field = nullptr;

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
      } else if (id == kLater && code == BN_CLICKED) {
        // The label shows a second later and goes away two seconds after that.
        SetTimer(h, kShowTimer, 1000, nullptr);
        log_line("later");
      }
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
      } else if (wp == kHideTimer) {
        ShowWindow(g_ready, SW_HIDE);
        log_line("ready hidden");
      }
      return 0;
    case WM_DESTROY:
      log_line("field " + std::to_string(GetWindowTextLengthW(g_field)));
      log_line("closed");
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc > 1) g_log = _wfopen(argv[1], L"ab");
  std::wstring title = argc > 2 ? argv[2] : L"Kolvane Controls";
  UINT close_after = argc > 3 ? static_cast<UINT>(_wtoi(argv[3])) : 0;

  WNDCLASSW wc{};
  wc.lpfnWndProc = frame_proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"KolvaneTestControls";
  RegisterClassW(&wc);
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
  child(L"BUTTON", L"Press", WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 120, 28, kPress);
  child(L"BUTTON", L"Remember", WS_VISIBLE | BS_AUTOCHECKBOX, 10, 50, 120, 24, kRemember);
  g_field = child(L"EDIT", L"", WS_VISIBLE | ES_AUTOHSCROLL, 10, 84, 200, 24, kField);
  HWND list = child(L"LISTBOX", L"", WS_VISIBLE | LBS_NOTIFY | WS_VSCROLL, 220, 10, 150, 80, kList);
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
  ShowWindow(frame, SW_SHOWNORMAL);
  UpdateWindow(frame);
  if (close_after) SetTimer(frame, kCloseTimer, close_after, nullptr);
  log_line("started");

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (g_log) std::fclose(g_log);
  return 0;
}
