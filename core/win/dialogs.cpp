/*
 * Shows message boxes and a one-line question window built from child controls. ask_box fills the
 * thread-local g_ask once the window and its controls exist, then pumps messages until
 * ask_wnd_proc marks the question done. Only OK stores an answer, so Cancel, closing and a window
 * that cannot be made all give nullopt. Positions and sizes are written for 96 DPI and scaled to
 * the system's.
 */
#include "core/win/dialogs.h"

#include <vector>

#include "core/os/handles_win.h"
#include "core/win/gfx.h"
#include "core/win/text.h"

namespace kolvane {
namespace {

void show_box(const std::string& title, const std::string& text, UINT icon) {
  std::wstring t = widen(text);
  std::wstring c = widen(title);
  // No caption at all lets the system put its default one in.
  MessageBoxW(nullptr, t.c_str(), c.empty() ? nullptr : c.c_str(),
              MB_OK | icon | MB_TOPMOST | MB_SETFOREGROUND);
}

// One question at a time per thread; idle while no question window is open.
struct AskState {
  bool idle = true;
  std::optional<std::string> answer;
  HWND edit = nullptr;
  bool done = false;
};
thread_local AskState g_ask;

// A close that arrives as a sent message (another program pressing OK with
// BM_CLICK) is handled inside GetMessageW, which would then wait on for a
// posted message; a posted no-op lets the loop see that the question is done.
void finish_question() {
  g_ask.done = true;
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

// Whole-number scaling that drops the fraction: 14 at 120 DPI is 1680 / 96, which gives 17.
int scale(int v, int dpi) { return v * dpi / 96; }

int system_dpi() {
  // A null window asks for the DC of the whole screen. Without one the DPI is taken as 96, and a
  // lower reading is raised to 96 so that the layout never shrinks.
  UniqueWindowDc dc({nullptr, GetDC(nullptr)});
  int dpi = dc ? GetDeviceCaps(dc.get().dc, LOGPIXELSY) : 96;
  return dpi < 96 ? 96 : dpi;
}

std::string window_text(HWND h) {
  int n = GetWindowTextLengthW(h);
  if (n <= 0) return "";
  // The length leaves out the closing zero, which GetWindowTextW needs room for: 5 units take a
  // buffer of 6. The text is then cut to the count really copied.
  std::vector<wchar_t> buf(static_cast<size_t>(n) + 1);
  int got = GetWindowTextW(h, buf.data(), n + 1);
  return narrow(std::wstring_view(buf.data(), got > 0 ? static_cast<size_t>(got) : 0));
}

}  // namespace

void info_box(const std::string& title, const std::string& text) {
  show_box(title, text, MB_ICONINFORMATION);
}

void error_box(const std::string& title, const std::string& text) {
  show_box(title, text, MB_ICONERROR);
}

LRESULT CALLBACK ask_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // While idle there is no question to finish, so the window is just destroyed.
      if (!g_ask.idle) finish_question();
      DestroyWindow(window);
      return 0;
    case WM_COMMAND: {
      int id = LOWORD(wparam);
      // Notifications of child controls arrive as WM_COMMAND too; ids other than these two must
      // not close the window.
      if (id != IDOK && id != IDCANCEL) return 0;
      if (!g_ask.idle) {
        // Read before DestroyWindow, which takes the edit control down with it. An empty field
        // gives an empty answer, distinct from nullopt.
        if (id == IDOK) g_ask.answer = window_text(g_ask.edit);
        finish_question();
      }
      DestroyWindow(window);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

HWND create_child_control(HWND window, const wchar_t* cls, const std::wstring& text, DWORD style,
                          int x, int y, int width, int height, int id, int dpi) {
  DWORD ex = lstrcmpiW(cls, L"EDIT") == 0 ? WS_EX_CLIENTEDGE : 0;
  HWND child = CreateWindowExW(ex, cls, text.c_str(), style | WS_CHILD | WS_VISIBLE,
                               scale(x, dpi), scale(y, dpi), scale(width, dpi),
                               scale(height, dpi), window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
  if (child) {
    // Without this the control would draw in the old system font. A stock font needs no deleting.
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
  }
  return child;
}

std::optional<std::string> ask_box(const std::string& title, const std::string& prompt,
                                   const std::string& default_answer) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  if (!module) return std::nullopt;

  // A class brush may be given as a system colour index plus one, so that index 0 is not taken for
  // no brush.
  register_window_class(module, kAskClass, ask_wnd_proc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));

  const int dpi = system_dpi();
  const int w = scale(440, dpi), h = scale(170, dpi);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  std::wstring caption = widen(title);
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, kAskClass, caption.c_str(),
                                WS_POPUPWINDOW | WS_DLGFRAME, x, y, w, h, nullptr, nullptr,
                                module, nullptr);
  if (!window) return std::nullopt;

  create_child_control(window, L"STATIC", widen(prompt), 0, 14, 12, 400, 36, 0, dpi);
  HWND edit = create_child_control(window, L"EDIT", widen(default_answer),
                                   WS_TABSTOP | ES_AUTOHSCROLL, 14, 52, 400, 24, kAskEditId, dpi);
  create_child_control(window, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 236, 92, 86, 28,
                       IDOK, dpi);
  create_child_control(window, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 328, 92, 86, 28,
                       IDCANCEL, dpi);

  // Starts from a clean state so that no earlier answer or done flag carries over. Clearing idle
  // is what lets ask_wnd_proc record a result, so it must happen before messages are pumped.
  g_ask = AskState{};
  g_ask.idle = false;
  g_ask.edit = edit;

  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  if (edit) {
    SetFocus(edit);
    // Selects the whole default answer, so that typing replaces it.
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
  EnableWindow(window, TRUE);

  MSG msg;
  while (!g_ask.done && !g_ask.idle) {
    // A quit message gives 0 and an error -1; either one ends the wait.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    // Adds the keys of a dialog: Tab moves between the WS_TABSTOP controls, while Enter and Esc
    // arrive as IDOK and IDCANCEL. A message handled here must not be dispatched again.
    if (!IsDialogMessageW(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Taken out before g_ask is reset, which would drop it.
  std::optional<std::string> answer = std::move(g_ask.answer);
  g_ask = AskState{};
  // A quit message ended the loop with the window still up.
  if (IsWindow(window)) DestroyWindow(window);
  return answer;
}

}  // namespace kolvane
