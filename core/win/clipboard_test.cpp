/*
 * Runs the clipboard functions against the real system clipboard, and shell_open against a path
 * expected to be missing. The clipboard tests replace what the clipboard holds and do not put it
 * back, and another program using it meanwhile can disturb them.
 */
#include "core/win/clipboard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kolvane {
namespace clipboard_tests {
namespace {

TEST(Clipboard, SetThenGetKeepsTheText) {
  const char* texts[] = {"", "plain", "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t \xe6\x97\xa5\xe6\x9c\xac",
                         "outside the plane: \xf0\x9f\x98\x80", "line\r\nbreak"};
  for (const char* t : texts) {
    ASSERT_TRUE(clipboard_set_text(t).ok()) << t;
    auto got = clipboard_get_text();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, t);
  }
}

TEST(Clipboard, EmptyTextLeavesAUnicodeTextFormat) {
  ASSERT_TRUE(clipboard_set_text("").ok());
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  CloseClipboard();
}

TEST(Clipboard, OtherFormatsOnlyReadAsEmptyText) {
  UINT fmt = RegisterClipboardFormatW(L"KolvaneTestFormat");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 4);
  // On success the system owns the block, so the test does not free it.
  ASSERT_NE(SetClipboardData(fmt, mem), nullptr);
  CloseClipboard();
  auto got = clipboard_get_text();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "");
  // Setting text removes the other format.
  ASSERT_TRUE(clipboard_set_text("x").ok());
  EXPECT_FALSE(IsClipboardFormatAvailable(fmt));
}

TEST(Clipboard, HeldByAnotherThreadIsBusy) {
  std::atomic<bool> held{false}, release{false};
  // Held through a window, as another program would hold it.
  std::thread holder([&] {
    HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                             nullptr);
    if (w && OpenClipboard(w)) {
      held = true;
      while (!release) Sleep(10);
      CloseClipboard();
    }
    // Set even when the clipboard could not be opened, so that the wait below ends and the
    // assertions report it.
    held = true;
    if (w) DestroyWindow(w);
  });
  while (!held) Sleep(5);
  auto got = clipboard_get_text();
  // Both calls use up their 20 tries of 25 ms, so the two together take about a second.
  Status set = clipboard_set_text("y");
  release = true;
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  holder.join();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "the clipboard is busy");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "the clipboard is busy");
}

TEST(ShellOpen, MissingFileFailsWithTheTargetNamed) {
  Status s = shell_open("C:\\no such folder\\missing.txt");
  ASSERT_FALSE(s.ok());
  // Searching backwards from position 0 can match only at the start, so the system's own message
  // after the prefix is left open.
  EXPECT_EQ(s.error().rfind("cannot open \"C:\\no such folder\\missing.txt\": ", 0), 0u) << s.error();
}

}  // namespace
}  // namespace clipboard_tests
}  // namespace kolvane
