#include "core/desktop/window_find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <functional>

namespace kolvane {
namespace window_find_tests {
namespace {

struct FakeWindow {
  WindowHandle h;
  std::string title;
  std::string cls;
  std::uint32_t pid;
  bool visible = true;
  bool cloaked = false;
};

class FakeDesktop : public WindowSystem {
 public:
  std::vector<FakeWindow> windows;  // z-order
  std::map<std::uint32_t, std::string> processes;
  WindowHandle foreground = 0;
  WindowHandle overlay = 0;

  const FakeWindow* get(WindowHandle h) const {
    for (const auto& w : windows)
      if (w.h == h) return &w;
    return nullptr;
  }
  std::vector<WindowHandle> enum_windows() override {
    std::vector<WindowHandle> v;
    for (const auto& w : windows) v.push_back(w.h);
    return v;
  }
  bool is_visible(WindowHandle h) override { return get(h) && get(h)->visible; }
  bool is_cloaked(WindowHandle h) override { return get(h) && get(h)->cloaked; }
  WindowHandle overlay_window() override { return overlay; }
  WindowHandle foreground_window() override { return foreground; }
  std::string window_title(WindowHandle h) override {
    ++title_reads;
    return get(h) ? get(h)->title : "";
  }
  std::string class_name(WindowHandle h) override { return get(h) ? get(h)->cls : ""; }
  std::uint32_t process_id(WindowHandle h) override { return get(h) ? get(h)->pid : 0; }
  std::string process_name(std::uint32_t pid) override {
    auto it = processes.find(pid);
    return it == processes.end() ? "" : it->second;
  }
  Rect window_rect(WindowHandle) override { return {}; }
  WindowHandle window_at_point(std::int32_t, std::int32_t) override { return 0; }

  // The system's own search by a title, as FindWindowEx: the windows whose
  // title equals it in any ASCII letter case, after `loose` (windows a
  // looser comparison of the system would give as well); none while it
  // cannot narrow.
  bool narrows = false;
  std::vector<WindowHandle> loose;
  std::vector<std::string> asked;
  int title_reads = 0;
  bool each_titled(std::string_view title, const std::function<bool(WindowHandle)>& each) override {
    asked.emplace_back(title);
    if (!narrows) return false;
    std::vector<WindowHandle> v = loose;
    auto lower = [](std::string t) {
      std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
      return t;
    };
    for (const auto& w : windows)
      if (lower(w.title) == lower(std::string(title))) v.push_back(w.h);
    for (WindowHandle h : v)
      if (!each(h)) break;
    return true;
  }
};

FakeDesktop desktop() {
  FakeDesktop d;
  d.windows = {
      {1, "Overlay", "KolvaneOverlay", 10},
      {2, "", "Untitled", 20},
      {3, "Hidden - Notepad", "Notepad", 20, false},
      {4, "On another desktop - Notepad", "Notepad", 20, true, true},
      {5, "notes.txt - Notepad", "Notepad", 20},
      {6, "Notepad - Help", "HelpWnd", 30},
      {7, "X", "Single", 40},
      {8, "Report - Draft - Word", "OpusApp", 50},
      {9, "Protected", "Secure", 60},
  };
  d.processes = {{10, "kolvane-run.exe"}, {20, "NOTEPAD.EXE"}, {30, "hh.exe"},
                 {40, "single.exe"},      {50, "WINWORD.EXE"}};
  d.overlay = 1;
  d.foreground = 2;
  return d;
}

TEST(ListWindows, KeepsVisibleTitledUncloakedInZOrderWithoutTheOverlay) {
  FakeDesktop d = desktop();
  EXPECT_EQ(list_windows(d), (std::vector<WindowHandle>{5, 6, 7, 8, 9}));
}

struct FindCase {
  WinSel sel;
  WindowHandle found;
};

TEST(FindWindow, Table) {
  const FindCase cases[] = {
      {{"", "", ""}, 2},                        // foreground, untitled as it is
      {{"", "", "Untitled"}, 0},                // a class alone searches the list
      {{"", "", "notepad"}, 5},                 // not the hidden or cloaked ones
      {{"* - Notepad", "", ""}, 5},
      {{"Notepad - *", "", ""}, 6},
      {{"?", "", ""}, 7},
      {{"Overlay", "", ""}, 0},                 // never the overlay
      {{"", "notepad", ""}, 5},                 // ".exe" added, any letter case
      {{"", "  Notepad \t", ""}, 5},            // trimmed
      {{"", "note*", ""}, 5},                   // a star still gets ".exe"
      {{"", "*.exe", ""}, 5},                   // a dot: used as written
      {{"", "hh.exe", ""}, 6},
      {{"", "hh", ""}, 6},
      {{"", "   ", ""}, 0},                     // only ".exe" is left
      {{"", "winword.com", ""}, 0},
      {{"", "*", ""}, 5},                       // "*.exe" matches every program
      {{"", "Secure", ""}, 0},                  // a process that cannot be read
      {{"notes*", "hh", ""}, 0},                // every pattern must hold
      {{"notes*", "notepad", "Notepad"}, 5},
      {{"* - Word", "", ""}, 8},
  };
  for (const FindCase& c : cases) {
    FakeDesktop d = desktop();
    EXPECT_EQ(find_window(d, c.sel), c.found)
        << "title '" << c.sel.title << "' process '" << c.sel.process << "' class '"
        << c.sel.class_ << "'";
  }
}

TEST(FindWindow, EmptySelectorWithoutForegroundFindsNothing) {
  FakeDesktop d = desktop();
  d.foreground = 0;
  EXPECT_EQ(find_window(d, WinSel{}), 0u);
  d.foreground = 3;  // hidden, and still the answer
  EXPECT_EQ(find_window(d, WinSel{}), 3u);
}

// Many other windows above a few that bear one title, some of which the
// finder must pass over.
FakeDesktop crowded() {
  FakeDesktop d;
  for (WindowHandle h = 100; h < 300; ++h) d.windows.push_back({h, "Other " + std::to_string(h), "Other", 70});
  const std::vector<FakeWindow> titled = {
      {1, "Report", "KolvaneOverlay", 10},
      {2, "Report", "Draft", 50, false},
      {3, "Report", "Draft", 50, true, true},
      {4, "Report - Word", "OpusApp", 50},
      {5, "REPORT", "Notepad", 20},
      {6, "report", "OpusApp", 50},
      {7, "Rapport", "OpusApp", 50},
  };
  d.windows.insert(d.windows.end(), titled.begin(), titled.end());
  d.processes = {{10, "kolvane-run.exe"}, {20, "NOTEPAD.EXE"}, {50, "WINWORD.EXE"}, {70, "other.exe"}};
  d.overlay = 1;
  return d;
}

TEST(FindWindow, ATitleWithoutWildcardsIsLookedForAmongTheWindowsThatBearIt) {
  struct Case {
    WinSel sel;
    WindowHandle found;
  };
  const Case cases[] = {
      {{"Report", "", ""}, 5},          // not the overlay, the hidden or the cloaked one
      {{"report", "winword", ""}, 6},   // every pattern still holds
      {{"Report", "", "OpusApp"}, 6},
      {{"Report", "other", ""}, 0},
      {{"Rapport", "", ""}, 7},
      {{"Report - Word", "", ""}, 4},
      {{"Nowhere", "", ""}, 0},
  };
  for (const Case& c : cases) {
    FakeDesktop listed = crowded();
    FakeDesktop narrowed = crowded();
    narrowed.narrows = true;
    // a looser comparison's windows are only candidates: the rule decides
    narrowed.loose = {7, 4};
    const std::string what = "title '" + c.sel.title + "' process '" + c.sel.process + "' class '" + c.sel.class_ + "'";
    EXPECT_EQ(find_window(listed, c.sel), c.found) << what;
    EXPECT_EQ(find_window(narrowed, c.sel), c.found) << what;
    EXPECT_EQ(narrowed.asked, std::vector<std::string>{c.sel.title}) << what;
    // the 200 windows above were never read
    EXPECT_LT(narrowed.title_reads, 10) << what;
    EXPECT_GE(listed.title_reads, 200) << what;
  }
}

TEST(FindWindow, OnlyATitleWithoutWildcardsNarrows) {
  const std::pair<WinSel, WindowHandle> cases[] = {
      {{"Rep*", "", ""}, 4}, {{"Repor?", "", ""}, 5}, {{"", "winword", ""}, 4}, {{"", "", "OpusApp"}, 4}};
  for (const auto& [sel, found] : cases) {
    FakeDesktop d = crowded();
    d.narrows = true;
    EXPECT_EQ(find_window(d, sel), found) << sel.title;
    EXPECT_TRUE(d.asked.empty()) << sel.title;
  }
}

TEST(TitlePattern, KeepsTheApplicationPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"notes.txt - Notepad", "* - Notepad"},
      {"Report - Draft - Word", "* - Word"},
      {" - Leading", " - Leading"},
      {"No separator", "No separator"},
      {"", ""},
      {"a -b", "a -b"},
      {"What? * - App", "* - App"},
  };
  for (const auto& [title, pattern] : cases) EXPECT_EQ(title_pattern_for(title), pattern) << title;
}

TEST(WinselForWindow, TitlePatternAndProcessWithoutClass) {
  FakeDesktop d = desktop();
  WinSel s = winsel_for_window(d, 8);
  EXPECT_EQ(s.title, "* - Word");
  EXPECT_EQ(s.process, "WINWORD.EXE");
  EXPECT_EQ(s.class_, "");
  // What it builds finds the same window again.
  EXPECT_EQ(find_window(d, s), 8u);
}

TEST(ProcessPattern, CompletesOnlyWithoutADot) {
  EXPECT_EQ(process_pattern(" app "), "app.exe");
  EXPECT_EQ(process_pattern("app.bin"), "app.bin");
  EXPECT_EQ(process_pattern(""), ".exe");
}

}  // namespace
}  // namespace window_find_tests
}  // namespace kolvane
