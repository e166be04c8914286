#include "core/desktop/window_find.h"

#include <gtest/gtest.h>

#include <map>

namespace kolvane {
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
  std::string window_title(WindowHandle h) override { return get(h) ? get(h)->title : ""; }
  std::string class_name(WindowHandle h) override { return get(h) ? get(h)->cls : ""; }
  std::uint32_t process_id(WindowHandle h) override { return get(h) ? get(h)->pid : 0; }
  std::string process_name(std::uint32_t pid) override {
    auto it = processes.find(pid);
    return it == processes.end() ? "" : it->second;
  }
  Rect window_rect(WindowHandle) override { return {}; }
  WindowHandle window_at_point(std::int32_t, std::int32_t) override { return 0; }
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
}  // namespace kolvane
