// What the engine costs where scripts grow, each figure printed beside a
// reference measured in the same run and its goal. Not a test: it prints
// numbers and ratios, names the figures that miss their goals on its last
// line, and never fails on them. Run by tools/bench-engine.
//
//   1. A trivial step of the real kolvane-run.exe through a pipe (with its
//      run log), against a loop that makes the same events (those of one
//      step of that run, with each step's own id and number) and renders
//      them as the runner does, into the same output lines and run-log
//      lines, held and written the same way, through a pipe that this
//      process reads (this program started with "--events"): what a step
//      costs beyond telling of it. Also, not a goal, the bare writes of
//      those bytes.
//   2. Loading 10k, 100k and 1M-step scripts (file and parse), against a
//      parse of the same text by nlohmann ordered_json in this process.
//   3. Template references to {{big.5}} with big of 10 and of 100,000
//      elements (and the same through an expression), in paired rounds.
//   4. Heap bytes per step at the peak of a load, and kept after it.
// Every figure is a median of rounds that time the product and its
// reference in turn. "--loaded" names the figures of a run beside
// CPU-bound processes.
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
#include <vector>

#include <nlohmann/json.hpp>

#include "core/os/process.h"
#include "core/os/text.h"
#include "core/script/expr.h"
#include "core/script/payload.h"
#include "core/script/script.h"
#include "core/script/value.h"
#include "core/engine/exec.h"
#include "runner/desktop.h"
#include "runner/lines.h"
#include "runner/run_log.h"
#include "runner/sink.h"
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
// "idle" or "loaded", as the run was started; the goals' names carry it.
std::string g_state = "idle";
using kolvane::Value;
using kolvane::narrow;
using kolvane::bench::Goals;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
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

// The runner holds its output lines and writes them together once 64 KB
// are held (or a moment has passed): the references write the same way, so
// that a step is compared with writing its bytes as the runner does.
constexpr std::size_t kRunnerHeldBytes = 1 << 16;

bool write_batched(HANDLE out, const std::string& bytes, int count) {
  std::string held;
  held.reserve(kRunnerHeldBytes + bytes.size());
  for (int i = 0; i < count; ++i) {
    held += bytes;
    if (held.size() < kRunnerHeldBytes && i + 1 < count) continue;
    DWORD written;
    if (!WriteFile(out, held.data(), static_cast<DWORD>(held.size()), &written, nullptr)) return false;
    held.clear();
  }
  return true;
}

// This program started as a writer: "--write COUNT FILE" writes the bytes
// of FILE COUNT times to its standard output, batched as the runner does.
int write_copies(int count, const std::wstring& file) {
  std::ifstream in(std::filesystem::path(file), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return write_batched(GetStdHandle(STD_OUTPUT_HANDLE), bytes, count) ? 0 : 1;
}

// The events that the lines of one step tell of.
std::vector<kolvane::RunEvent> events_of(const std::string& lines) {
  namespace ev = kolvane::ev;
  std::vector<kolvane::RunEvent> out;
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    Value v = Value::parse(lines.substr(at, end - at), nullptr, false);
    at = end + 1;
    if (!v.is_object()) continue;
    const std::string kind = v.value("kind", "");
    if (kind == "step") out.push_back(ev::Step{v["id"], v["line"], v["n"]});
    if (kind == "var") out.push_back(ev::Var{v["name"], v["value"]});
    if (kind == "log") out.push_back(ev::Log{v["level"], v["text"]});
    if (kind == "stepDone") {
      ev::StepDone d{v["id"], v["ok"], v["ms"], std::nullopt};
      if (v["error"].is_string()) d.error = v["error"].get<std::string>();
      out.push_back(std::move(d));
    }
  }
  return out;
}

// This program started as the reference of a step: "--events COUNT FILE
// LOG" makes, COUNT times, the events of the step whose lines FILE holds,
// each time with the ids and numbers of the next step, and renders them as
// the runner renders its events (output lines on standard output, lines of
// the run log LOG, held and written as the runner holds and writes them).
int render_copies(int count, const std::wstring& file, const std::wstring& log_path) {
  namespace ev = kolvane::ev;
  std::ifstream in(std::filesystem::path(file), std::ios::binary);
  const std::vector<kolvane::RunEvent> step = events_of(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  kolvane::SharedStdout out;
  kolvane::RunLog log = kolvane::open_run_log(narrow(log_path), "bench", "bench.brix");
  {
    kolvane::HeldLineWriter held(out, log);
    for (int i = 1; i <= count; ++i) {
      const std::string id = "s" + std::to_string(i);
      for (kolvane::RunEvent e : step) {
        if (auto* s = std::get_if<ev::Step>(&e)) {
          s->id = id;
          s->n = static_cast<std::uint64_t>(i);
        } else if (auto* d = std::get_if<ev::StepDone>(&e)) {
          d->id = id;
        }
        kolvane::render_event(e, true, out, log);
      }
    }
  }
  kolvane::flush_output(out, log);
  return 0;
}

// Seconds for the engine alone to run the script's steps in this process,
// their events made and dropped: what a step costs beyond telling of it.
double engine_alone_seconds(const kolvane::Script& script) {
  auto rc = kolvane::new_run_control();
  auto desktop = kolvane::start_desktop(*rc);
  if (!desktop) {
    std::fprintf(stderr, "no desktop: %s\n", desktop.error().c_str());
    std::exit(1);
  }
  kolvane::ExecContext ctx(script, **desktop, [](kolvane::RunEvent) {}, rc);
  auto t = Clock::now();
  (void)kolvane::init_vars(ctx);
  (void)kolvane::run_steps(ctx, script.steps);
  return seconds_since(t);
}

double events_run(const std::filesystem::path& chunk, int count, const std::filesystem::path& log) {
  const std::filesystem::path self = exe_folder() / L"kolvane-bench-engine.exe";
  return run_child(self, {"--events", std::to_string(count), narrow(chunk.wstring()), narrow(log.wstring())}).seconds;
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each round runs the runner on the small and the big script and the
// reference for as many steps, in turn (which goes first changes with the
// round), so that whatever else the machine does meanwhile weighs on both
// alike; each figure is the median of its rounds, and each ratio the median
// of the rounds' own ratios. Starting a process does not count: each side's
// figure is the difference between the big and the small run over the
// difference in steps.
void bench_pipe(const std::filesystem::path& dir, Goals& goals) {
  std::filesystem::path runner = exe_folder() / L"kolvane-run.exe";
  constexpr std::size_t kSmall = 200, kBig = 10200;
  constexpr int kRounds = 9;
  // The bare writes go far beyond: so cheap, fewer would drown in the jitter
  // of the writer's start.
  constexpr int kWritesSmall = 200, kWritesBig = 1000200;
  std::filesystem::path small = dir / L"small.brix", big = dir / L"big.brix";
  write_file(small, trivial_script(kSmall));
  write_file(big, trivial_script(kBig));
  std::filesystem::path log = dir / L"run.log", ref_log = dir / L"reference.log";
  std::filesystem::path chunk_file = dir / L"chunk.txt";
  // warm-up: the first start pays for Wine's own set-up
  std::string chunk = one_step_lines(run_runner(runner, small, log).output, "s100");
  write_file(chunk_file, chunk);
  events_run(chunk_file, static_cast<int>(kSmall), ref_log);
  cross_process_write_run(chunk_file, kWritesSmall);
  const double steps = static_cast<double>(kBig - kSmall);
  std::vector<double> per_step, per_events, per_write, ratio, ratio_write;
  for (int i = 0; i < kRounds; ++i) {
    double t_small = 0, t_big = 0, e_small = 0, e_big = 0;
    auto product = [&] {
      t_small = run_runner(runner, small, log).seconds;
      t_big = run_runner(runner, big, log).seconds;
    };
    auto reference = [&] {
      e_small = events_run(chunk_file, static_cast<int>(kSmall), ref_log);
      e_big = events_run(chunk_file, static_cast<int>(kBig), ref_log);
    };
    if (i % 2) {
      reference();
      product();
    } else {
      product();
      reference();
    }
    double w_small = cross_process_write_run(chunk_file, kWritesSmall);
    double w_big = cross_process_write_run(chunk_file, kWritesBig);
    double step = (t_big - t_small) / steps;
    double events = (e_big - e_small) / steps;
    double write = (w_big - w_small) / (kWritesBig - kWritesSmall);
    per_step.push_back(step);
    per_events.push_back(events);
    per_write.push_back(write);
    ratio.push_back(step / events);
    ratio_write.push_back(step / write);
  }
  // What the step is made of beyond its events: the engine alone, in rounds of its own.
  std::vector<double> engine;
  {
    auto small_script = kolvane::load_script(trivial_script(kSmall));
    auto big_script = kolvane::load_script(trivial_script(kBig));
    for (int i = 0; i < kRounds; ++i)
      engine.push_back((engine_alone_seconds(*big_script) - engine_alone_seconds(*small_script)) / steps);
  }
  std::printf("step through a pipe (kolvane-run.exe --events --log, %zu minus %zu set steps, %d rounds,"
              " medians, the reference in the same rounds)\n",
              kBig, kSmall, kRounds);
  std::printf("  per step            %8.2f us   (%zu output bytes per step)\n", median(per_step) * 1e6,
              chunk.size());
  std::printf("  its events rendered %8.2f us   (the same events made and rendered as the runner renders"
              " them, output and run-log lines, held and written the same way; another process reads)\n",
              median(per_events) * 1e6);
  std::printf("  the engine alone    %8.2f us   (not a reference: the steps run in this process, their"
              " events made and dropped; with the events rendered, the floor of a step is about the sum)\n",
              median(engine) * 1e6);
  std::printf("  its bytes written   %8.2f us   (not a reference: the output bytes alone, held and written"
              " per 64 KB)\n",
              median(per_write) * 1e6);
  double r = median(ratio);
  std::printf("  ratio               %8.2f     against its events rendered   %s\n", r,
              goals.below(g_state + " step / its events rendered", r, 2).c_str());
  std::printf("  ratio               %8.2f     against its bytes written (not a goal)\n\n", median(ratio_write));
}

// ---- 2. and 4. Loading ------------------------------------------------------

void bench_load(const std::filesystem::path& dir, Goals& goals) {
  std::printf("load (file read + parse) against nlohmann ordered_json parse of the same text\n");
  for (std::size_t steps : {std::size_t{10000}, std::size_t{100000}, std::size_t{1000000}}) {
    std::string text = trivial_script(steps);
    std::filesystem::path file = dir / L"load.brix";
    write_file(file, text);
    const std::string path = narrow(file.wstring());
    int reps = steps >= 1000000 ? 3 : steps >= 100000 ? 5 : 9;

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

    // rounds of the three in turn; each ratio is a round's own, the median counts
    std::vector<double> ours_t, parse_t, ref_t, ratio, parse_ratio;
    for (int r = 0; r < reps; ++r) {
      auto t = Clock::now();
      {
        auto read = kolvane::load_script_file(path);
        auto loaded = kolvane::load_script(*read);
        if (!loaded) std::fprintf(stderr, "load failed: %s\n", loaded.error().c_str());
      }
      ours_t.push_back(seconds_since(t));
      t = Clock::now();
      { auto loaded = kolvane::load_script(text); }
      parse_t.push_back(seconds_since(t));
      t = Clock::now();
      { auto j = nlohmann::ordered_json::parse(text); }
      ref_t.push_back(seconds_since(t));
      ratio.push_back(ours_t.back() / ref_t.back());
      parse_ratio.push_back(parse_t.back() / ref_t.back());
    }
    double ours = median(ours_t), parse_only = median(parse_t), ref = median(ref_t);
    const double n = static_cast<double>(steps);
    const std::string at = std::to_string(steps / 1000) + "k";
    std::string ratio_goal;
    if (steps == 10000) ratio_goal = goals.at_most(g_state + " load ratio at " + at, median(ratio), 1.5);
    if (steps == 100000) ratio_goal = goals.below(g_state + " load ratio at " + at, median(ratio), 1);
    std::printf("  %7zu steps (%5.1f MB)  load %8.1f ms  parse only %8.1f ms  nlohmann %8.1f ms"
                "  ratio %5.2f (parse only %5.2f)   %s\n",
                steps, text.size() / 1e6, ours * 1e3, parse_only * 1e3, ref * 1e3, median(ratio),
                median(parse_ratio), ratio_goal.c_str());
    std::printf("  %7s  heap per step: peak %5.0f B (text %3.0f B of it), nlohmann peak %5.0f B;"
                " kept %5.0f B   %s\n",
                "", peak / n, text.size() / n, ref_peak / n, kept / n,
                goals.at_most(g_state + " heap kept per step at " + at, kept / n, 300, " B").c_str());
  }
  std::printf("\n");
}

// ---- 3. References -----------------------------------------------------------

// Seconds per call of `fn`, timed over `calls` calls at once, so that the
// clock's own cost (a system call under Wine) stays out of the figure.
double per_call(int calls, const std::function<void()>& fn) {
  auto t = Clock::now();
  for (int i = 0; i < calls; ++i) fn();
  return seconds_since(t) / calls;
}

// The same reference into a list of 10 and one of 100,000 elements, timed in
// pairs of rounds that take turns at going first, so that the machine's
// load and the caches weigh on both alike; each ratio is a pair's, and the
// median of them counts.
void bench_references(Goals& goals) {
  constexpr int kRounds = 15, kCalls = 2000;
  std::printf("references to big.5, %d paired rounds of %d calls, median\n", kRounds, kCalls);
  kolvane::VarStore lists[2];
  const std::size_t sizes[2] = {10, 100000};
  for (int k = 0; k < 2; ++k) {
    Value big = Value::array();
    for (std::size_t i = 0; i < sizes[k]; ++i) big.push_back(i);
    lists[k]["big"] = std::move(big);
  }
  auto tpl = [&](int k) { (void)kolvane::interpolate("{{big.5}}", lists[k]); };
  auto cond = [&](int k) { (void)kolvane::eval_condition("big.5 == 5", lists[k]); };
  std::vector<double> tpl_t[2], cond_t[2], tpl_ratio, cond_ratio;
  for (int r = 0; r < kRounds; ++r) {
    double t[2], c[2];
    for (int j = 0; j < 2; ++j) {
      int k = (r + j) % 2;
      t[k] = per_call(kCalls, [&] { tpl(k); });
      c[k] = per_call(kCalls, [&] { cond(k); });
    }
    for (int k = 0; k < 2; ++k) {
      tpl_t[k].push_back(t[k]);
      cond_t[k].push_back(c[k]);
    }
    tpl_ratio.push_back(t[1] / t[0]);
    cond_ratio.push_back(c[1] / c[0]);
  }
  for (int k = 0; k < 2; ++k)
    std::printf("  big of %6zu: template %8.3f us   expression %8.3f us\n", sizes[k],
                median(tpl_t[k]) * 1e6, median(cond_t[k]) * 1e6);
  double tr = median(tpl_ratio), cr = median(cond_ratio);
  std::printf("  ratio 100,000 / 10: template %.2f   %s\n", tr,
              goals.at_most(g_state + " template reference ratio", tr, 1.3).c_str());
  std::printf("  ratio 100,000 / 10: expression %.2f   %s\n\n", cr,
              goals.at_most(g_state + " expression reference ratio", cr, 2).c_str());

  // What parsing an expression costs per loop pass, beside a step's cost.
  kolvane::VarStore vars{{"i", 12}};
  const int n = 100000;
  std::vector<double> runs;
  for (int r = 0; r < 5; ++r)
    runs.push_back(per_call(n, [&] { (void)kolvane::eval_condition("i < 1000000 and i != 7", vars); }));
  std::printf("a while condition (i < 1000000 and i != 7), tokenized, parsed and evaluated: %.3f us"
              " (median of 5 runs)\n\n",
              median(runs) * 1e6);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"--write") return write_copies(std::stoi(argv[2]), argv[3]);
  if (argc == 5 && std::wstring(argv[1]) == L"--events") return render_copies(std::stoi(argv[2]), argv[3], argv[4]);
  if (argc > 1 && std::wstring(argv[1]) == L"--loaded") g_state = "loaded";
  std::printf("%s\n", g_state.c_str());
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
