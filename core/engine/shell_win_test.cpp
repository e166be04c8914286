#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/engine/shell.h"
#include "core/os/process.h"
#include "core/os/text.h"

namespace kolvane {
namespace shell_win_tests {
namespace {

// A hidden command that is not waited for must not write into the runner's
// own standard output, which is the editor's event pipe with "--events".
TEST(ShellWin, UnwaitedCommandDoesNotShareOurOutput) {
  wchar_t dir[MAX_PATH], name[MAX_PATH];
  ASSERT_TRUE(GetTempPathW(MAX_PATH, dir));
  ASSERT_TRUE(GetTempFileNameW(dir, L"kvo", 0, name));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE old_out = GetStdHandle(STD_OUTPUT_HANDLE), old_err = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  SetStdHandle(STD_ERROR_HANDLE, file);
  std::atomic<bool> stop{false};
  auto r = run_shell("cmd", "echo leaked& echo leaked 1>&2", "", false, false,
                     Timeout::from_seconds(10), stop);
  SetStdHandle(STD_OUTPUT_HANDLE, old_out);
  SetStdHandle(STD_ERROR_HANDLE, old_err);
  ASSERT_TRUE(r) << r.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  CloseHandle(file);
  DeleteFileW(name);
  EXPECT_EQ(size.QuadPart, 0);
}

// Output in the OEM code page is converted; a visible console keeps its
// output, so nothing is captured.
TEST(ShellWin, OemOutputAndVisibleConsole) {
  if (GetOEMCP() == 437) {
    EXPECT_EQ(from_oem("caf\x82\r\n"), "caf\xC3\xA9\r\n");
    EXPECT_EQ(decode_shell_output("ok\ncaf\x82", from_oem), "ok\ncaf\xC3\xA9");
  }
  std::atomic<bool> stop{false};
  auto shown = run_shell("cmd", "echo hi& exit 4", "", true, true, Timeout::from_seconds(20), stop);
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_TRUE(shown->has_value());
  EXPECT_EQ((*shown)->text, "");
  EXPECT_EQ((*shown)->code, 4);
}

}  // namespace
}  // namespace shell_win_tests
}  // namespace kolvane
