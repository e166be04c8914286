// Picking, flashing and recording end to end: the real runner against
// Wine's notepad, driven by the test's own synthesised input.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <vector>

#include "core/win/capture.h"
#include "tests/runner_process.h"
#include "tests/test_input.h"

namespace kolvane::e2e {
namespace pick_tests {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// A program a test started, ended when the test is done with it.
struct StartedProgram {
  PROCESS_INFORMATION info{};
  StartedProgram() = default;
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  ~StartedProgram() {
    if (!info.hProcess) return;
    TerminateProcess(info.hProcess, 0);
    WaitForSingleObject(info.hProcess, 5000);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
};

// A notepad of the test's own, ended at the end.
class Notepad {
 public:
  Notepad() {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring cmd = L"notepad.exe";
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &program_.info)) {
      ADD_FAILURE() << start_failure(cmd);
      return;
    }
    wait_until([&] {
      EnumWindows(
          [](HWND h, LPARAM self) -> BOOL {
            auto* me = reinterpret_cast<Notepad*>(self);
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            wchar_t cls[64] = {};
            GetClassNameW(h, cls, 64);
            if (pid == me->program_.info.dwProcessId && IsWindowVisible(h) && std::wstring(cls) == L"Notepad") {
              me->window_ = h;
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(this));
      return window_ != nullptr;
    });
    if (window_) {
      edit_ = FindWindowExW(window_, nullptr, L"Edit", nullptr);
      SetForegroundWindow(window_);
    }
  }
  HWND window() const { return window_; }
  HWND edit() const { return edit_; }
  // The middle of the edit field on the screen.
  POINT edit_point() const {
    RECT r{};
    GetWindowRect(edit_, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  std::string text() const {
    wchar_t buf[1024] = {};
    SendMessageW(edit_, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
    return narrow(buf);
  }

 private:
  StartedProgram program_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
};

// Waits until the runner's hooks are in place: the highlight frame exists
// (it is made just before them), and a moment more.
void wait_for_picker(const RunnerProcess& p) {
  // a loaded machine takes a while to show it, and a click before it would go to the program
  wait_until([&] { return window_of(p.pid(), L"KolvaneHighlight", nullptr, false) != nullptr; },
             std::chrono::seconds(60));
  Sleep(400);
}

Json only_line(RunnerProcess& p) {
  std::optional<std::string> line = p.read_line(std::chrono::seconds(30));
  if (!line) return nullptr;
  return Json::parse(*line, nullptr, false);
}

TEST(Pick, EscAnswersNull) {
  // Element picking comes before window picking, and that before recording.
  struct Case {
    std::vector<std::string> args;
    const char* answer;
  } cases[] = {
      {{"--pick-window", "--record"}, R"({"window":null})"},
      {{"--pick-window", "--pick"}, R"({"target":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    RunnerProcess p(c.args);
    wait_for_picker(p);
    // On a busy machine the hooks may come well after the frame, and an Esc
    // before them is lost: it goes again until the runner answers.
    std::optional<std::string> line;
    for (auto until = Clock::now() + std::chrono::seconds(60); !line && Clock::now() < until;) {
      press_key(VK_ESCAPE);
      line = p.read_line(std::chrono::seconds(2));
    }
    EXPECT_EQ(line ? Json::parse(*line, nullptr, false) : Json(nullptr), Json::parse(c.answer));
    EXPECT_EQ(p.wait(), 0);
  }
}

TEST(PickWindow, ClickOnNotepadAnswersItsSelector) {
  Notepad notepad;
  ASSERT_TRUE(notepad.window());
  RunnerProcess p({"--pick-window"});
  wait_for_picker(p);
  POINT at = notepad.edit_point();
  move_to(at.x, at.y);
  Sleep(200);
  left_click(at.x, at.y);
  Json answer = only_line(p);
  ASSERT_TRUE(answer.is_object()) << answer;
  ASSERT_TRUE(answer.contains("window")) << answer;
  // The title keeps the application part and lets the document vary.
  wchar_t title[256] = {};
  GetWindowTextW(notepad.window(), title, 256);
  std::string t = narrow(title);
  std::size_t dash = t.rfind(" - ");
  std::string pattern = dash != std::string::npos && dash > 0 ? "*" + t.substr(dash) : t;
  EXPECT_EQ(answer["window"], (Json{{"title", pattern}, {"process", "notepad.exe"}}));
  EXPECT_EQ(answer.size(), 1u);
  EXPECT_EQ(p.wait(), 0);
}

// A picker's answer to a Ctrl+click at a screen point.
Json pick_with_ctrl_click(POINT at) {
  RunnerProcess p({"--pick"});
  wait_for_picker(p);
  move_to(at.x, at.y);
  Sleep(200);
  key_down(VK_CONTROL);
  Sleep(100);
  left_click(at.x, at.y);
  Sleep(100);
  key_up(VK_CONTROL);
  Json answer = only_line(p);
  EXPECT_EQ(p.wait(), 0);
  return answer;
}

// Ctrl+click on the edit field: its target, with the click point.
Json pick_notepad_edit(const Notepad& notepad) { return pick_with_ctrl_click(notepad.edit_point()); }

TEST(PickElement, CtrlClickOnNotepadsEditAnswersItsTarget) {
  Notepad notepad;
  ASSERT_TRUE(notepad.edit());
  Json answer = pick_notepad_edit(notepad);
  ASSERT_TRUE(answer.is_object() && answer.contains("target")) << answer;
  const Json& t = answer["target"];
  EXPECT_EQ(t["window"]["process"], "notepad.exe");
  ASSERT_TRUE(t["path"].is_array() && !t["path"].empty()) << t;
  EXPECT_EQ(t["path"].back()["cls"], "Edit") << t;
  ASSERT_TRUE(t.contains("point")) << t;
  // The taken click never reached notepad: nothing typed, focus unchanged
  // is not observable, but no text appeared.
  EXPECT_EQ(notepad.text(), "");
}

TEST(Flash, FoundAfterTheBlinkAndMissingAfterTheSearch) {
  Notepad notepad;
  ASSERT_TRUE(notepad.edit());
  Json picked = pick_notepad_edit(notepad);
  ASSERT_TRUE(picked.contains("target")) << picked;
  TempDir dir;
  std::string found_file = dir.write("edit.json", picked["target"].dump());
  std::string missing_file = dir.write("missing.json", R"({"window":{"title":"No such window 7f3a"}})");

  auto start = Clock::now();
  Finished found = run_to_end({"--flash", found_file});
  auto took = Clock::now() - start;
  EXPECT_EQ(found.code, 0);
  EXPECT_EQ(found.lines, (std::vector<std::string>{R"({"found":true})"}));
  EXPECT_GE(took, std::chrono::milliseconds(1500));

  start = Clock::now();
  Finished missing = run_to_end({"--flash", missing_file});
  took = Clock::now() - start;
  EXPECT_EQ(missing.code, 0);
  EXPECT_EQ(missing.lines, (std::vector<std::string>{R"({"found":false})"}));
  EXPECT_GE(took, std::chrono::seconds(3));

  Finished broken = run_to_end({"--flash", dir.write("bad.json", "{\"window\":")});
  EXPECT_EQ(broken.code, 1);
  ASSERT_EQ(broken.lines.size(), 1u);
  EXPECT_TRUE(Json::parse(broken.lines[0])["error"].is_string());
}

// Clicks into notepad's edit field until the recording answers with the
// click's step: the runner shows nothing when its hooks are in place, so a
// click made before them is simply not seen and is made again. The step of
// a seen click comes about one double-click time after it.
std::optional<Json> record_first_click(RunnerProcess& p, const Notepad& notepad) {
  POINT at = notepad.edit_point();
  // The recorder's hooks go in a moment after the overlay shows; a click
  // before them costs a whole wait for its step.
  Sleep(300);
  for (int attempt = 0; attempt < 6; ++attempt) {
    move_to(at.x, at.y);
    left_click(at.x, at.y);
    if (std::optional<std::string> line = p.read_line(std::chrono::seconds(10)))
      return Json::parse(*line, nullptr, false);
  }
  return std::nullopt;
}

TEST(Record, ClickTypeAndEnterGiveThreeStepsThenTheCount) {
  Notepad notepad;
  ASSERT_TRUE(notepad.edit());
  RunnerProcess p({"--record", "--lang", "en"});
  ASSERT_TRUE(wait_for_window(p.pid(), L"KolvaneOverlay", nullptr));
  std::optional<Json> click = record_first_click(p, notepad);
  ASSERT_TRUE(click) << "no click was recorded";
  type_plain("abc");
  press_key(VK_RETURN);
  std::vector<Json> lines{*click};
  for (int i = 0; i < 2; ++i) {
    std::optional<std::string> line = p.read_line(std::chrono::seconds(30));
    ASSERT_TRUE(line) << "step " << i + 2 << " did not come";
    lines.push_back(Json::parse(*line, nullptr, false));
  }
  // The recorder only watches: the keys reached notepad.
  EXPECT_TRUE(wait_until([&] { return notepad.text().rfind("abc", 0) == 0; })) << notepad.text();
  p.write_line("stop");
  std::vector<std::string> rest = p.read_rest(std::chrono::seconds(30));
  EXPECT_EQ(p.wait(std::chrono::seconds(30)), 0);

  for (const Json& line : lines) {
    ASSERT_TRUE(line.is_object()) << line;
    EXPECT_EQ(line["kind"], "recordStep") << line;
    EXPECT_EQ(line.size(), 2u) << line;
  }
  const Json& clicked = lines[0]["step"];
  EXPECT_EQ(clicked["type"], "ui.click") << clicked;
  EXPECT_EQ(clicked["id"], "");
  EXPECT_EQ(clicked["params"]["button"], "left");
  EXPECT_EQ(clicked["params"]["target"]["window"]["process"], "notepad.exe") << clicked;
  ASSERT_TRUE(clicked["params"]["target"]["path"].is_array() && !clicked["params"]["target"]["path"].empty())
      << clicked;
  EXPECT_EQ(clicked["params"]["target"]["path"].back()["cls"], "Edit") << clicked;
  EXPECT_EQ(lines[1]["step"], Json::parse(R"({"id":"","type":"ui.type","enabled":true,"params":{"text":"abc"}})"));
  EXPECT_EQ(lines[2]["step"], Json::parse(R"({"id":"","type":"ui.keys","enabled":true,"params":{"keys":"Enter"}})"));
  EXPECT_EQ(rest, (std::vector<std::string>{R"({"kind":"recordEnd","count":3})"}));
}

// What another runner sends (marked with the input marker) is not recorded,
// while the user's keys typed after it still are, in order.
TEST(Record, TheRunnersOwnInputIsNotRecorded) {
  Notepad notepad;
  ASSERT_TRUE(notepad.edit());
  RunnerProcess p({"--record", "--lang", "en"});
  ASSERT_TRUE(wait_for_window(p.pid(), L"KolvaneOverlay", nullptr));
  std::optional<Json> click = record_first_click(p, notepad);
  ASSERT_TRUE(click && click->is_object()) << "no click was recorded";
  const Json target = (*click)["step"]["params"]["target"];

  // The recorded click played back, then text and a key, by a runner.
  Json steps = Json::array({
      {{"id", "s1"}, {"type", "ui.click"}, {"params", {{"target", target}}}},
      {{"id", "s2"}, {"type", "ui.type"}, {"params", {{"target", target}, {"text", "zz"}}}},
      {{"id", "s3"}, {"type", "ui.keys"}, {"params", {{"keys", "Enter"}}}},
  });
  Json script = {{"format", "kolvane"}, {"version", 1}, {"name", "replay"}, {"settings", {{"stepDelay", 0}}},
                 {"vars", Json::array()}, {"steps", steps}};
  TempDir dir;
  Finished replay = run_to_end({"--events", "--no-overlay", dir.write("replay.brix", script.dump())});
  ASSERT_EQ(replay.code, 0) << ::testing::PrintToString(replay.lines);
  ASSERT_TRUE(wait_until([&] { return notepad.text().find("zz") != std::string::npos; })) << notepad.text();

  // The user's own keys come after the runner's in the hooks' order: had
  // the runner's been recorded, they would show before these.
  type_plain("q");
  press_key(VK_RETURN);
  std::vector<Json> lines;
  for (int i = 0; i < 2; ++i) {
    std::optional<std::string> line = p.read_line(std::chrono::seconds(30));
    ASSERT_TRUE(line) << "step " << i + 2 << " did not come";
    lines.push_back(Json::parse(*line, nullptr, false));
  }
  p.write_line("stop");
  std::vector<std::string> rest = p.read_rest(std::chrono::seconds(30));
  EXPECT_EQ(p.wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(lines[0]["step"], Json::parse(R"({"id":"","type":"ui.type","enabled":true,"params":{"text":"q"}})"));
  EXPECT_EQ(lines[1]["step"], Json::parse(R"({"id":"","type":"ui.keys","enabled":true,"params":{"keys":"Enter"}})"));
  EXPECT_EQ(rest, (std::vector<std::string>{R"({"kind":"recordEnd","count":3})"}));
}

// A real click on the recording overlay's Pause button, which becomes
// Resume in its place (the button's middle is 60, 118 in the panel). It is
// done once the button shows its other state: the overlay takes the click
// in its own time, and on a busy machine the next input could otherwise
// still meet the old state.
void click_overlay_pause(const RunnerProcess& p) {
  HWND panel = wait_for_window(p.pid(), L"KolvaneOverlay", nullptr);
  RECT r{};
  GetWindowRect(panel, &r);
  const int x = r.left + 60, y = r.top + 118;
  const Rect button{x - 24, y - 10, x + 24, y + 10};
  auto pixels = [&] {
    Result<Capture> shown = capture_screen(button);
    return shown ? shown.value().rgba : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = pixels();
  ASSERT_FALSE(before.empty()) << "the overlay's button could not be read from the screen";
  left_click(x, y);
  EXPECT_TRUE(wait_until([&] {
    std::vector<std::uint8_t> now = pixels();
    return !now.empty() && now != before;
  })) << "the overlay's button did not change after the click";
}

// Recordings that were paused and resumed end with all their steps and their
// count, whether the user ends them with the stop line or with the stop
// hotkey, which is itself never recorded.
TEST(Record, PausedAndResumedRecordingsEndWithTheirCount) {
  Notepad notepad;
  ASSERT_TRUE(notepad.edit());
  POINT at = notepad.edit_point();
  for (int round = 0; round < 10; ++round) {
    const bool by_hotkey = round % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (by_hotkey ? " (hotkey)" : " (stop line)"));
    RunnerProcess p({"--record", "--lang", "en"});
    ASSERT_TRUE(wait_for_window(p.pid(), L"KolvaneOverlay", nullptr));
    std::optional<Json> first = record_first_click(p, notepad);
    ASSERT_TRUE(first) << "no click was recorded";

    // While paused: a click, a letter and Enter, whose steps are dropped.
    click_overlay_pause(p);
    left_click(at.x, at.y);
    type_plain("x");
    press_key(VK_RETURN);
    Sleep(300);
    click_overlay_pause(p);

    left_click(at.x, at.y);
    std::optional<std::string> clicked = p.read_line(std::chrono::seconds(10));
    ASSERT_TRUE(clicked) << "the click after Resume did not come";
    type_plain("ab");
    if (by_hotkey) {
      press_key(VK_PAUSE);
    } else {
      p.write_line("stop");
    }
    std::vector<std::string> rest = p.read_rest(std::chrono::seconds(30));
    EXPECT_EQ(p.wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(Json::parse(*clicked, nullptr, false)["step"]["type"], "ui.click") << *clicked;
    EXPECT_EQ(rest, (std::vector<std::string>{
                        R"({"kind":"recordStep","step":{"id":"","type":"ui.type","enabled":true,"params":{"text":"ab"}}})",
                        R"({"kind":"recordEnd","count":3})"}));
    if (HasFailure()) break;
  }
}

// Text typed just before a pause is kept: it becomes its step as the pause
// begins, though the click that would have ended it comes while paused and
// is not recorded.
TEST(Record, TextTypedBeforeAPauseIsKept) {
  Notepad notepad;
  ASSERT_TRUE(notepad.edit());
  POINT at = notepad.edit_point();
  RunnerProcess p({"--record", "--lang", "en"});
  ASSERT_TRUE(wait_for_window(p.pid(), L"KolvaneOverlay", nullptr));
  ASSERT_TRUE(record_first_click(p, notepad)) << "no click was recorded";
  type_plain("ab");
  click_overlay_pause(p);
  left_click(at.x, at.y);
  Sleep(300);
  click_overlay_pause(p);
  left_click(at.x, at.y);
  std::vector<std::string> lines;
  for (int i = 0; i < 2; ++i)
    if (std::optional<std::string> line = p.read_line(std::chrono::seconds(10))) lines.push_back(*line);
  p.write_line("stop");
  for (const std::string& l : p.read_rest(std::chrono::seconds(30))) lines.push_back(l);
  EXPECT_EQ(p.wait(std::chrono::seconds(30)), 0);
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], R"({"kind":"recordStep","step":{"id":"","type":"ui.type","enabled":true,"params":{"text":"ab"}}})");
  EXPECT_EQ(Json::parse(lines[1], nullptr, false)["step"]["type"], "ui.click") << lines[1];
  EXPECT_EQ(lines[2], R"({"kind":"recordEnd","count":3})");
}

// The project's program of standard controls, logging what reaches it;
// ended at the end.
class ControlsApp {
 public:
  explicit ControlsApp(const std::string& title, const std::string& extra = "")
      : title_(title), log_(dir_.str() + "\\controls.log") {
    std::wstring cmd = quote_arg((exe_folder() / L"kolvane-test-controls.exe").wstring()) + L" " +
                       quote_arg(wide(log_)) + L" " + quote_arg(wide(title));
    if (!extra.empty()) cmd += L" 0 " + quote_arg(wide(extra));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &program_.info)) {
      ADD_FAILURE() << start_failure(cmd);
      return;
    }
    wait_until([&] { return (window_ = FindWindowW(nullptr, wide(title).c_str())) != nullptr; });
    if (window_) SetForegroundWindow(window_);
  }
  HWND window() const { return window_; }
  DWORD pid() const { return program_.info.dwProcessId; }
  std::string log() const { return read_file(log_); }
  // A point of the window's client area on the screen.
  POINT at(int x, int y) const {
    POINT p{x, y};
    ClientToScreen(window_, &p);
    return p;
  }

 private:
  TempDir dir_;
  std::string title_, log_;
  StartedProgram program_;
  HWND window_ = nullptr;
};

// The picking click is taken whole: neither its press nor its release
// reaches the window under it, while an ordinary click afterwards does.
TEST(PickWindow, ThePickingClickNeverReachesTheWindow) {
  std::string title = "Kolvane Pick " + std::to_string(GetCurrentProcessId());
  ControlsApp app(title);
  ASSERT_TRUE(app.window());
  // An empty spot of the frame's client area.
  POINT spot = app.at(300, 250);

  RunnerProcess p({"--pick-window"});
  wait_for_picker(p);
  move_to(spot.x, spot.y);
  Sleep(200);
  left_click(spot.x, spot.y);
  Json answer = only_line(p);
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(answer["window"]["title"], title) << answer;
  Sleep(500);
  std::string picked = app.log();

  left_click(spot.x, spot.y);
  bool reached = wait_until([&] { return app.log().find("frame up\n") != std::string::npos; });

  EXPECT_EQ(picked.find("frame down"), std::string::npos) << picked;
  EXPECT_EQ(picked.find("frame up"), std::string::npos) << picked;
  EXPECT_TRUE(reached) << "an ordinary click did not reach the window either";
}

// A button drawn as "&Save" is the button Save to the user, and so in the
// picked target; the Ctrl+click that picked it did not press it.
TEST(PickElement, AButtonIsNamedAsItShows) {
  ControlsApp app("Kolvane Named " + std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(app.window());
  Json answer = pick_with_ctrl_click(app.at(70, 174));  // the middle of the Save button
  ASSERT_TRUE(answer.contains("target") && answer["target"]["path"].is_array()) << answer;
  const Json& last = answer["target"]["path"].back();
  EXPECT_EQ(last["type"], "Button") << answer;
  EXPECT_EQ(last["name"], "Save") << answer;
  Sleep(300);
  EXPECT_EQ(app.log().find("save"), std::string::npos) << app.log();
}

// The recording's steps, once it is stopped; a click that came before the
// hooks were in place is made again until its step comes.
struct Recording {
  RunnerProcess runner{{"--record", "--lang", "en"}};
  std::vector<Json> steps;
  bool ready = false;

  // A first click at a spot where it changes nothing, made until its step
  // comes: the hooks are in place after it.
  explicit Recording(POINT harmless) {
    if (!wait_for_window(runner.pid(), L"KolvaneOverlay", nullptr)) return;
    Sleep(300);
    for (int attempt = 0; attempt < 6 && !ready; ++attempt) {
      left_click(harmless.x, harmless.y);
      if (std::optional<std::string> line = runner.read_line(std::chrono::seconds(10))) {
        steps.push_back(Json::parse(*line, nullptr, false)["step"]);
        ready = true;
      }
    }
  }
  // A click of the user's, and its step.
  bool click(POINT at) {
    left_click(at.x, at.y);
    std::optional<std::string> line = runner.read_line(std::chrono::seconds(15));
    if (!line) return false;
    steps.push_back(Json::parse(*line, nullptr, false)["step"]);
    return true;
  }
  void stop() {
    runner.write_line("stop");
    runner.read_rest(std::chrono::seconds(30));
    runner.wait(std::chrono::seconds(30));
  }
};

// The recorded steps run as a script; answers whether every step was done.
bool replay(const std::vector<Json>& recorded, std::string* lines) {
  TempDir dir;
  Json steps = Json::array();
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    Json st = recorded[i];
    st["id"] = "r" + std::to_string(i + 1);
    steps.push_back(st);
  }
  Json script = {{"format", "kolvane"}, {"version", 1}, {"name", "replay"},
                 {"settings", {{"stepDelay", 0}, {"timeout", 10}, {"showOverlay", false}}},
                 {"vars", Json::array()}, {"steps", steps}};
  RunnerProcess p({"--events", "--lang", "en", dir.write("replay.brix", script.dump())});
  std::vector<std::string> rest = p.read_rest(std::chrono::seconds(90));
  for (const std::string& l : rest) *lines += l + "\n";
  return p.wait(std::chrono::seconds(30)) == 0;
}

// The visible dialog box of a program, other than `besides`.
HWND dialog_of(DWORD pid, HWND besides = nullptr) {
  for (HWND h = nullptr; (h = FindWindowExW(nullptr, h, L"#32770", nullptr));) {
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    if (owner == pid && h != besides && IsWindowVisible(h)) return h;
  }
  return nullptr;
}

std::string title_of(HWND h) {
  wchar_t buf[256] = {};
  GetWindowTextW(h, buf, 256);
  return narrow(buf);
}

// Notepad's File menu, then its "Save as..." item: the item's click lands
// in the menu's pop-up, which has nothing a later run could find it by, so
// it is recorded against notepad's window at that point; the replay opens
// the menu with the first click and the Save As dialog with the second.
TEST(Record, AMenuChoiceIsRecordedAgainstItsWindowAndReplays) {
  Notepad notepad;
  ASSERT_TRUE(notepad.edit());
  DWORD pid = 0;
  GetWindowThreadProcessId(notepad.window(), &pid);
  // The menu bar lies right above the client area; "File" is its first item.
  RECT client{};
  GetClientRect(notepad.window(), &client);
  POINT file{12, -GetSystemMetrics(SM_CYMENU) / 2};
  ClientToScreen(notepad.window(), &file);

  Recording rec(notepad.edit_point());
  ASSERT_TRUE(rec.ready) << "the recording took no click";
  ASSERT_TRUE(rec.click(file)) << "the click on File was not recorded";
  HWND menu = wait_for_window(pid, L"#32768", nullptr);
  ASSERT_TRUE(menu) << "the File menu did not open";
  RECT mr{};
  GetWindowRect(menu, &mr);
  // New, Open..., Save, Save as...: the fourth row, each the height of a
  // menu row, below the pop-up's border.
  const int row = GetSystemMetrics(SM_CYMENU) - 1;
  POINT save_as{mr.left + 40, mr.top + 4 + row * 3 + row / 2};
  bool recorded = rec.click(save_as);
  HWND live = nullptr;
  wait_until([&] { return (live = dialog_of(pid)) != nullptr; });
  std::string live_title = live ? title_of(live) : "";
  if (live) PostMessageW(live, WM_COMMAND, IDCANCEL, 0);
  rec.stop();
  ASSERT_TRUE(recorded) << "the click on Save as was not recorded";
  ASSERT_TRUE(live) << "the user's click did not open the dialog";
  EXPECT_NE(live_title.find("Save"), std::string::npos) << live_title;
  ASSERT_TRUE(wait_until([&] { return dialog_of(pid) == nullptr; }));

  ASSERT_EQ(rec.steps.size(), 3u);
  for (std::size_t i : {1u, 2u}) {
    const Json& t = rec.steps[i]["params"]["target"];
    EXPECT_EQ(t["window"]["process"], "notepad.exe") << t;
    EXPECT_NE(t["window"].value("title", ""), "") << t;
    EXPECT_FALSE(t.contains("path")) << t;
    ASSERT_TRUE(t.contains("point")) << t;
  }
  // The item's point is where it was on the screen, from notepad's corner.
  RECT wr{};
  GetWindowRect(notepad.window(), &wr);
  EXPECT_EQ(rec.steps[2]["params"]["target"]["point"], (Json{{"x", save_as.x - wr.left}, {"y", save_as.y - wr.top}}));

  std::string lines;
  EXPECT_TRUE(replay(rec.steps, &lines)) << lines;
  HWND again = nullptr;
  EXPECT_TRUE(wait_until([&] { return (again = dialog_of(pid)) != nullptr; })) << lines;
  if (again) {
    EXPECT_EQ(title_of(again), live_title);
    PostMessageW(again, WM_COMMAND, IDCANCEL, 0);
  }
}

// A click on the second tab of a tab control, on a toolbar's third button
// and on an item of a combo box's open list, each replayed: the tab, the
// button and the item are chosen again, not what lies at the middle of the
// control (the tab control's page, the second button).
TEST(Record, ClicksOnATabAToolAndAListItemReplayOntoTheSameThing) {
  ControlsApp app("Kolvane Parts " + std::to_string(GetCurrentProcessId()), "parts");
  ASSERT_TRUE(app.window());
  auto part = [&](const std::string& name) -> std::optional<POINT> {
    std::string log = app.log();
    std::size_t at = log.find("part " + name + " ");
    if (at == std::string::npos) return std::nullopt;
    int x = 0, y = 0;
    if (std::sscanf(log.c_str() + at + name.size() + 6, "%d %d", &x, &y) != 2) return std::nullopt;
    return app.at(x, y);
  };
  ASSERT_TRUE(wait_until([&] { return app.log().find("started\n") != std::string::npos; })) << app.log();
  std::optional<POINT> tab2 = part("tab2"), tool3 = part("tool3");
  ASSERT_TRUE(tab2 && tool3) << app.log();
  HWND tabs = FindWindowExW(app.window(), nullptr, L"SysTabControl32", nullptr);
  HWND colour = FindWindowExW(app.window(), nullptr, L"ComboBox", nullptr);
  ASSERT_TRUE(tabs && colour);
  auto logged = [&](const std::string& line, std::size_t from) {
    return wait_until([&] { return app.log().find(line + "\n", from) != std::string::npos; });
  };

  Recording rec(app.at(300, 340));
  ASSERT_TRUE(rec.ready) << "the recording took no click";
  bool clicked = rec.click(*tab2) && logged("tab 1", 0) && rec.click(*tool3) && logged("tool 3", 0) &&
                 rec.click(app.at(295, 246));
  HWND list = clicked ? wait_for_window(app.pid(), L"ComboLBox", nullptr) : nullptr;
  if (list) {
    RECT lr{};
    GetWindowRect(list, &lr);
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    LRESULT row = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
    clicked = rec.click(POINT{(lr.left + lr.right) / 2, origin.y + static_cast<LONG>(row) * 5 / 2}) &&
              logged("colour Blue", 0);
  }
  rec.stop();
  ASSERT_TRUE(clicked && list) << app.log();
  ASSERT_EQ(rec.steps.size(), 5u);
  const Json& item = rec.steps[4]["params"]["target"];
  EXPECT_FALSE(item.contains("path")) << item;
  EXPECT_EQ(item["window"]["process"], "kolvane-test-controls.exe") << item;

  // Back as it was before the clicks, without a word to the program's log.
  SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
  SendMessageW(colour, CB_SETCURSEL, 0, 0);
  const std::size_t from = app.log().size();
  std::string lines;
  EXPECT_TRUE(replay(rec.steps, &lines)) << lines;
  EXPECT_TRUE(logged("tab 1", from)) << app.log().substr(from) << lines;
  EXPECT_TRUE(logged("tool 3", from)) << app.log().substr(from) << lines;
  EXPECT_TRUE(logged("colour Blue", from)) << app.log().substr(from) << lines;
  EXPECT_EQ(app.log().find("tool 2", from), std::string::npos) << app.log().substr(from);
}

// A button inside a group box laid over it (the order dialogs make them in)
// is the button to the user, and so in the picked target, not the group.
TEST(PickElement, AButtonInsideAGroupBoxIsTheButton) {
  ControlsApp app("Kolvane Grouped " + std::to_string(GetCurrentProcessId()), "group-over");
  ASSERT_TRUE(app.window());
  Json answer = pick_with_ctrl_click(app.at(70, 24));  // the middle of the Press button
  ASSERT_TRUE(answer.contains("target") && answer["target"]["path"].is_array()) << answer;
  const Json& last = answer["target"]["path"].back();
  EXPECT_EQ(last["type"], "Button") << answer;
  EXPECT_EQ(last["name"], "Press") << answer;
}

TEST(Record, InputClosedAtOnceRecordsNothing) {
  Finished f = run_to_end({"--record"}, true);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.lines, (std::vector<std::string>{R"({"kind":"recordEnd","count":0})"}));
}

}  // namespace
}  // namespace pick_tests
}  // namespace kolvane::e2e
