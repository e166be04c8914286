// A console program for the tests of the Wine tooling: waits the number of
// milliseconds of its first argument, then exits with the code of its second.
#include <windows.h>

#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) Sleep(static_cast<DWORD>(_wtol(argv[1])));
  return argc > 2 ? _wtoi(argv[2]) : 0;
}
