/*
 * Carries out the file and process services through the wide-character Windows API, converting
 * each path from UTF-8 at the call. Error text comes from the thread's last error, so it is taken
 * before any clean-up call that could replace it. Starting a program opens the null device, limits
 * inheritance to that one handle, builds a quoted command line and creates the process. A small
 * owner closes file handles on every return path.
 */
#include <windows.h>

#include "core/browser_os.h"
#include "core/socket.h"
#include "core/winapi.h"

namespace kolvane::browser_os {
namespace {

std::string last_error_text() { return kolvane::detail::os_error_text(static_cast<int>(GetLastError())); }

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
  if (!cmd.empty()) cmd += L' ';
  // An empty argument takes the quoted path, since without quotes it would vanish from the command
  // line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  // Backslashes are special just before a quote, so a run is held back until the next character is
  // known. Before a quote it is doubled and one more escapes the quote: one backslash and a quote
  // become three backslashes and a quote. Before anything else it is copied as it is.
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') cmd.append(slashes * 2 + 1, L'\\');
    else cmd.append(slashes, L'\\');
    slashes = 0;
    cmd += c;
  }
  // The closing quote follows, so a trailing run is doubled: `C:\my dir\` ends in two backslashes
  // inside the quotes.
  cmd.append(slashes * 2, L'\\');
  cmd += L'"';
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

std::string system_temp_dir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // Trailing separators are then dropped down to three characters, because "C:\" without its
  // backslash would mean the drive's current folder.
  std::wstring w(buf, n);
  while (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
  return narrow(w);
}

std::string path_join(std::string base, std::string_view rel) {
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  base.append(rel);
  return base;
}

Status create_dirs(const std::string& path) {
  std::wstring w = widen(path);
  for (std::size_t i = 1; i <= w.size(); ++i) {
    if (i != w.size() && w[i] != L'\\' && w[i] != L'/') continue;
    std::wstring part = w.substr(0, i);
    if (part.size() == 2 && part[1] == L':') continue;  // a drive
    if (!CreateDirectoryW(part.c_str(), nullptr)) {
      DWORD e = GetLastError();
      // Either code can come back for a folder that is already there, so the attributes decide. A
      // plain file in the way still fails, with the code saved in `e` before the second call.
      if (e == ERROR_ALREADY_EXISTS || e == ERROR_ACCESS_DENIED) {
        DWORD attrs = GetFileAttributesW(part.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) continue;
      }
      return fail(kolvane::detail::os_error_text(static_cast<int>(e)));
    }
  }
  return {};
}

bool path_exists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> read_file_bytes(const std::string& path) {
  Handle f;
  // Sharing all three kinds of access lets the file be read while another process holds it open
  // for writing.
  f.h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f.h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f.h, buf, sizeof buf, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

void remove_file(const std::string& path) { DeleteFileW(widen(path).c_str()); }

Status start_detached(const std::string& exe, const std::vector<std::string>& args) {
  // TRUE makes the handle inheritable, which a handle must be to stand in the inheritance list
  // below.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle nul;
  nul.h = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                      0, nullptr);
  if (nul.h == INVALID_HANDLE_VALUE) return fail(last_error_text());

  // Only the null device is inherited: a browser that outlives the run must
  // not hold the runner's pipes, or the editor never sees the run end.
  SIZE_T size = 0;
  // This first call is expected to fail; it is made for the size it reports.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attr_mem(size, '\0');
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_mem.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return fail(last_error_text());
  // The attribute list keeps a pointer to this array, so the array must live until the list is
  // deleted.
  HANDLE inherit[1] = {nul.h};
  bool listed = UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit,
                                          nullptr, nullptr);
  if (!listed) {
    std::string err = last_error_text();
    DeleteProcThreadAttributeList(attrs);
    return fail(err);
  }

  STARTUPINFOEXW si{};
  // The size of the extended structure, together with EXTENDED_STARTUPINFO_PRESENT below, is what
  // makes the attribute list count.
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul.h;
  si.StartupInfo.hStdOutput = nul.h;
  si.StartupInfo.hStdError = nul.h;
  si.lpAttributeList = attrs;

  std::wstring wexe = widen(exe);
  std::wstring cmd;
  append_quoted(cmd, wexe);
  for (const auto& a : args) append_quoted(cmd, widen(a));
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the mutable `cmd.data()`. Inheritance
  // has to be TRUE for the listed handle to reach the child.
  BOOL ok = CreateProcessW(wexe.c_str(), cmd.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                           nullptr, &si.StartupInfo, &pi);
  std::string err = ok ? std::string() : last_error_text();
  DeleteProcThreadAttributeList(attrs);
  if (!ok) return fail(err);
  // Neither waited for nor ended here: the browser runs on after us.
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  return {};
}

}  // namespace kolvane::browser_os
