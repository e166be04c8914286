// What the engine costs where scripts grow, each figure printed beside a
// reference measured in the same run. Not a test: it prints numbers and
// ratios and never fails on them. Run by tools/bench-engine.
//
//   1. A trivial step of the real kolvane-run.exe through a pipe, against one
//      WriteFile of that step's output bytes into a pipe that a thread of
//      this process reads, and into one that another process reads (this
//      program started with "--write").
//   2. Loading 10k, 100k and 1M-step scripts (file and parse), against a
//      parse of the same text by nlohmann ordered_json in this process.
//   3. 1,000 template references to {{big.5}} with big of 10 and of
//      100,000 elements (and the same through an expression).
//   4. Heap bytes per step at the peak of a load, and kept after it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/script/expr.h"
#include "core/script/payload.h"
#include "core/script/script.h"
#include "core/script/value.h"

// ---- Heap accounting: every operator new of the process is counted --------

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_allocations{0};

constexpr std::size_t kHeader = 16;  // keeps the block 16-byte aligned

void* counted_alloc(std::size_t n) {
  void* raw = std::malloc(n + kHeader);
  if (!raw) return nullptr;
  *static_cast<std::size_t*>(raw) = n;
  std::size_t live = g_live.fetch_add(n, std::memory_order_relaxed) + n;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return static_cast<char*>(raw) + kHeader;
}

void counted_free(void* p) {
  if (!p) return;
  void* raw = static_cast<char*>(p) - kHeader;
  g_live.fetch_sub(*static_cast<std::size_t*>(raw), std::memory_order_relaxed);
  std::free(raw);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }

namespace {

using Clock = std::chrono::steady_clock;
using kolvane::Value;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The best of `reps` runs of `fn`, in seconds.
double best_of(int reps, const std::function<void()>& fn) {
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    auto t = Clock::now();
    fn();
    best = std::min(best, seconds_since(t));
  }
  return best;
}

std::string narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::filesystem::path exe_folder() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return std::filesystem::path(std::wstring(buf, n)).parent_path();
}

// A script of `steps` trivial steps: each sets one variable to a text, as
// the editor writes it (ids given, two-space layout).
std::string trivial_script(std::size_t steps) {
  kolvane::Script s;
  s.name = "bench";
  s.settings.stepDelay = 0;
  s.settings.showOverlay = false;
  s.steps.reserve(steps);
  for (std::size_t i = 0; i < steps; ++i) {
    kolvane::Step st;
    st.id = "s" + std::to_string(i + 1);
    st.type = "set";
    st.params["var"] = "x";
    st.params["value"] = "1";
    s.steps.push_back(std::move(st));
  }
  return kolvane::script_to_json(s);
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// ---- 1. A step through a pipe ---------------------------------------------

struct RunnerRun {
  double seconds = 0;
  std::string output;
};

// Starts a program with pipes, as the editor starts kolvane-run.exe, and
// reads its output to the end.
RunnerRun run_child(std::wstring command_line) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_read, out_write, in_read, in_write;
  CreatePipe(&out_read, &out_write, &sa, 0);
  CreatePipe(&in_read, &in_write, &sa, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read;
  si.hStdOutput = out_write;
  si.hStdError = null;
  PROCESS_INFORMATION pi{};
  RunnerRun run;
  auto started = Clock::now();
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "cannot start %s\n", narrow(command_line).c_str());
    std::exit(1);
  }
  CloseHandle(out_write);
  CloseHandle(in_read);
  CloseHandle(null);
  std::vector<char> buf(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(out_read, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) || got == 0)
      break;
    run.output.append(buf.data(), got);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  run.seconds = seconds_since(started);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(out_read);
  CloseHandle(in_write);
  return run;
}

RunnerRun run_runner(const std::filesystem::path& runner, const std::filesystem::path& script,
                     const std::filesystem::path& log) {
  return run_child(L"\"" + runner.wstring() + L"\" --events --yes --log \"" + log.wstring() +
                   L"\" \"" + script.wstring() + L"\"");
}

// This program started as a writer: "--write COUNT FILE" writes the bytes
// of FILE COUNT times to its standard output, one WriteFile each.
int write_copies(int count, const std::wstring& file) {
  std::ifstream in(std::filesystem::path(file), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (int i = 0; i < count; ++i) {
    DWORD written;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return 1;
  }
  return 0;
}

// Seconds per WriteFile of `bytes` into a pipe that another process reads
// (as the step's lines are read): this program started as a writer of
// `small` and of `big` copies, the difference over the difference in
// copies, best of 3, so that starting a process does not count.
double cross_process_write_seconds(const std::filesystem::path& dir, const std::string& bytes) {
  std::filesystem::path chunk = dir / L"chunk.txt";
  write_file(chunk, bytes);
  const std::filesystem::path self = exe_folder() / L"kolvane-bench-engine.exe";
  auto command = [&](int count) {
    return L"\"" + self.wstring() + L"\" --write " + std::to_wstring(count) + L" \"" +
           chunk.wstring() + L"\"";
  };
  constexpr int kSmall = 200, kBig = 10200;
  run_child(command(kSmall));  // warm-up
  double t_small = 1e300, t_big = 1e300;
  for (int i = 0; i < 3; ++i) {
    t_small = std::min(t_small, run_child(command(kSmall)).seconds);
    t_big = std::min(t_big, run_child(command(kBig)).seconds);
  }
  return (t_big - t_small) / (kBig - kSmall);
}

// The output lines of one step: from its step line to its stepDone line.
std::string one_step_lines(const std::string& output, const std::string& id) {
  std::size_t b = output.find("{\"kind\":\"step\",\"id\":\"" + id + "\"");
  std::size_t done = output.find("{\"kind\":\"stepDone\",\"id\":\"" + id + "\"", b);
  if (b == std::string::npos || done == std::string::npos) return {};
  std::size_t e = output.find('\n', done);
  return output.substr(b, e - b + 1);
}

// Seconds per WriteFile of `bytes` into a pipe that a thread of this
// process reads, over `count` writes.
double pipe_write_seconds(const std::string& bytes, int count) {
  HANDLE r, w;
  CreatePipe(&r, &w, nullptr, 0);
  std::thread reader([r] {
    std::vector<char> buf(1 << 16);
    DWORD got;
    while (ReadFile(r, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) && got) {
    }
  });
  auto t = Clock::now();
  for (int i = 0; i < count; ++i) {
    DWORD written;
    WriteFile(w, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  double s = seconds_since(t);
  CloseHandle(w);
  reader.join();
  CloseHandle(r);
  return s / count;
}

void bench_pipe(const std::filesystem::path& dir) {
  std::filesystem::path runner = exe_folder() / L"kolvane-run.exe";
  constexpr std::size_t kSmall = 200, kBig = 10200;
  std::filesystem::path small = dir / L"small.brix", big = dir / L"big.brix";
  write_file(small, trivial_script(kSmall));
  write_file(big, trivial_script(kBig));
  std::filesystem::path log = dir / L"run.log";
  run_runner(runner, small, log);  // warm-up: the first start pays for Wine's own set-up
  double t_small = 1e300, t_big = 1e300;
  std::string out_small, out_big;
  for (int i = 0; i < 3; ++i) {
    RunnerRun a = run_runner(runner, small, log);
    RunnerRun b = run_runner(runner, big, log);
    if (a.seconds < t_small) t_small = a.seconds, out_small = a.output;
    if (b.seconds < t_big) t_big = b.seconds, out_big = b.output;
  }
  const double steps = static_cast<double>(kBig - kSmall);
  double per_step = (t_big - t_small) / steps;
  std::string chunk = one_step_lines(out_small, "s100");
  double per_write = pipe_write_seconds(chunk, 2000);
  per_write = std::min(per_write, pipe_write_seconds(chunk, 2000));
  double per_write_out = cross_process_write_seconds(dir, chunk);
  std::printf("step through a pipe (kolvane-run.exe --events, %zu minus %zu set steps, best of 3)\n",
              kBig, kSmall);
  std::printf("  per step            %8.2f us   (%zu output bytes per step)\n", per_step * 1e6,
              chunk.size());
  std::printf("  one WriteFile       %8.2f us   (the same %zu bytes into a pipe; a thread of this"
              " process reads)\n",
              per_write * 1e6, chunk.size());
  std::printf("  one WriteFile       %8.2f us   (the same bytes; another process reads, as the"
              " step's lines are read)\n",
              per_write_out * 1e6);
  std::printf("  ratio               %8.2f     (%.2f against the write read by another process)"
              "   goal < 2\n\n",
              per_step / per_write, per_step / per_write_out);
}

// ---- 2. and 4. Loading ------------------------------------------------------

void bench_load(const std::filesystem::path& dir) {
  std::printf("load (file read + parse) against nlohmann ordered_json parse of the same text\n");
  for (std::size_t steps : {std::size_t{10000}, std::size_t{100000}, std::size_t{1000000}}) {
    std::string text = trivial_script(steps);
    std::filesystem::path file = dir / L"load.brix";
    write_file(file, text);
    const std::string path = narrow(file.wstring());
    int reps = steps >= 1000000 ? 1 : 3;

    // Memory first, while nothing else of this size is alive.
    std::size_t base = g_live.load();
    g_peak.store(base);
    std::size_t kept = 0;
    {
      kolvane::Script script;
      {
        auto read = kolvane::load_script_file(path);
        auto loaded = kolvane::load_script(*read);
        script = std::move(*loaded);
      }
      kept = g_live.load() - base;
    }
    std::size_t peak = g_peak.load() - base;

    base = g_live.load();
    g_peak.store(base);
    { auto j = nlohmann::ordered_json::parse(text); }
    std::size_t ref_peak = g_peak.load() - base;

    double ours = best_of(reps, [&] {
      auto read = kolvane::load_script_file(path);
      auto loaded = kolvane::load_script(*read);
      if (!loaded) std::fprintf(stderr, "load failed: %s\n", loaded.error().c_str());
    });
    double parse_only = best_of(reps, [&] { auto loaded = kolvane::load_script(text); });
    double ref = best_of(reps, [&] { auto j = nlohmann::ordered_json::parse(text); });
    const double n = static_cast<double>(steps);
    std::printf("  %7zu steps (%5.1f MB)  load %8.1f ms  parse only %8.1f ms  nlohmann %8.1f ms"
                "  ratio %5.2f (parse only %5.2f)\n",
                steps, text.size() / 1e6, ours * 1e3, parse_only * 1e3, ref * 1e3, ours / ref,
                parse_only / ref);
    std::printf("  %7s  heap per step: peak %5.0f B (text %3.0f B of it), kept %5.0f B;"
                " nlohmann peak %5.0f B\n",
                "", peak / n, text.size() / n, kept / n, ref_peak / n);
  }
  std::printf("  goals: ratio within 1.5 at 10k, below 1 at 100k; at most 300 B per step\n\n");
}

// ---- 3. References -----------------------------------------------------------

// Seconds for 1,000 calls of `fn`, extrapolated from as many as fit in a
// few seconds when each call is slow.
double thousand_calls(const std::function<void()>& fn, int& done) {
  auto t = Clock::now();
  for (done = 0; done < 1000; ++done) {
    if (done >= 3 && seconds_since(t) > 3.0) break;
    fn();
  }
  return seconds_since(t) * 1000.0 / done;
}

void bench_references() {
  std::printf("1,000 references to big.5\n");
  double tpl[2], cond[2];
  int k = 0;
  for (std::size_t size : {std::size_t{10}, std::size_t{100000}}) {
    kolvane::VarStore vars;
    Value big = Value::array();
    for (std::size_t i = 0; i < size; ++i) big.push_back(i);
    vars["big"] = std::move(big);
    int done_t = 0, done_c = 0;
    tpl[k] = thousand_calls([&] { (void)kolvane::interpolate("{{big.5}}", vars); }, done_t);
    cond[k] = thousand_calls([&] { (void)kolvane::eval_condition("big.5 == 5", vars); }, done_c);
    std::printf("  big of %6zu: template %10.3f ms%s   expression %10.3f ms%s\n", size, tpl[k] * 1e3,
                done_t < 1000 ? " (extrapolated)" : "", cond[k] * 1e3,
                done_c < 1000 ? " (extrapolated)" : "");
    ++k;
  }
  std::printf("  ratio 100,000 / 10: template %.2f, expression %.2f   goal within 2\n\n",
              tpl[1] / tpl[0], cond[1] / cond[0]);

  // What parsing an expression costs per loop pass, beside a step's cost.
  kolvane::VarStore vars{{"i", 12}};
  const int n = 100000;
  double s = best_of(3, [&] {
    for (int i = 0; i < n; ++i) (void)kolvane::eval_condition("i < 1000000 and i != 7", vars);
  });
  std::printf("a while condition (i < 1000000 and i != 7), tokenized, parsed and evaluated: %.3f us\n\n",
              s / n * 1e6);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"--write") return write_copies(std::stoi(argv[2]), argv[3]);
  wchar_t tmp[MAX_PATH + 1];
  DWORD len = GetTempPathW(MAX_PATH + 1, tmp);
  std::filesystem::path dir = std::filesystem::path(std::wstring(tmp, len)) /
                              (L"kolvane-bench-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  bench_load(dir);
  bench_references();
  bench_pipe(dir);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
