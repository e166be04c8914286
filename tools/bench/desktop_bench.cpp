// The cost of desktop steps against the raw calls they make, printed as
// figures with their goals (not a test; the last line names every miss).
// Each figure is taken in rounds that time both sides in turn (the order
// changing every round), and the median of the rounds' ratios is the
// figure, so that a machine busier for a while weighs on both sides alike:
// - 200 ui.read steps of notepad's edit field run by the real kolvane-run.exe,
//   with 10 and with 200 top-level windows of another program above
//   notepad's, against
//   the calls such a read must make: the window found by its title
//   (FindWindow), its visibility, title, process (opened and its image name
//   read) and cloaked state checked, the walk to the edit field (each child's
//   style and class) and WM_GETTEXT; and the 200-window figure against the
//   10-window one, round by round; and, not a goal, the same at 200 windows
//   for a title with a k (searched in the list where the system's FindWindow
//   does not take the Kelvin sign for k, as the wildcard rule does);
// - the element walk of a window of another program with 2,100 children,
//   for the last child the walk lists and for a name that is not there,
//   against a raw walk of the same windows that reads what the product
//   reads (each child's style, class and text as the window server keeps it);
// - ui.type of 100 characters into the test program's field, per
//   character, against the typing pace of 12 ms.
// "--loaded" names the figures of a run beside CPU-bound processes (its
// typing goal is wider). Run by tools/bench-desktop.
#include <windows.h>
#include <dwmapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/desktop/element.h"
#include "core/win/uia.h"
#include "core/win/window.h"
#include "tests/runner_process.h"
#include "tools/bench/goals.h"

namespace {

using kolvane::e2e::RunnerProcess;
using kolvane::e2e::TempDir;
using kolvane::e2e::wide;
using kolvane::narrow;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using kolvane::bench::Goals;

constexpr int kReads = 200;
constexpr int kRounds = 7;
// Other top-level windows above notepad's: few, and as many as a busy
// desktop has.
constexpr int kFewOthers = 10, kManyOthers = 200;
constexpr int kTyped = 100;
// With the test program's own 11 visible controls, 2,100 children.
constexpr int kCrowd = 2089;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::wstring raw_text(HWND h) {
  DWORD_PTR len = 0;
  SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &len);
  std::wstring buf(len + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG, 1000,
                      &got);
  buf.resize(got);
  return buf;
}

Json script_of(const Json& steps) {
  return {{"format", "kolvane"}, {"version", 1}, {"name", "bench"},
          {"settings", {{"stepDelay", 0}, {"timeout", 10}, {"showOverlay", false}}},
          {"vars", Json::array()}, {"steps", steps}};
}

Json edit_target(const Json& window) {
  return {{"window", window},
          {"path", Json::array({{{"type", "Edit"}, {"name", ""}, {"aid", ""}, {"cls", ""}, {"idx", 0}}})}};
}

// Runs a script and gives the time from the start line of the step `first`
// to the end line of the last step whose id begins with `prefix`; none when
// a step of them failed.
std::optional<double> timed_run(const std::string& path, const std::string& first, const std::string& prefix,
                                int expected) {
  RunnerProcess p({"--events", path});
  Clock::time_point t0{}, t1{};
  int done = 0;
  bool ok = true;
  while (auto line = p.read_line(std::chrono::seconds(120))) {
    Json v = Json::parse(*line, nullptr, false);
    if (v.is_discarded()) continue;
    if (v["kind"] == "step" && v["id"] == first) t0 = Clock::now();
    if (v["kind"] == "stepDone" && v["id"].get<std::string>().rfind(prefix, 0) == 0) {
      ++done;
      if (!v["ok"].get<bool>()) {
        std::fprintf(stderr, "step %s failed: %s\n", v["id"].get<std::string>().c_str(), v["error"].dump().c_str());
        ok = false;
      }
      t1 = Clock::now();
    }
    if (v["kind"] == "outcome") break;
  }
  p.wait();
  if (!ok || done != expected) return std::nullopt;
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

struct Pair {
  double product_ms = 0, raw_ms = 0;
  // What the runner spends on a step of its own, whatever it does: the same
  // number of steps that set a variable (not a reference; what the floor
  // of the ratio is made of).
  double steps_alone_ms = 0;
  double ratio() const { return product_ms / raw_ms; }
};

// "--windows N": this program as the owner of N top-level windows of other
// documents, which it serves until it is told to quit. Another program's
// windows, as a user's other windows are: a program's own windows are
// read without the window server, and the reference would not pay what
// the runner pays for each of them.
int serve_windows(int count) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KolvaneBenchOther";
  RegisterClassW(&wc);
  std::vector<HWND> made;
  for (int i = 0; i < count; ++i) {
    std::wstring title = L"Document " + std::to_wstring(i + 1) + L".txt - Kolvane bench other";
    HWND h = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"KolvaneBenchOther", title.c_str(),
                             WS_POPUP | WS_VISIBLE, 1200 + (i % 20) * 30, 600 + (i / 20) * 30, 40, 30, nullptr,
                             nullptr, wc.hInstance, nullptr);
    if (h) made.push_back(h);
  }
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  for (HWND h : made) DestroyWindow(h);
  return 0;
}

// The windows of another process that this program started with
// "--windows"; `raise` puts the first `n` above every other window (the
// rest below all), as windows opened after the target would be.
class OtherWindows {
 public:
  explicit OtherWindows(int count) {
    std::wstring cmd = L"\"" + (kolvane::e2e::exe_folder() / L"kolvane-bench-desktop.exe").wstring() +
                       L"\" --windows " + std::to_wstring(count);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return;
    for (int i = 0; i < 1200 && windows_.size() < static_cast<std::size_t>(count); ++i) {
      Sleep(100);
      windows_.clear();
      for (HWND h = FindWindowExW(nullptr, nullptr, L"KolvaneBenchOther", nullptr); h;
           h = FindWindowExW(nullptr, h, L"KolvaneBenchOther", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid == pi_.dwProcessId) windows_.push_back(h);
      }
    }
  }
  ~OtherWindows() {
    if (!pi_.hProcess) return;
    PostThreadMessageW(pi_.dwThreadId, WM_QUIT, 0, 0);
    if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
  void raise(int n) {
    for (int i = 0; i < static_cast<int>(windows_.size()); ++i)
      SetWindowPos(windows_[i], i < n ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  std::size_t size() const { return windows_.size(); }

 private:
  PROCESS_INFORMATION pi_{};
  std::vector<HWND> windows_;
};

// A program started here with its command line, found once its window
// with `title` shows (its children are all made before that), and closed
// at the end.
class ProgramWindow {
 public:
  ProgramWindow(std::wstring cmd, std::wstring title) : title_(std::move(title)) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return;
    for (int i = 0; i < 600 && !window_; ++i) {
      HWND h = FindWindowW(nullptr, title_.c_str());
      if (h && IsWindowVisible(h)) window_ = h;
      else Sleep(100);
    }
  }
  ~ProgramWindow() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (pi_.hProcess) {
      if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
  }
  HWND window() const { return window_; }
  const std::wstring& title() const { return title_; }

 private:
  std::wstring title_;
  PROCESS_INFORMATION pi_{};
  HWND window_ = nullptr;
};

// notepad with a document of its own.
class Notepad : public ProgramWindow {
 public:
  Notepad(const TempDir& dir, const std::string& name)
      : ProgramWindow(L"notepad.exe \"" + wide(dir.write(name, "some text to read back")) + L"\"",
                      wide(name + " - Notepad")) {}
};

// What one ui.read of notepad's field must ask of the system, made here
// without the product: the window by its title, the checks of the window
// rule (visible, its title, its process's image name, not cloaked), the
// walk to the first visible Edit child, and the field's text.
std::size_t raw_read(const std::wstring& title) {
  HWND h = FindWindowW(nullptr, title.c_str());
  if (!h || !(GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE)) return 0;
  wchar_t text[256];
  if (GetWindowTextW(h, text, 256) <= 0) return 0;
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!p) return 0;
  wchar_t image[1024];
  DWORD size = 1024;
  BOOL named = QueryFullProcessImageNameW(p, 0, image, &size);
  CloseHandle(p);
  if (!named) return 0;
  DWORD cloaked = 0;
  (void)DwmGetWindowAttribute(h, DWMWA_CLOAKED, &cloaked, sizeof cloaked);
  if (!IsWindow(h)) return 0;
  for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE)) continue;
    wchar_t cls[256];
    GetClassNameW(c, cls, 256);
    if (lstrcmpiW(cls, L"Edit") == 0) return raw_text(c).size();
  }
  return 0;
}

// One round of ui.read with `others` windows above notepad's: a run that
// reads its edit field kReads times, and the raw calls of as many reads;
// which goes first changes with the round.
std::optional<Pair> read_round(const TempDir& dir, const Notepad& pad, OtherWindows& windows, int others,
                               int round) {
  // notepad's window below the others, whichever notepad was raised last
  SetWindowPos(pad.window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  windows.raise(others);
  const std::string title = narrow(pad.title());
  Json window = {{"title", title}, {"process", "notepad"}, {"class", ""}};
  Json steps = Json::array();
  // The first read finds the window once before the timed ones.
  for (int i = 0; i <= kReads; ++i)
    steps.push_back({{"id", i == 0 ? std::string("warm") : "r" + std::to_string(i)}, {"type", "ui.read"},
                     {"params", {{"target", edit_target(window)}, {"prop", "value"}, {"var", "text"}}}});
  std::string path = dir.write("read-" + std::to_string(others) + "-" + std::to_string(round) + "-" +
                                   std::to_string(reinterpret_cast<std::uintptr_t>(pad.window())) + ".brix",
                               script_of(steps).dump());
  Pair r;
  auto product = [&] {
    std::optional<double> ms = timed_run(path, "r1", "r", kReads);
    if (!ms) return false;
    r.product_ms = *ms;
    return true;
  };
  auto raw = [&] {
    std::size_t chars = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < kReads; ++i) chars += raw_read(pad.title());
    r.raw_ms = ms_since(t0);
    if (chars != kReads * std::string("some text to read back").size())
      std::fprintf(stderr, "the raw reads read %zu characters\n", chars);
  };
  if (round % 2) raw();
  if (!product()) {
    std::fprintf(stderr, "the run did not read %d times\n", kReads);
    return std::nullopt;
  }
  if (round % 2 == 0) raw();
  if (others == kFewOthers) {
    Json plain = Json::array();
    for (int i = 0; i < kReads; ++i)
      plain.push_back({{"id", "s" + std::to_string(i)}, {"type", "set"},
                       {"params", {{"var", "text"}, {"value", "some text to read back"}}}});
    std::string plain_path = dir.write("plain-" + std::to_string(round) + ".brix", script_of(plain).dump());
    r.steps_alone_ms = timed_run(plain_path, "s0", "s", kReads).value_or(0);
  }
  return r;
}

struct Reads {
  std::vector<Pair> few, many, many_k;
};

std::optional<Reads> reads(const TempDir& dir) {
  const std::string pid = std::to_string(GetCurrentProcessId());
  Notepad pad(dir, "notes-" + pid + ".txt");
  // A title with a k: where FindWindowEx does not take the Kelvin sign for
  // k, as the wildcard rule does, such a title is searched in the list.
  Notepad kpad(dir, "kelvin-notes-" + pid + ".txt");
  if (!pad.window() || !kpad.window()) {
    std::fprintf(stderr, "notepad did not open\n");
    return std::nullopt;
  }
  OtherWindows windows(kManyOthers);
  if (windows.size() != static_cast<std::size_t>(kManyOthers)) {
    std::fprintf(stderr, "made only %zu other windows\n", windows.size());
    return std::nullopt;
  }
  Reads out;
  // A warm-up of both sides first: the first run pays for Wine's own set-up.
  if (!read_round(dir, pad, windows, kFewOthers, 0)) return std::nullopt;
  for (int round = 0; round < kRounds; ++round) {
    // the two counts take turns at going first
    for (int k = 0; k < 2; ++k) {
      const bool many = (round + k) % 2 == 1;
      auto r = read_round(dir, pad, windows, many ? kManyOthers : kFewOthers, round);
      if (!r) return std::nullopt;
      (many ? out.many : out.few).push_back(*r);
    }
    auto r = read_round(dir, kpad, windows, kManyOthers, round);
    if (!r) return std::nullopt;
    out.many_k.push_back(*r);
  }
  return out;
}

// The test program with its crowd of buttons, started and ended here.
class CrowdedWindow : public ProgramWindow {
 public:
  CrowdedWindow(const TempDir& dir, const std::string& title, const std::string& extra)
      : ProgramWindow(L"\"" + (kolvane::e2e::exe_folder() / L"kolvane-test-controls.exe").wstring() + L"\" \"" +
                          wide(dir.str()) + L"\\bench-controls.log\" \"" + wide(title) + L"\" 0 " + wide(extra),
                      wide(title)) {}
};

// What the walk reads of each child window, without the product around it:
// the next visible sibling (its style), its class and its style for the
// control type, and the text the window server keeps for it; for a miss,
// also each child's first child for the level below. Stops, as the walk
// does, at 2,001 children.
struct RawWalk {
  std::size_t children = 0;
  bool found = false;
};

RawWalk raw_walk(HWND top, const wchar_t* name, bool below) {
  RawWalk w;
  std::vector<HWND> listed;
  for (HWND c = GetWindow(top, GW_CHILD); c && listed.size() < kolvane::kMaxChildren;
       c = GetWindow(c, GW_HWNDNEXT)) {
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    if (!(style & WS_VISIBLE)) continue;
    listed.push_back(c);
    wchar_t cls[256];
    GetClassNameW(c, cls, 256);
    if (lstrcmpiW(cls, L"Button") != 0 || (style & BS_TYPEMASK) > BS_DEFPUSHBUTTON) continue;
    wchar_t text[256];
    int n = InternalGetWindowText(c, text, 256);
    if (n > 0 && std::wcscmp(text, name) == 0) {
      w.found = true;
      break;
    }
  }
  w.children = listed.size();
  if (!w.found && below)
    for (HWND c : listed) (void)GetWindow(c, GW_CHILD);
  return w;
}

struct Walks {
  std::vector<Pair> hit, miss;
};

std::optional<Walks> element_walks(const TempDir& dir) {
  using namespace kolvane;
  CrowdedWindow app(dir, "Kolvane bench crowd " + std::to_string(GetCurrentProcessId()),
                    "children:" + std::to_string(kCrowd));
  if (!app.window()) {
    std::fprintf(stderr, "the crowded window did not open\n");
    return std::nullopt;
  }
  auto tree = make_window_tree();
  auto top = tree->from_window(to_handle(app.window()));
  if (!top) {
    std::fprintf(stderr, "cannot read the crowded window: %s\n", top.error().c_str());
    return std::nullopt;
  }
  // The last child the walk lists: the 2,001st.
  const std::string last = "Crowd " + std::to_string(kMaxChildren - 1 - 11);
  const std::wstring wlast = wide(last);
  Walks w;
  // Round -1 warms both walks up (the window server's first look at 2,100
  // windows) and is not counted; then the product and the raw walk take
  // turns at going first.
  for (int round = -1; round < kRounds; ++round) {
    for (bool hit : {true, false}) {
      PathSeg seg{"Button", hit ? last : "Nowhere", "", "", 0};
      Pair p;
      std::vector<Element> found;
      RawWalk raw;
      auto product = [&] {
        auto t0 = Clock::now();
        found = find_matching(*tree, *top, seg, 1);
        p.product_ms = ms_since(t0);
      };
      auto reference = [&] {
        auto t0 = Clock::now();
        raw = raw_walk(app.window(), hit ? wlast.c_str() : L"Nowhere", !hit);
        p.raw_ms = ms_since(t0);
      };
      if (round % 2) {
        reference();
        product();
      } else {
        product();
        reference();
      }
      if (found.size() != (hit ? 1u : 0u) || raw.found != hit || raw.children != kMaxChildren)
        std::fprintf(stderr, "walk %s: found %zu, raw found %d over %zu children\n", hit ? "hit" : "miss",
                     found.size(), raw.found, raw.children);
      if (round >= 0) (hit ? w.hit : w.miss).push_back(p);
    }
  }
  return w;
}

// ui.type of kTyped characters into the test program's field, in ms per
// character; rounds of their own (the reference is a constant).
std::optional<std::vector<double>> typing(const TempDir& dir) {
  std::string title = "Kolvane bench typing " + std::to_string(GetCurrentProcessId());
  Json window = {{"title", title}, {"process", "kolvane-test-controls"}, {"class", ""}};
  std::string text;
  for (int i = 0; i < kTyped; ++i) text += static_cast<char>('a' + i % 26);
  Json steps = Json::array();
  steps.push_back({{"id", "open"}, {"type", "launch"},
                   {"params", {{"path", narrow((kolvane::e2e::exe_folder() / L"kolvane-test-controls.exe").wstring())},
                               {"args", "\"" + dir.str() + "\\typing.log\" \"" + title + "\""},
                               {"window", window}}}});
  for (int round = 0; round < kRounds; ++round)
    steps.push_back({{"id", "t" + std::to_string(round)}, {"type", "ui.type"},
                     {"params", {{"target", edit_target(window)}, {"text", text}, {"clear", round > 0}}}});
  steps.push_back({{"id", "close"}, {"type", "window.close"}, {"params", {{"window", window}}}});
  std::string path = dir.write("typing.brix", script_of(steps).dump());
  RunnerProcess p({"--events", path});
  std::vector<double> per_char;
  while (auto line = p.read_line(std::chrono::seconds(120))) {
    Json v = Json::parse(*line, nullptr, false);
    if (v.is_discarded()) continue;
    if (v["kind"] == "stepDone" && v["id"].get<std::string>().rfind("t", 0) == 0) {
      if (!v["ok"].get<bool>()) {
        std::fprintf(stderr, "typing failed: %s\n", v["error"].dump().c_str());
        return std::nullopt;
      }
      per_char.push_back(v["ms"].get<double>() / kTyped);
    }
    if (v["kind"] == "outcome") break;
  }
  p.wait();
  if (per_char.size() != static_cast<std::size_t>(kRounds)) return std::nullopt;
  return per_char;
}

std::string rounds_text(const std::vector<Pair>& v) {
  std::string out;
  for (const Pair& p : v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.1f/%.1f", out.empty() ? "" : ", ", p.product_ms, p.raw_ms);
    out += buf;
  }
  return out;
}

double median_ratio(const std::vector<Pair>& v) {
  std::vector<double> r;
  for (const Pair& p : v) r.push_back(p.ratio());
  return median(r);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--windows") return serve_windows(std::stoi(argv[2]));
  const bool loaded = argc > 1 && std::wstring(argv[1]) == L"--loaded";
  const std::string state = loaded ? "loaded" : "idle";
  TempDir dir;
  auto read = reads(dir);
  if (!read) return 1;
  auto walks = element_walks(dir);
  if (!walks) return 1;
  auto typed = typing(dir);
  if (!typed) return 1;

  Goals goals;
  auto line = [&](const char* what, const std::vector<Pair>& v, const char* unit_text, double goal) {
    const double ratio = median_ratio(v);
    std::printf("%s %-30s %.2fx  (median of %d rounds, product/raw ms: %s; %s)   %s\n", state.c_str(), what, ratio,
                kRounds, rounds_text(v).c_str(), unit_text,
                goals.at_most(state + " " + what, ratio, goal, "x").c_str());
  };
  line("ui.read, 10 windows / raw", read->few, "200 reads, 10 other windows above", 1.5);
  line("ui.read, 200 windows / raw", read->many, "200 reads, 200 other windows above", 1.5);
  {
    // round by round: the 200-window run against the 10-window run of its round
    std::vector<double> grow, raw_grow;
    for (std::size_t i = 0; i < read->few.size(); ++i) {
      grow.push_back(read->many[i].product_ms / read->few[i].product_ms);
      raw_grow.push_back(read->many[i].raw_ms / read->few[i].raw_ms);
    }
    const double g = median(grow);
    std::printf("%s %-30s %.2fx  (median of %d rounds; the raw calls' own: %.2fx)   %s\n", state.c_str(),
                "ui.read, 200 / 10 windows", g, kRounds, median(raw_grow),
                goals.at_most(state + " ui.read 200 / 10 windows", g, 1.5, "x").c_str());
  }
  std::printf("%s %-30s %.2fx  (median of %d rounds, product/raw ms: %s; not a goal: a title with a k, which"
              " is searched in the list where the system does not take the Kelvin sign for k)\n",
              state.c_str(), "ui.read, 200, k-title / raw", median_ratio(read->many_k), kRounds,
              rounds_text(read->many_k).c_str());
  std::vector<double> alone;
  for (const Pair& p : read->few) alone.push_back(p.steps_alone_ms);
  std::printf("%s %-30s %.1f ms for 200 steps that set a variable (median; not a goal: the runner's own part of a step)\n",
              state.c_str(), "runner's own steps", median(alone));
  line("walk hit / raw walk", walks->hit, "last of 2,001 children listed", 1.5);
  line("walk miss / raw walk", walks->miss, "2,001 children and the level below", 1.5);
  const double ms = median(*typed);
  std::string each;
  for (double t : *typed) each += (each.empty() ? "" : ", ") + std::to_string(t).substr(0, 5);
  const double typing_goal = loaded ? 2.5 : 1.5;
  std::printf("%s %-30s %.2fx  (%.2f ms a character, median of %d runs of %d: %s ms; reference 12 ms)   %s\n",
              state.c_str(), "ui.type / 12 ms pace", ms / 12, ms, kRounds, kTyped, each.c_str(),
              goals.at_most(state + " ui.type per character / 12 ms", ms / 12, typing_goal, "x").c_str());
  goals.print_summary();
  return 0;
}
