// wine-exec: runs PROGRAM [ARGS] with the inherited standard handles, waits
// for it and exits with its exit code. `wine prog.exe` exits 0 even when the
// program died of an exception, so such a death becomes exit code 134.
// Under tools/wine-reaper it also names the program's Unix process, whose
// death by a signal Windows reports as exit code 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <set>
#include <string>

namespace {

// The Unix processes the reaper has adopted, from its children file (read
// through Wine's Z: drive).
std::set<long> reaper_children(const std::wstring& reaper) {
  std::set<long> out;
  std::wstring path = L"Z:\\proc\\" + reaper + L"\\task\\" + reaper + L"\\children";
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  std::string text;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  CloseHandle(h);
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p) break;
    out.insert(v);
    p = end;
  }
  return out;
}

std::wstring env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

// The Windows path of a Unix one, through Wine's Z: drive.
std::wstring z_path(const std::wstring& unix_path) {
  std::wstring path = L"Z:" + unix_path;
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// Writes, for the reaper, the one Unix process that appeared among its
// children while the program was created (suspended, so it has started
// nothing yet), 0 when it cannot be told, and on a second line the Unix
// path of the program's progress file: a wine-exec ended from outside
// cannot name the running test itself.
void report_program(const std::wstring& file, const std::set<long>& before,
                    const std::set<long>& after, const std::wstring& progress) {
  long found = 0;
  int count = 0;
  for (long pid : after)
    if (!before.count(pid)) found = pid, ++count;
  if (count != 1) found = 0;
  HANDLE h = CreateFileW(z_path(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  std::string text = std::to_string(found) + "\n";
  using ToUnix = char*(CDECL*)(const wchar_t*);
  auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (char* unix_progress = !progress.empty() && to_unix ? to_unix(progress.c_str()) : nullptr) {
    text += unix_progress;
    HeapFree(GetProcessHeap(), 0, unix_progress);
  }
  DWORD n = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(h);
}

// A file for the program's test main to keep the running test's name in
// (KOLVANE_TEST_PROGRESS): a test program that ends in the middle of a test
// in a way it cannot tell of itself (terminated from outside or by Wine)
// is then named with the test. Empty when it cannot be made.
std::wstring progress_file() {
  wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH || !GetTempFileNameW(dir, L"kvt", 0, name)) return {};
  return name;
}

// What the progress file holds: the test that ran when the program ended,
// or nothing once the tests were over (or for a program that is no test).
std::wstring running_test(const std::wstring& file) {
  std::string text;
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  char buf[1024];
  DWORD n = 0;
  if (ReadFile(h, buf, sizeof buf, &n, nullptr)) text.assign(buf, n);
  CloseHandle(h);
  // test names are ASCII
  return std::wstring(text.begin(), text.end());
}

// Creates the file `path` (a Unix path), empty.
void create_unix_file(const std::wstring& path) {
  HANDLE h = CreateFileW(z_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

int run();

}  // namespace

// Under the reaper, the end of wine-exec's own work is marked beside its
// report: a wine-exec that ends without the mark was ended from outside
// (as Wine ends every program of a prefix whose wineserver is stopped), and
// its exit code is not the program's.
int wmain() {
  int code = run();
  std::wstring report = env(L"KOLVANE_WINE_REAPER_FILE");
  if (!env(L"KOLVANE_WINE_REAPER_PID").empty() && !report.empty()) create_unix_file(report + L".ended");
  return code;
}

namespace {

int run() {
  const wchar_t* cl = GetCommandLineW();
  bool quoted = false;
  while (*cl && (quoted || (*cl != L' ' && *cl != L'\t'))) {
    if (*cl == L'"') quoted = !quoted;
    ++cl;
  }
  while (*cl == L' ' || *cl == L'\t') ++cl;
  if (!*cl) {
    fprintf(stderr, "usage: wine-exec PROGRAM [ARGS]\n");
    return 2;
  }
  std::wstring rest = cl, prog, tail;
  if (rest[0] == L'"') {
    size_t e = rest.find(L'"', 1);
    prog = rest.substr(1, e - 1);
    tail = e == std::wstring::npos ? L"" : rest.substr(e + 1);
  } else {
    size_t e = rest.find_first_of(L" \t");
    prog = rest.substr(0, e);
    tail = e == std::wstring::npos ? L"" : rest.substr(e);
  }
  if (prog[0] == L'/') {  // a Unix path, as ctest passes it
    using ToDos = WCHAR*(CDECL*)(const char*);
    auto to_dos = reinterpret_cast<ToDos>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name"));
    char unix_path[4096];
    WideCharToMultiByte(CP_UTF8, 0, prog.c_str(), -1, unix_path, sizeof unix_path, nullptr, nullptr);
    if (to_dos) {
      if (WCHAR* dos = to_dos(unix_path)) {
        prog = dos;
        HeapFree(GetProcessHeap(), 0, dos);
      }
    }
  }
  std::wstring cmd = L"\"" + prog + L"\"" + tail;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring reaper = env(L"KOLVANE_WINE_REAPER_PID"), report = env(L"KOLVANE_WINE_REAPER_FILE");
  std::wstring progress = progress_file();
  if (!progress.empty()) SetEnvironmentVariableW(L"KOLVANE_TEST_PROGRESS", progress.c_str());
  std::set<long> before;
  if (!reaper.empty()) before = reaper_children(reaper);
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                      nullptr, &si, &pi)) {
    DWORD error = GetLastError();
    wchar_t text[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                   static_cast<DWORD>(std::size(text)), nullptr);
    for (size_t n = wcslen(text); n > 0 && iswspace(text[n - 1]); --n) text[n - 1] = L'\0';
    fwprintf(stderr, L"wine-exec: cannot start %ls: %ls (error %lu)\n", cmd.c_str(), text, error);
    if (!progress.empty()) DeleteFileW(progress.c_str());
    return 127;
  }
  if (!reaper.empty() && !report.empty()) report_program(report, before, reaper_children(reaper), progress);
  ResumeThread(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  std::wstring test;
  if (!progress.empty()) {
    test = running_test(progress);
    DeleteFileW(progress.c_str());
  }
  if (code >= 0xC0000000u) {
    fwprintf(stderr, L"wine-exec: %ls died of exception 0x%08lx%ls%ls\n", prog.c_str(), code,
             test.empty() ? L"" : L" during ", test.c_str());
    return 134;
  }
  if (!test.empty()) {
    fwprintf(stderr, L"wine-exec: %ls ended with exit code %lu during %ls\n", prog.c_str(), code, test.c_str());
    // Ended with 0 in the middle of a test (a kill that gave no code of its
    // own, or an exit(0) from a helper): the tests after it never ran.
    if (code == 0) return 1;
  }
  return static_cast<int>(code);
}

}  // namespace
