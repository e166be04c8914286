// The reference of tools/bench-run-view: the runner alone, read through the
// same kind of pipe the editor gives it (the editor's own way of starting a
// child) by a reader that does nothing but read. Starts the kolvane-run.exe
// beside it with "--events SCRIPT --yes --lang en", reads its output to the
// end through a buffer of the editor's size, and prints one JSON line: the
// milliseconds from the start to the last line (the outcome), the lines,
// the step lines and the reads it took.
//   kolvane-bench-pipe-reader.exe SCRIPT
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/os/process.h"
#include "core/os/text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kolvane-bench-pipe-reader SCRIPT\n");
    return 2;
  }
  wchar_t own[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, own, static_cast<DWORD>(std::size(own)));
  std::wstring folder(own, n);
  folder.resize(folder.find_last_of(L"\\/") + 1);
  const std::string runner = kolvane::narrow(folder + L"kolvane-run.exe");

  const auto t0 = std::chrono::steady_clock::now();
  auto started =
      kolvane::proc::start_child(runner, {"--events", kolvane::narrow(argv[1]), "--yes", "--lang", "en"}, true);
  if (!started) {
    std::fprintf(stderr, "cannot start the runner: %s\n", started.error().c_str());
    return 1;
  }
  auto& child = *started->process;
  char buffer[8192];
  std::string pending;
  std::uint64_t lines = 0, steps = 0, reads = 0;
  double last_ms = -1;
  for (;;) {
    auto got = child.read(buffer, sizeof buffer);
    if (!got || *got == 0) break;
    ++reads;
    pending.append(buffer, *got);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(pending.data() + start, nl - start);
      ++lines;
      if (line.starts_with("{\"kind\":\"step\"")) ++steps;
      if (line.starts_with("{\"kind\":\"outcome\""))
        last_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    pending.erase(0, start);
  }
  started->input.reset();
  child.close_output();
  (void)child.wait();
  std::printf("{\"ms\":%.1f,\"lines\":%llu,\"steps\":%llu,\"reads\":%llu}\n", last_ms,
              static_cast<unsigned long long>(lines), static_cast<unsigned long long>(steps),
              static_cast<unsigned long long>(reads));
  return last_ms < 0 ? 1 : 0;
}
