// The runner's own windows end to end: the progress overlay during a run
// (its buttons, the abort hotkey, how long it stays at the end) and the run
// confirmation window.
#include <gtest/gtest.h>

#include "tests/runner_process.h"
#include "tests/test_input.h"

namespace kolvane::e2e {
namespace own_windows_tests {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

std::string script(const std::string& name, const Json& steps, const Json& settings = Json::object()) {
  Json s = {{"format", "kolvane"}, {"version", 1}, {"name", name}, {"settings", {{"stepDelay", 0}}},
            {"vars", Json::array()}, {"steps", steps}};
  for (auto& [k, v] : settings.items()) s["settings"][k] = v;
  return s.dump();
}

Json waits(int count, double seconds) {
  Json steps = Json::array();
  for (int i = 1; i <= count; ++i)
    steps.push_back({{"id", "w" + std::to_string(i)}, {"type", "wait"}, {"params", {{"seconds", seconds}}}});
  return steps;
}

// Reads lines until one of this kind; the line, or none at the end.
std::optional<Json> read_until(RunnerProcess& p, const std::string& kind,
                               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    auto line = p.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
    if (!line) return std::nullopt;
    Json v = Json::parse(*line, nullptr, false);
    if (v.is_object() && v.value("kind", "") == kind) return v;
  }
  return std::nullopt;
}

RECT work_area() {
  RECT r{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

HWND overlay(const RunnerProcess& p) { return wait_for_window(p.pid(), L"KolvaneOverlay", L"Kolvane"); }

TEST(Overlay, ShownBottomRightAndDrivenByItsButtons) {
  TempDir dir;
  std::string path = dir.write("long.brix", script("Long one", waits(60, 0.25)));
  RunnerProcess p({"--events", path});
  ASSERT_TRUE(read_until(p, "step"));
  HWND panel = overlay(p);
  ASSERT_TRUE(panel);
  RECT r{};
  GetWindowRect(panel, &r);
  RECT work = work_area();
  EXPECT_EQ(r.right - r.left, 340);
  EXPECT_EQ(r.bottom - r.top, 136);
  EXPECT_EQ(r.right, work.right - 20);
  EXPECT_EQ(r.bottom, work.bottom - 20);
  LONG_PTR ex = GetWindowLongPtrW(panel, GWL_EXSTYLE);
  const LONG_PTR wanted = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  EXPECT_EQ(ex & wanted, wanted);

  // Pause (14-106, 104-132), then Resume in its place, then Stop (114-186).
  post_click(panel, 60, 118);
  ASSERT_TRUE(read_until(p, "paused"));
  post_click(panel, 60, 118);
  ASSERT_TRUE(read_until(p, "resumed"));
  ASSERT_TRUE(read_until(p, "step"));
  post_click(panel, 150, 118);
  std::optional<Json> outcome = read_until(p, "outcome");
  ASSERT_TRUE(outcome);
  EXPECT_EQ((*outcome)["ok"], false);
  EXPECT_EQ((*outcome)["stopped"], true);
  EXPECT_EQ(p.wait(), 3);
}

TEST(Overlay, AbortHotkeyStopsTheRun) {
  TempDir dir;
  std::string path = dir.write("wait.brix", script("", waits(1, 60)));
  RunnerProcess p({"--events", path});
  ASSERT_TRUE(read_until(p, "step"));
  ASSERT_TRUE(overlay(p));
  press_key(VK_PAUSE);
  std::optional<Json> end = read_until(p, "end");
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["stopped"], true);
  EXPECT_EQ(p.wait(), 3);
}

TEST(Overlay, StaysAfterTheOutcomeForAWhile) {
  TempDir dir;
  struct Case {
    const char* name;
    Json steps;
    int code;
    std::chrono::milliseconds at_least;
  } cases[] = {
      {"done", waits(1, 0), 0, std::chrono::milliseconds(500)},
      {"failed", Json::array({{{"id", "s1"}, {"type", "set"}, {"params", {{"var", ""}}}}}), 1,
       std::chrono::milliseconds(1700)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(std::string(c.name) + ".brix", script(c.name, c.steps));
    RunnerProcess p({"--events", path});
    ASSERT_TRUE(read_until(p, "outcome"));
    // Counted from when this reader saw the line, which a busy machine delays: the bounds
    // sit well below the runner's own waits (1 s done, 2.5 s failed), the failed one above
    // the done one's.
    auto outcome_at = Clock::now();
    EXPECT_TRUE(window_of(p.pid(), L"KolvaneOverlay", L"Kolvane"));
    EXPECT_EQ(p.wait(std::chrono::seconds(30)), c.code);
    auto stayed = Clock::now() - outcome_at;
    EXPECT_GE(stayed, c.at_least);
    EXPECT_LT(stayed, std::chrono::seconds(15));
  }
}

TEST(Overlay, UnattendedFailureEndsByItself) {
  // With "--log" nobody is there to press Close, and no message box shows.
  TempDir dir;
  std::string path = dir.write("f.brix", script("Unattended", Json::array({{{"id", "s1"}, {"type", "set"},
                                                                           {"params", {{"var", ""}}}}})));
  std::string log = dir.str() + "\\f.log";
  RunnerProcess p({path, "--log", log});
  EXPECT_TRUE(overlay(p));
  EXPECT_EQ(p.wait(std::chrono::seconds(30)), 1);
  EXPECT_FALSE(window_of(p.pid(), L"#32770", L"Unattended"));
  EXPECT_NE(read_file(log).find("FAILED s1: no variable name"), std::string::npos);
}

TEST(Overlay, FailureRunByHandWaitsForClose) {
  TempDir dir;
  std::string path = dir.write("f.brix", script("By hand", Json::array({{{"id", "s1"}, {"type", "set"},
                                                                        {"params", {{"var", ""}}}}})));
  RunnerProcess p({path});
  HWND panel = overlay(p);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(wait_until([&] {
    RECT r{};
    return GetWindowRect(panel, &r) && r.bottom - r.top == 176;
  }));
  EXPECT_EQ(p.wait(std::chrono::milliseconds(3500)), -1);
  EXPECT_FALSE(window_of(p.pid(), L"#32770", L"By hand"));
  // Close (14-94, 136-164) on the grown panel.
  post_click(panel, 54, 150);
  EXPECT_EQ(p.wait(), 1);
}

TEST(Overlay, ScriptWithoutOverlayShowsNone) {
  TempDir dir;
  std::string path = dir.write("quiet.brix", script("", waits(1, 1.5), {{"showOverlay", false}}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--events", path}, std::vector<std::string>{"--events", "--no-overlay", dir.write(
                                                                                  "q2.brix", script("", waits(1, 1.5)))}}) {
    RunnerProcess p(args);
    ASSERT_TRUE(read_until(p, "step"));
    EXPECT_FALSE(window_of(p.pid(), L"KolvaneOverlay", L"Kolvane"));
    EXPECT_EQ(p.wait(), 0);
  }
}

// The confirmation window's client area and its "Don't ask again" row.
struct Confirm {
  HWND hwnd = nullptr;
  RECT client{};
};

Confirm confirm_window(DWORD pid) {
  Confirm c;
  c.hwnd = wait_for_window(pid, L"KolvaneConfirm", L"Kolvane");
  // Shown and sized to its content in one step; read it once it is.
  if (c.hwnd) wait_until([&] { return GetClientRect(c.hwnd, &c.client) && c.client.right == 440 && c.client.bottom > 100; });
  return c;
}

void press(HWND hwnd, WPARAM vk) { PostMessageW(hwnd, WM_KEYDOWN, vk, 0); }

class ConfirmWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    local_ = dir_.str() + "\\local";
    SetEnvironmentVariableW(L"LOCALAPPDATA", wide(local_).c_str());
    Json write = Json::array({{{"id", "s1"}, {"type", "file.write"},
                               {"params", {{"path", "ran.txt"}, {"text", "yes"}}}}});
    asks_ = dir_.write("asks.brix", script("asks", write, {{"askBeforeRun", true}, {"showOverlay", false}}));
    downloaded_ = dir_.write("dl.brix", script("dl", write, {{"showOverlay", false}}));
    mark_ = dir_.write("dl.brix:Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
  }
  void TearDown() override { SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr); }

  bool logged() const { return std::filesystem::exists(std::filesystem::path(wide(local_)) / L"Kolvane" / L"logs"); }
  bool ran() const { return std::filesystem::exists(dir_.path() / L"ran.txt"); }
  bool marked() const { return std::filesystem::exists(std::filesystem::path(wide(mark_))); }

  TempDir dir_;
  std::string local_, asks_, downloaded_, mark_;
};

TEST_F(ConfirmWindow, EscCancelsWithoutALog) {
  for (const std::string& path : {asks_, downloaded_}) {
    SCOPED_TRACE(path);
    RunnerProcess p({"--lang", "en", path});
    Confirm c = confirm_window(p.pid());
    ASSERT_TRUE(c.hwnd);
    EXPECT_EQ(c.client.right, 440);
    EXPECT_GE(c.client.bottom, 138);
    press(c.hwnd, VK_ESCAPE);
    EXPECT_EQ(p.wait(), 3);
    EXPECT_FALSE(logged());
    EXPECT_FALSE(ran());
  }
  EXPECT_TRUE(marked());
}

// The mark is found through other spellings of the file (Windows drops a
// name's trailing dots and blanks) and of the stream (blanks around "=",
// UTF-16 with its byte-order mark and without, a referrer in the ANSI code
// page, lines that end in CR alone).
TEST_F(ConfirmWindow, DownloadMarkInAnySpelling) {
  std::string spaced = dir_.write("spaced.brix", read_file(downloaded_));
  dir_.write("spaced.brix:Zone.Identifier", "[ZoneTransfer]\r\nZoneId = 3\r\n");
  std::string wide_mark = dir_.write("wide.brix", read_file(downloaded_));
  dir_.write("wide.brix:Zone.Identifier", std::string("\xFF\xFEZ\0o\0n\0e\0I\0d\0=\0" "3\0\r\0\n\0", 22));
  std::string bare_wide = dir_.write("bare-wide.brix", read_file(downloaded_));
  dir_.write("bare-wide.brix:Zone.Identifier",
             std::string("Z\0o\0n\0e\0I\0d\0=\0003\0\r\0\n\0", 20));
  std::string cr_mark = dir_.write("cr.brix", read_file(downloaded_));
  dir_.write("cr.brix:Zone.Identifier", "[ZoneTransfer]\rZoneId=3\rReferrerUrl=x\r");
  std::string ansi_mark = dir_.write("ansi.brix", read_file(downloaded_));
  dir_.write("ansi.brix:Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=C:\\D\\archiv\xE9.zip\r\n");
  for (const std::string& path : {downloaded_ + ".", downloaded_ + " ", downloaded_ + ". .", spaced,
                                  wide_mark, bare_wide, cr_mark, ansi_mark}) {
    SCOPED_TRACE(path);
    RunnerProcess p({path});
    Confirm c = confirm_window(p.pid());
    ASSERT_TRUE(c.hwnd);
    press(c.hwnd, VK_ESCAPE);
    EXPECT_EQ(p.wait(), 3);
    EXPECT_FALSE(ran());
  }
}

TEST_F(ConfirmWindow, EnterRunsAndAsksAgainNextTime) {
  for (int round = 0; round < 2; ++round) {
    RunnerProcess p({asks_});
    Confirm c = confirm_window(p.pid());
    ASSERT_TRUE(c.hwnd) << round;
    press(c.hwnd, VK_RETURN);
    EXPECT_EQ(p.wait(), 0);
    EXPECT_TRUE(ran());
    EXPECT_TRUE(logged());
  }
}

TEST_F(ConfirmWindow, DontAskAgainRemovesTheDownloadMark) {
  RunnerProcess p({downloaded_});
  Confirm c = confirm_window(p.pid());
  ASSERT_TRUE(c.hwnd);
  // The box's row sits 92 DIP above the bottom of the client area.
  post_click(c.hwnd, 28, c.client.bottom - 92 + 11);
  press(c.hwnd, VK_RETURN);
  EXPECT_EQ(p.wait(), 0);
  EXPECT_TRUE(ran());
  EXPECT_FALSE(marked());
  // Not asked again: it runs at once.
  std::filesystem::remove(dir_.path() / L"ran.txt");
  Finished again = run_to_end({downloaded_});
  EXPECT_EQ(again.code, 0);
  EXPECT_TRUE(ran());
}

TEST_F(ConfirmWindow, EditWithoutAnEditorSaysSo) {
  // A runner alone in its folder (the local folder has no editor either).
  std::string runner = dir_.write("kolvane-run.exe", read_file(narrow(runner_exe().wstring())));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = quote_arg(wide(runner)) + L" --lang en " + quote_arg(wide(asks_));
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    FAIL() << start_failure(cmd);
  Confirm c = confirm_window(pi.dwProcessId);
  EXPECT_TRUE(c.hwnd);
  // Edit spans 220-316 in the button row, 56 DIP above the bottom.
  if (c.hwnd) post_click(c.hwnd, 268, c.client.bottom - 38);
  EXPECT_EQ(narrow(answer_message_box(pi.dwProcessId)), "Install Kolvane to edit this script.");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  if (code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(ran());
  EXPECT_FALSE(logged());
}

TEST_F(ConfirmWindow, NotShownForTheEditorOrWithYes) {
  EXPECT_EQ(run_to_end({"--yes", asks_}).code, 0);
  EXPECT_EQ(run_to_end({"--events", downloaded_}).code, 0);
  
  EXPECT_TRUE(marked());
}

}  // namespace
}  // namespace own_windows_tests
}  // namespace kolvane::e2e
