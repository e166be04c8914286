// wine-exec: runs PROGRAM [ARGS] with the inherited standard handles, waits
// for it and exits with its exit code. `wine prog.exe` exits 0 even when the
// program died of an exception, so such a death becomes exit code 134.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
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
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    fwprintf(stderr, L"wine-exec: cannot start %ls: error %lu\n", cmd.c_str(), GetLastError());
    return 127;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  if (code >= 0xC0000000u) {
    fwprintf(stderr, L"wine-exec: %ls died of exception 0x%08lx\n", prog.c_str(), code);
    return 134;
  }
  return static_cast<int>(code);
}
