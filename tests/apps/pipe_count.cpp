// A console program for the tests of a bound program's channel: waits for
// the named event of its first argument, then reads its descriptor 3 (the
// C runtime's, as the editor's browser takes it) to the end and writes the
// number of bytes it read to descriptor 4.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, argv[1]);
  if (!go || WaitForSingleObject(go, INFINITE) != WAIT_OBJECT_0) return 3;
  _setmode(3, _O_BINARY);
  _setmode(4, _O_BINARY);
  unsigned long long total = 0;
  static char buf[65536];
  for (;;) {
    int n = _read(3, buf, sizeof buf);
    if (n < 0) return 4;
    if (n == 0) break;
    total += static_cast<unsigned>(n);
  }
  std::string text = std::to_string(total);
  return _write(4, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size()) ? 0 : 5;
}
