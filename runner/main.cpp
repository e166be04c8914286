// kolvane-run: runs one script, records, or picks; one job per process.
#include <windows.h>

int wmain(int, wchar_t**) { return 2; }
