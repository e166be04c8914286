// What the engine costs where scripts grow, each figure printed beside a
// reference measured in the same run and its goal. Not a test: it prints
// numbers and ratios, names the figures that miss their goals on its last
// line, and never fails on them. Run by tools/bench-engine.
//
//   1. A trivial step of the real kolvane-run.exe through a pipe, against one
//      WriteFile of that step's output bytes into a pipe that another
//      process reads (this program started with "--write"), and into one
//      that a thread of this process reads; the references run in the same
//      rounds as the steps.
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

#include "core/os/process.h"
#include "core/os/text.h"
#include "core/script/expr.h"
#include "core/script/payload.h"
#include "core/script/script.h"
#include "core/script/value.h"
#include "tools/bench/goals.h"
#include "core/testing/remove_tree.h"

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
using kolvane::narrow;
using kolvane::bench::Goals;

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
// reads its output to the end. The input pipe stays open until then (with
// "--events" its end would stop the run).
RunnerRun run_child(const std::filesystem::path& exe, const std::vector<std::string>& args) {
  RunnerRun run;
  auto started = Clock::now();
  const std::string program = narrow(exe.wstring());
  auto child = kolvane::proc::start_child(program, args, true);
  if (!child) {
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), child.error().c_str());
    std::exit(1);
  }
  std::vector<char> buf(1 << 16);
  for (;;) {
    auto got = child->process->read(buf.data(), buf.size());
    if (!got || *got == 0) break;
    run.output.append(buf.data(), *got);
  }
  (void)child->process->wait();
  run.seconds = seconds_since(started);
  return run;
}

RunnerRun run_runner(const std::filesystem::path& runner, const std::filesystem::path& script,
                     const std::filesystem::path& log) {
  return run_child(runner, {"--events", "--yes", "--log", narrow(log.wstring()), narrow(script.wstring())});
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

// This program started as a writer of `count` copies of the bytes of `chunk`
// into a pipe that this process reads (as the step's lines are read).
double cross_process_write_run(const std::filesystem::path& chunk, int count) {
  const std::filesystem::path self = exe_folder() / L"kolvane-bench-engine.exe";
  return run_child(self, {"--write", std::to_string(count), narrow(chunk.wstring())}).seconds;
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

// Each round runs the runner on the small and the big script, then the
// references, so that whatever else the machine does meanwhile weighs on
// both sides alike; the best round of each counts.
void bench_pipe(const std::filesystem::path& dir, Goals& goals) {
  std::filesystem::path runner = exe_folder() / L"kolvane-run.exe";
  constexpr std::size_t kSmall = 200, kBig = 10200;
  constexpr int kWritesSmall = 200, kWritesBig = 10200;
  std::filesystem::path small = dir / L"small.brix", big = dir / L"big.brix";
  write_file(small, trivial_script(kSmall));
  write_file(big, trivial_script(kBig));
  std::filesystem::path log = dir / L"run.log";
  std::filesystem::path chunk_file = dir / L"chunk.txt";
  // warm-up: the first start pays for Wine's own set-up
  std::string chunk = one_step_lines(run_runner(runner, small, log).output, "s100");
  write_file(chunk_file, chunk);
  cross_process_write_run(chunk_file, kWritesSmall);
  double t_small = 1e300, t_big = 1e300, per_write = 1e300, w_small = 1e300, w_big = 1e300;
  for (int i = 0; i < 3; ++i) {
    t_small = std::min(t_small, run_runner(runner, small, log).seconds);
    t_big = std::min(t_big, run_runner(runner, big, log).seconds);
    per_write = std::min(per_write, pipe_write_seconds(chunk, 2000));
    w_small = std::min(w_small, cross_process_write_run(chunk_file, kWritesSmall));
    w_big = std::min(w_big, cross_process_write_run(chunk_file, kWritesBig));
  }
  const double steps = static_cast<double>(kBig - kSmall);
  double per_step = (t_big - t_small) / steps;
  // the difference over the difference in copies: starting a process does not count
  double per_write_out = (w_big - w_small) / (kWritesBig - kWritesSmall);
  std::printf("step through a pipe (kolvane-run.exe --events, %zu minus %zu set steps, best of 3,"
              " references in the same rounds)\n",
              kBig, kSmall);
  std::printf("  per step            %8.2f us   (%zu output bytes per step)\n", per_step * 1e6,
              chunk.size());
  std::printf("  one WriteFile       %8.2f us   (the same %zu bytes into a pipe; a thread of this"
              " process reads)\n",
              per_write * 1e6, chunk.size());
  std::printf("  one WriteFile       %8.2f us   (the same bytes; another process reads, as the"
              " step's lines are read)\n",
              per_write_out * 1e6);
  std::printf("  ratio               %8.2f     against the write read by another process   %s\n",
              per_step / per_write_out,
              goals.below("step / WriteFile read by another process", per_step / per_write_out, 2).c_str());
  std::printf("  ratio               %8.2f     against the write read by a thread of this process\n\n",
              per_step / per_write);
}

// ---- 2. and 4. Loading ------------------------------------------------------

void bench_load(const std::filesystem::path& dir, Goals& goals) {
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
    const std::string at = std::to_string(steps / 1000) + "k";
    std::string ratio_goal;
    if (steps == 10000) ratio_goal = goals.at_most("load ratio at " + at, ours / ref, 1.5);
    if (steps == 100000) ratio_goal = goals.below("load ratio at " + at, ours / ref, 1);
    std::printf("  %7zu steps (%5.1f MB)  load %8.1f ms  parse only %8.1f ms  nlohmann %8.1f ms"
                "  ratio %5.2f (parse only %5.2f)   %s\n",
                steps, text.size() / 1e6, ours * 1e3, parse_only * 1e3, ref * 1e3, ours / ref,
                parse_only / ref, ratio_goal.c_str());
    std::printf("  %7s  heap per step: peak %5.0f B (text %3.0f B of it), nlohmann peak %5.0f B;"
                " kept %5.0f B   %s\n",
                "", peak / n, text.size() / n, ref_peak / n, kept / n,
                goals.at_most("heap kept per step at " + at, kept / n, 300, " B").c_str());
  }
  std::printf("\n");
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

void bench_references(Goals& goals) {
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
  std::printf("  ratio 100,000 / 10: template %.2f   %s\n", tpl[1] / tpl[0],
              goals.at_most("template reference ratio", tpl[1] / tpl[0], 2).c_str());
  std::printf("  ratio 100,000 / 10: expression %.2f   %s\n\n", cond[1] / cond[0],
              goals.at_most("expression reference ratio", cond[1] / cond[0], 2).c_str());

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
  Goals goals;
  bench_load(dir, goals);
  bench_references(goals);
  bench_pipe(dir, goals);
  goals.print_summary();
  kolvane::testing::remove_tree(dir);
  return 0;
}
