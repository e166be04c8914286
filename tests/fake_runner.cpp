// A stand-in for kolvane-run.exe in the editor's tests. Beside it:
// out.txt is printed first; with "--events" or "--record" it then logs its
// input lines to input.log until "stop" or the end of its input; after.txt
// is printed last; the exit code is read from code. Its arguments go to
// args.log, a run's script file to script.copy, a test's target file to
// target.copy.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

static std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

static std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

static void print(const std::string& text) {
  DWORD n = 0;
  if (!text.empty()) WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

int wmain(int argc, wchar_t** argv) {
  wchar_t buf[MAX_PATH * 4];
  DWORD len = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
  fs::path dir = fs::path(std::wstring(buf, len)).parent_path();
  {
    std::ofstream args(dir / "args.log", std::ios::binary);
    for (int i = 1; i < argc; ++i) args << narrow(argv[i]) << "\n";
  }
  std::wstring mode = argc > 1 ? argv[1] : L"";
  std::error_code ignored;
  if (mode == L"--events" && argc > 2)
    fs::copy_file(argv[2], dir / "script.copy", fs::copy_options::overwrite_existing, ignored);
  if (mode == L"--flash" && argc > 2)
    fs::copy_file(argv[2], dir / "target.copy", fs::copy_options::overwrite_existing, ignored);
  print(slurp(dir / "out.txt"));
  if (mode == L"--events" || mode == L"--record") {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char chunk[256];
    DWORD got = 0;
    bool stop = false;
    while (!stop && ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      pending.append(chunk, got);
      for (std::size_t nl; !stop && (nl = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        std::ofstream(dir / "input.log", std::ios::binary | std::ios::app) << line << "\n";
        stop = line == "stop";
      }
    }
  }
  print(slurp(dir / "after.txt"));
  std::string code = slurp(dir / "code");
  return code.empty() ? 0 : std::stoi(code);
}
