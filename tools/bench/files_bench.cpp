// tools/bench-files' figures: what the file steps cost beside the system's
// own calls in the same folders, run under Wine:
//   - a write of a file beside 10 and beside 100,000 others (file.write's
//     replace) against an atomic replace made with the system's calls: a new
//     file beside the target, written, flushed and moved over it with
//     MoveFileExW;
//   - a folder copy of 1,000 small files (file.copy of a folder) against a
//     FindFirstFileW / CopyFileW loop over the same files;
//   - a copy of one 1 GB file (file.copy) against CopyFileW.
// The folders are made by tools/bench-files (natively, which is quicker) and
// named on the command line. Each figure is the median of rounds that time
// the product and its reference in turn, the ratio the median of the rounds'
// own ratios; each ratio has its goal beside it, and the last line names any
// miss. Figures only; not a test.
//   kolvane-bench-files.exe [--loaded] SMALL BIG TREE HUGE WORK
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/engine/files.h"
#include "core/os/text.h"
#include "tools/bench/goals.h"

namespace {

using kolvane::bench::Goals;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double seconds(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int rounds_from_env(int fallback) {
  const char* v = std::getenv("KOLVANE_BENCH_ROUNDS");
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench-files: %s\n", what.c_str());
  std::exit(1);
}

std::wstring w(const std::string& s) { return kolvane::widen(s); }

// The system's atomic replace: the bytes in a new file beside the target,
// flushed, then moved over it in one step.
void system_replace(const std::string& target, const std::string& temp, const std::string& bytes) {
  HANDLE h = CreateFileW(w(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) die("cannot create " + temp);
  DWORD n = 0;
  if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || !FlushFileBuffers(h))
    die("cannot write " + temp);
  CloseHandle(h);
  if (!MoveFileExW(w(temp).c_str(), w(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    die("cannot move " + temp);
}

// Rounds that time the product and its reference in turn, each first as
// often as the other; `after` tidies up, untimed, after each round.
struct Paired {
  std::vector<double> ours, ref, ratio;
};
Paired paired_rounds(int rounds, const std::function<double()>& ours, const std::function<double()>& ref,
                     const std::function<void()>& after = {}) {
  Paired p;
  for (int r = 0; r < rounds; ++r) {
    double a = 0, b = 0;
    if (r % 2) {
      b = ref();
      a = ours();
    } else {
      a = ours();
      b = ref();
    }
    if (after) after();
    p.ours.push_back(a);
    p.ref.push_back(b);
    p.ratio.push_back(a / b);
  }
  return p;
}

void bench_write(const std::string& dir, const char* label, int rounds, double goal, Goals& goals) {
  const std::string ours = kolvane::join_path(dir, "report.txt");
  const std::string theirs = kolvane::join_path(dir, "reference.txt");
  const std::string bytes(4096, 'r');
  constexpr int kWrites = 10;
  for (const auto& t : {ours, theirs})
    if (!kolvane::write_text_file(t, bytes, false)) die("cannot write " + t);
  Paired t = paired_rounds(
      rounds,
      [&] {
        return seconds([&] {
          for (int i = 0; i < kWrites; ++i)
            if (auto st = kolvane::write_text_file(ours, bytes, false); !st) die(st.error());
        });
      },
      [&] {
        return seconds([&] {
          for (int i = 0; i < kWrites; ++i) system_replace(theirs, kolvane::join_path(dir, "reference.new"), bytes);
        });
      });
  std::printf("  write of 4 KB beside %-14s %8.2f ms   system %8.2f ms   ratio %5.2f   %s\n", label,
              median(t.ours) * 1e3 / kWrites, median(t.ref) * 1e3 / kWrites, median(t.ratio),
              goals.below(std::string("write beside ") + label, median(t.ratio), goal).c_str());
}

// The reference folder copy: the folder made, its files listed and each
// copied with CopyFileW.
void system_copy_folder(const std::string& from, const std::string& to) {
  if (!CreateDirectoryW(w(to).c_str(), nullptr)) die("cannot create " + to);
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW((w(from) + L"\\*").c_str(), &fd);
  if (f == INVALID_HANDLE_VALUE) die("cannot list " + from);
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::wstring name = fd.cFileName;
    if (!CopyFileW((w(from) + L"\\" + name).c_str(), (w(to) + L"\\" + name).c_str(), FALSE))
      die("cannot copy into " + to);
  } while (FindNextFileW(f, &fd));
  FindClose(f);
}

void remove_or_die(const std::string& path) {
  if (auto gone = kolvane::delete_paths(path, true); !gone) die(gone.error());
}

void bench_folder_copy(const std::string& tree, const std::string& work, int rounds, Goals& goals) {
  const std::string mine = kolvane::join_path(work, "tree-copy"), theirs = kolvane::join_path(work, "tree-ref");
  Paired t = paired_rounds(
      rounds,
      [&] {
        return seconds([&] {
          if (auto st = kolvane::copy_folder(tree, mine); !st) die(st.error());
        });
      },
      [&] { return seconds([&] { system_copy_folder(tree, theirs); }); },
      [&] {
        remove_or_die(mine);
        remove_or_die(theirs);
      });
  std::printf("  folder copy of 1,000 files       %8.1f ms   system %8.1f ms   ratio %5.2f   %s\n",
              median(t.ours) * 1e3, median(t.ref) * 1e3, median(t.ratio),
              goals.below("folder copy of 1,000 files", median(t.ratio), 1.5).c_str());
}

// Puts a copy's bytes on the disk, untimed, so that the side that follows
// does not meet them being written out.
void flush_to_disk(const std::string& path) {
  HANDLE h = CreateFileW(w(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) die("cannot open " + path);
  FlushFileBuffers(h);
  CloseHandle(h);
}

void bench_big_copy(const std::string& huge, const std::string& work, int rounds, Goals& goals) {
  const std::string mine = kolvane::join_path(work, "huge-copy.bin"), theirs = kolvane::join_path(work, "huge-ref.bin");
  Paired t = paired_rounds(
      rounds,
      [&] {
        double a = seconds([&] {
          if (auto n = kolvane::copy_or_move(huge, mine, false, true); !n) die(n.error());
        });
        flush_to_disk(mine);
        return a;
      },
      [&] {
        double b = seconds([&] {
          if (!CopyFileW(w(huge).c_str(), w(theirs).c_str(), FALSE)) die("cannot copy " + huge);
        });
        flush_to_disk(theirs);
        return b;
      },
      [&] {
        remove_or_die(mine);
        remove_or_die(theirs);
      });
  std::printf("  copy of a 1 GB file              %8.2f s    system %8.2f s    ratio %5.2f   %s\n", median(t.ours),
              median(t.ref), median(t.ratio), goals.below("copy of 1 GB", median(t.ratio), 1.5).c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  bool loaded = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = kolvane::narrow(argv[i]);
    if (a == "--loaded") loaded = true;
    else args.push_back(a);
  }
  if (args.size() != 5) die("usage: kolvane-bench-files.exe [--loaded] SMALL BIG TREE HUGE WORK");
  const int rounds = rounds_from_env(5);
  Goals goals;
  std::printf("file steps beside the system's calls in the same folders%s (%d rounds each, medians; "
              "the system's: a flushed new file moved over the target, CopyFileW)\n",
              loaded ? ", loaded" : "", rounds);
  bench_write(args[0], "10 files", rounds, 1.5, goals);
  bench_write(args[1], "100,000 files", rounds, 1.5, goals);
  bench_folder_copy(args[2], args[4], rounds, goals);
  // an even count, so that each side goes first as often
  bench_big_copy(args[3], args[4], std::min(rounds, 4), goals);
  goals.print_summary();
  return 0;
}
