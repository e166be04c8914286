// The cost of desktop steps against the raw calls they make, printed as
// figures (not a test): 200 ui.read steps of notepad's edit field run by
// the real kolvane-run.exe, against 200 raw lookups of the same window and
// field plus WM_GETTEXT in this program; and one breadth-first element
// search over a fake tree of 6,000 elements. Run by tools/bench-desktop.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/desktop/element.h"
#include "core/testing/fake_tree.h"
#include "tests/runner_process.h"

namespace {

using kolvane::e2e::RunnerProcess;
using kolvane::e2e::TempDir;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr int kReads = 200;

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

double element_search_ms() {
  using namespace kolvane;
  fake::FakeTree tree;
  int win = tree.add(0, fake::Node{fake::kWindow, "Big"});
  // 6,000 elements in 60 panes of 99 buttons each, the match at the very end.
  int added = 1;
  for (int p = 0; p < 60 && added < 6000; ++p) {
    int pane = tree.add(win, fake::Node{fake::kPane, ""});
    ++added;
    for (int b = 0; b < 99 && added < 6000; ++b, ++added) tree.add(pane, fake::Node{fake::kButton, "b"});
  }
  tree.nodes.back().name = "last";
  PathSeg seg{"Button", "last", "", "", 0};
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto t0 = Clock::now();
    auto found = find_matching(tree, fake::FakeTree::ref(win), seg);
    double ms = ms_since(t0);
    if (found.size() != 1) std::fprintf(stderr, "search found %zu\n", found.size());
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int wmain() {
  TempDir dir;
  std::string doc_name = "kolvane-bench-" + std::to_string(GetCurrentProcessId()) + ".txt";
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
  std::string path = dir.write("bench.brix", script.dump());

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
    return 1;
  }
  double steps_ms = std::chrono::duration<double, std::milli>(last - first).count();

  auto t0 = Clock::now();
  std::size_t chars = 0;
  for (int i = 0; i < kReads; ++i) {
    HWND h = raw_find(wtitle.c_str());
    HWND e = FindWindowExW(h, nullptr, L"Edit", nullptr);
    chars += raw_text(e).size();
  }
  double raw_ms = ms_since(t0);
  PostMessageW(note, WM_CLOSE, 0, 0);

  double search_ms = element_search_ms();
  std::printf("ui.read steps:      %d in %.1f ms (%.3f ms each)\n", kReads, steps_ms, steps_ms / kReads);
  std::printf("raw lookups+text:   %d in %.1f ms (%.3f ms each, %zu chars)\n", kReads, raw_ms,
              raw_ms / kReads, chars);
  std::printf("step / raw:         %.2fx (goal: at most 3x)\n", steps_ms / raw_ms);
  std::printf("6000-element search: %.2f ms (goal: under 5 ms)\n", search_ms);
  return 0;
}
