/*
 * Serves the runner through the Win32 API. Text is UTF-8 on the runner's side and becomes UTF-16
 * just before a wide call, with paths going through path_from_utf8. Standard handles are looked up
 * anew at each read or write, so a replaced handle takes effect at the next call. Failures come
 * back as false or -1, without a reason.
 */
#include <windows.h>
#include <shellapi.h>

#include "core/os/handles_win.h"
#include "core/os/process.h"
#include "core/os/text.h"
#include "core/win/dialogs.h"
#include "runner/system.h"

namespace kolvane {

void set_dpi_awareness() { SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2); }

std::uint16_t user_ui_language() { return GetUserDefaultUILanguage(); }

bool write_stdout(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so large output goes in pieces: 0x18000000 bytes become one
    // write of 0x10000000 and one of 0x08000000.
    DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    // A write that succeeds with no bytes taken also counts as failure, or the loop would not end.
    if (!WriteFile(out, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

long read_stdin(char* buffer, std::size_t size) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return -1;
  // The cap also keeps the count within long, which has 32 bits on Windows.
  DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(in, buffer, chunk, &got, nullptr)) {
    // The writer closing its end of a pipe is the end of the input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<long>(got);
}

LocalTime local_time() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

std::filesystem::path path_from_utf8(std::string_view text) {
  // char8_t makes the path constructor read the bytes as UTF-8; plain char would be read in the
  // system's code page.
  std::u8string u8(reinterpret_cast<const char8_t*>(text.data()), text.size());
  return std::filesystem::path(u8);
}

std::string path_to_utf8(const std::filesystem::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}


void show_error_box(std::string_view caption, std::string_view text) {
  error_box(std::string(caption), std::string(text));
}

void show_info_box(std::string_view caption, std::string_view text) {
  info_box(std::string(caption), std::string(text));
}


bool process_is_elevated() {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

bool start_detached(const std::string& exe, const std::vector<std::string>& args) {
  std::wstring file = path_from_utf8(exe).wstring();
  // CreateProcessW may write into its command line, so this has to be a modifiable buffer of our
  // own.
  std::wstring cmd = widen(windows_command_line(exe, args));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(file.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  // Both handles are the caller's to close; closing them leaves the new program running.
  UniqueHandle process(pi.hProcess), thread(pi.hThread);  // not waited for
  return true;
}

bool start_elevated(const std::string& exe, const std::string& parameters) {
  std::wstring file = path_from_utf8(exe).wstring();
  std::wstring params = widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Makes the call finish its work before it returns, so the calling thread may exit soon
  // afterwards.
  info.fMask = SEE_MASK_NOASYNC;
  info.hwnd = nullptr;
  info.lpVerb = L"runas";
  // info borrows these pointers, so both strings must live until ShellExecuteExW returns.
  info.lpFile = file.c_str();
  info.lpParameters = params.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

}  // namespace kolvane
