/*
 * Drives the real system windows through window messages and checks what the calls give back. Each
 * box blocks the thread that shows it, so every test uses two threads: one makes the call and the
 * other waits for the window by class and title, reads or closes it, and is then joined or joins.
 * The question window's cases run one after another under the same title, so each window must be
 * gone before the next is looked for.
 */
#include "core/win/dialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "core/win/text.h"

namespace kolvane {
namespace dialogs_tests {
namespace {

// Waits up to five seconds for a top-level window of a class and title.
HWND wait_for_window(const wchar_t* cls, const wchar_t* title) {
  for (int i = 0; i < 500; ++i) {
    if (HWND h = FindWindowW(cls, title)) {
      // FindWindowW also finds a window that exists but is still hidden; that one is looked at
      // again after 10 ms.
      if (IsWindowVisible(h)) return h;
    }
    Sleep(10);
  }
  return nullptr;
}

TEST(InfoBox, ShowsTextAndReturnsOnceClosed) {
  std::atomic<bool> returned{false};
  std::thread shower([&] {
    info_box("Kolvane box test", "Hello \xe6\x97\xa5");
    returned = true;
  });
  HWND box = wait_for_window(L"#32770", L"Kolvane box test");
  ASSERT_NE(box, nullptr);
  // Gives a call that does not wait for the user time to set the flag, so the next check can catch
  // it.
  Sleep(100);
  EXPECT_FALSE(returned.load());
  wchar_t text[64] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 64);
  EXPECT_EQ(narrow(text), "Hello \xe6\x97\xa5");
  SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  shower.join();
  EXPECT_TRUE(returned.load());
}

struct AskCase {
  const char* what;
  std::function<void(HWND window)> act;
  // None means cancelled, which differs from an empty string: OK on an emptied field must give "".
  std::optional<std::string> answer;
};

TEST(AskBox, AnswersByHowItWasClosed) {
  const AskCase cases[] = {
      {"OK keeps the default", [](HWND w) { SendMessageW(GetDlgItem(w, IDOK), BM_CLICK, 0, 0); },
       "default \xc3\xa9"},
      {"OK with the field emptied",
       [](HWND w) {
         SetWindowTextW(GetDlgItem(w, kAskEditId), L"");
         SendMessageW(GetDlgItem(w, IDOK), BM_CLICK, 0, 0);
       },
       ""},
      {"OK with a typed text",
       [](HWND w) {
         // The surrogate pair D83D DE00 is one character, U+1F600, and must come back as the four
         // UTF-8 bytes f0 9f 98 80.
         SetWindowTextW(GetDlgItem(w, kAskEditId), L"typed \xD83D\xDE00");
         SendMessageW(GetDlgItem(w, IDOK), BM_CLICK, 0, 0);
       },
       "typed \xf0\x9f\x98\x80"},
      {"Cancel", [](HWND w) { SendMessageW(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0); },
       std::nullopt},
      {"close box", [](HWND w) { PostMessageW(w, WM_CLOSE, 0, 0); }, std::nullopt},
      {"Esc", [](HWND w) { PostMessageW(GetDlgItem(w, kAskEditId), WM_KEYDOWN, VK_ESCAPE, 0); },
       std::nullopt},
      {"Enter", [](HWND w) { PostMessageW(GetDlgItem(w, kAskEditId), WM_KEYDOWN, VK_RETURN, 0); },
       "default \xc3\xa9"},
  };
  for (const AskCase& c : cases) {
    std::thread driver([&] {
      HWND w = wait_for_window(kAskClass, L"Question");
      if (!w) return;
      c.act(w);
    });
    auto answer = ask_box("Question", "Your name?", "default \xc3\xa9");
    driver.join();
    EXPECT_EQ(answer, c.answer) << c.what;
  }
}

TEST(AskBox, LayoutAndSelection) {
  std::thread driver([] {
    HWND w = wait_for_window(kAskClass, L"Layout");
    if (!w) return;
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 440);
    EXPECT_EQ(r.bottom - r.top, 170);
    EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    HWND edit = GetDlgItem(w, kAskEditId);
    // Starts from values other than the expected 0 and 3, so a query that writes nothing fails the
    // test.
    DWORD from = 1, to = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 3u);
    wchar_t ok[8] = {}, cancel[8] = {};
    GetDlgItemTextW(w, IDOK, ok, 8);
    GetDlgItemTextW(w, IDCANCEL, cancel, 8);
    EXPECT_EQ(std::wstring(ok), L"OK");
    EXPECT_EQ(std::wstring(cancel), L"Cancel");
    SendMessageW(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(ask_box("Layout", "p", "abc"), std::nullopt);
  driver.join();
}

}  // namespace
}  // namespace dialogs_tests
}  // namespace kolvane
