// A program that holds a file open, as a log viewer or another program's
// output redirect does, for the tests of the file steps: opens its first
// argument for reading, sharing what its second names ("r" reading, "w"
// writing, "d" deletion; "-" nothing), says "held" on its output, and lets
// go when its input ends.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  DWORD share = 0;
  for (const wchar_t* c = argv[2]; *c; ++c) {
    if (*c == L'r') share |= FILE_SHARE_READ;
    if (*c == L'w') share |= FILE_SHARE_WRITE;
    if (*c == L'd') share |= FILE_SHARE_DELETE;
  }
  HANDLE h = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("cannot open: error %lu\n", GetLastError());
    return 3;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buf[256];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr) && got > 0) {
  }
  CloseHandle(h);
  return 0;
}
