// The cost of desktop steps against the raw calls they make, printed as
// figures with their goals (not a test; the last line names every miss):
// 200 ui.read steps of notepad's edit field run by the real kolvane-run.exe,
// against 200 raw lookups of the same window and field plus WM_GETTEXT in
// this program, the two sides taken in turn over three rounds; and the
// breadth-first element search over 6,000 real child windows that this
// program creates, against a raw walk of the same windows, in turn over five
// rounds. Run by tools/bench-desktop.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/desktop/element.h"
#include "core/win/uia.h"
#include "tests/runner_process.h"
#include "tools/bench/goals.h"

namespace {

using kolvane::e2e::RunnerProcess;
using kolvane::e2e::TempDir;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using kolvane::bench::Goals;

constexpr int kReads = 200;
// Rounds of the ui.read comparison, each timing both sides.
constexpr int kRounds = 3;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Find {
  const wchar_t* title;
  HWND found = nullptr;
};

// The raw lookup a step makes: every top-level window's visibility and
// title, then the edit field below it.
HWND raw_find(const wchar_t* title) {
  Find f{title};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Find*>(p);
        if (!IsWindowVisible(h)) return TRUE;
        wchar_t buf[512];
        GetWindowTextW(h, buf, 512);
        if (wcscmp(buf, f->title) != 0) return TRUE;
        f->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&f));
  return f.found;
}

std::wstring raw_text(HWND edit) {
  DWORD_PTR len = 0;
  SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &len);
  std::wstring buf(len + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(edit, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(buf.data()),
                      SMTO_ABORTIFHUNG, 1000, &got);
  buf.resize(got);
  return buf;
}

// A window of this program with 6,000 child windows below it: 60 panes of
// 99 buttons each, the one named "last" at the very end. A thread of its own
// owns them and answers their messages, as another program's controls would.
class ManyWindows {
 public:
  static constexpr int kPanes = 60, kButtons = 99;

  ManyWindows() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> hold(lock_);
    ready_.wait(hold, [&] { return done_; });
  }
  ~ManyWindows() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND top() const { return top_; }

 private:
  void run() {
    thread_id_ = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KolvaneBenchPane";
    RegisterClassW(&wc);
    top_ = CreateWindowExW(0, L"KolvaneBenchPane", L"Kolvane bench: many windows", WS_OVERLAPPEDWINDOW,
                           0, 0, 800, 600, nullptr, nullptr, wc.hInstance, nullptr);
    for (int p = 0; p < kPanes; ++p) {
      HWND pane = CreateWindowExW(0, L"KolvaneBenchPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600,
                                  top_, nullptr, wc.hInstance, nullptr);
      for (int b = 0; b < kButtons; ++b) {
        bool last = p == kPanes - 1 && b == kButtons - 1;
        CreateWindowExW(0, L"Button", last ? L"last" : L"b", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                        (b % 10) * 60, (b / 10) * 24, 56, 22, pane,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(b + 1)), wc.hInstance, nullptr);
      }
    }
    ShowWindow(top_, SW_SHOWNOACTIVATE);
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    ready_.notify_all();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(top_);
  }

  std::thread thread_;
  DWORD thread_id_ = 0;
  HWND top_ = nullptr;
  std::mutex lock_;
  std::condition_variable ready_;
  bool done_ = false;
};

// The raw calls the search makes, once each: breadth-first over the visible
// child windows, each one's class and style (its control type), and for a
// push button its text through WM_GETTEXT, until the one named "last".
std::size_t raw_walk(HWND top) {
  std::deque<HWND> queue;
  std::size_t found = 0;
  for (HWND c = GetWindow(top, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) queue.push_back(c);
  while (!queue.empty()) {
    HWND h = queue.front();
    queue.pop_front();
    if (!IsWindowVisible(h)) continue;
    wchar_t cls[256];
    GetClassNameW(h, cls, 256);
    LONG style = GetWindowLongW(h, GWL_STYLE);
    if (lstrcmpiW(cls, L"Button") == 0 && (style & BS_TYPEMASK) == BS_PUSHBUTTON && raw_text(h) == L"last")
      ++found;
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) queue.push_back(c);
  }
  return found;
}

struct Search {
  double ms = 0;      // the product's search, best of 5
  double raw_ms = 0;  // the raw walk, best of 5, in the same rounds
};

Search element_search() {
  using namespace kolvane;
  ManyWindows windows;
  auto tree = make_window_tree();
  auto top = tree->from_window(reinterpret_cast<WindowHandle>(windows.top()));
  if (!top) {
    std::fprintf(stderr, "cannot read the bench's window: %s\n", top.error().c_str());
    std::exit(1);
  }
  PathSeg seg{"Button", "last", "", "", 0};
  Search best{1e9, 1e9};
  for (int round = 0; round < 5; ++round) {
    auto t0 = Clock::now();
    auto found = find_matching(*tree, *top, seg);
    double ms = ms_since(t0);
    if (found.size() != 1) std::fprintf(stderr, "search found %zu\n", found.size());
    best.ms = std::min(best.ms, ms);
    t0 = Clock::now();
    std::size_t raw_found = raw_walk(windows.top());
    ms = ms_since(t0);
    if (raw_found != 1) std::fprintf(stderr, "raw walk found %zu\n", raw_found);
    best.raw_ms = std::min(best.raw_ms, ms);
  }
  return best;
}

// One round of the ui.read comparison: the steps side (a run that opens
// its own notepad document and reads its edit field kReads times), then the
// raw side on the same window, then the window is closed. Both sides are
// timed in each round, so a machine that is busier for a while weighs on
// both alike.
struct ReadRound {
  double steps_ms = 0, raw_ms = 0;
  std::size_t chars = 0;
};

std::optional<ReadRound> read_round(const TempDir& dir, int round) {
  std::string doc_name =
      "kolvane-bench-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(round) + ".txt";
  std::string doc = dir.write(doc_name, "some text to read back");
  std::string title = doc_name + " - Notepad";
  Json window = {{"title", title}, {"process", "notepad"}, {"class", ""}};
  Json edit = {{"window", window},
               {"path", Json::array({{{"type", "Edit"}, {"name", ""}, {"aid", ""}, {"cls", ""}, {"idx", 0}}})}};
  Json steps = Json::array();
  steps.push_back({{"id", "open"}, {"type", "launch"},
                   {"params", {{"path", "notepad.exe"}, {"args", "\"" + doc + "\""}, {"window", window}}}});
  for (int i = 0; i < kReads; ++i)
    steps.push_back({{"id", "r" + std::to_string(i)}, {"type", "ui.read"},
                     {"params", {{"target", edit}, {"prop", "value"}, {"var", "text"}}}});
  Json script = {{"format", "kolvane"}, {"version", 1}, {"name", "bench"},
                 {"settings", {{"stepDelay", 0}, {"timeout", 10}, {"showOverlay", false}}},
                 {"vars", Json::array()}, {"steps", steps}};
  std::string path = dir.write("bench-" + std::to_string(round) + ".brix", script.dump());

  // Step time: from the first read's start line to the last one's end line.
  RunnerProcess p({"--events", path});
  Clock::time_point first{}, last{};
  int done = 0;
  bool ok = true;
  while (auto line = p.read_line(std::chrono::seconds(60))) {
    Json v = Json::parse(*line, nullptr, false);
    if (v.is_discarded()) continue;
    if (v["kind"] == "step" && v["id"] == "r0") first = Clock::now();
    if (v["kind"] == "stepDone" && v["id"].get<std::string>().rfind("r", 0) == 0) {
      ++done;
      if (!v["ok"].get<bool>()) ok = false;
      last = Clock::now();
    }
    if (v["kind"] == "outcome") break;
  }
  p.wait();
  std::wstring wtitle = kolvane::e2e::wide(title);
  HWND note = raw_find(wtitle.c_str());
  if (!ok || done != kReads || !note) {
    std::fprintf(stderr, "the run did not read %d times (read %d, ok %d)\n", kReads, done, ok);
    if (note) PostMessageW(note, WM_CLOSE, 0, 0);
    return std::nullopt;
  }
  ReadRound r;
  r.steps_ms = std::chrono::duration<double, std::milli>(last - first).count();

  auto t0 = Clock::now();
  for (int i = 0; i < kReads; ++i) {
    HWND h = raw_find(wtitle.c_str());
    HWND e = FindWindowExW(h, nullptr, L"Edit", nullptr);
    r.chars += raw_text(e).size();
  }
  r.raw_ms = ms_since(t0);
  PostMessageW(note, WM_CLOSE, 0, 0);
  for (int i = 0; i < 50 && raw_find(wtitle.c_str()); ++i) Sleep(100);
  return r;
}

}  // namespace

int wmain() {
  TempDir dir;
  std::vector<ReadRound> rounds;
  for (int round = 0; round < kRounds; ++round) {
    auto r = read_round(dir, round);
    if (!r) return 1;
    rounds.push_back(*r);
  }
  // The best of each side over the rounds.
  ReadRound best = rounds[0];
  for (const ReadRound& r : rounds) {
    best.steps_ms = std::min(best.steps_ms, r.steps_ms);
    best.raw_ms = std::min(best.raw_ms, r.raw_ms);
  }

  Search search = element_search();
  Goals goals;
  const double read_ratio = best.steps_ms / best.raw_ms, search_ratio = search.ms / search.raw_ms;
  std::string each;
  for (const ReadRound& r : rounds)
    each += (each.empty() ? "" : ", ") + std::to_string(static_cast<int>(r.steps_ms + 0.5)) + "/" +
            std::to_string(static_cast<int>(r.raw_ms + 0.5));
  std::printf("ui.read steps:      %d in %.1f ms (%.3f ms each; best of %d rounds)\n", kReads, best.steps_ms,
              best.steps_ms / kReads, kRounds);
  std::printf("raw lookups+text:   %d in %.1f ms (%.3f ms each, %zu chars; best of %d rounds)\n", kReads,
              best.raw_ms, best.raw_ms / kReads, best.chars, kRounds);
  std::printf("rounds (steps/raw): %s ms\n", each.c_str());
  std::printf("step / raw:         %.2fx   %s\n", read_ratio,
              goals.at_most("ui.read step / raw", read_ratio, 3, "x").c_str());
  std::printf("element search:     %.2f ms over 6,000 child windows (%.3f ms each)\n", search.ms,
              search.ms / 6000);
  std::printf("raw walk:           %.2f ms over the same windows (%.3f ms each)\n", search.raw_ms,
              search.raw_ms / 6000);
  std::printf("search / raw:       %.2fx   %s\n", search_ratio,
              goals.at_most("element search / raw walk", search_ratio, 2, "x").c_str());
  goals.print_summary();
  return 0;
}
