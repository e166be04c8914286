// Desktop steps end to end: the real runner launches Wine's notepad and a
// small program of standard controls, types into them, clicks, reads, moves
// and photographs their windows. The runner stops at breakpoints where the
// test must see the effect of a step (typed text lands some 70 ms after the
// input is sent), and the test polls for it there before resuming.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <map>

#include "tests/runner_process.h"

namespace kolvane::e2e {
namespace desktop_tests {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Builds one entry of a script's steps array. The id has two later uses: run_checked lists it as a
// breakpoint and Checked::done looks up the step's result by it. So ids must be unique within a
// script and hold no comma, because run_checked joins them with commas into one argument.
Json step(const std::string& id, const std::string& type, Json params) {
  return {{"id", id}, {"type", type}, {"params", std::move(params)}};
}

// Wraps the steps in a complete script. The timeout of 10 is the default that single steps
// override with their own "timeout" parameter. vars stays empty although steps write variables:
// the tests read those back from the "var" lines of the output.
std::string script_text(const Json& steps) {
  Json s = {{"format", "kolvane"}, {"version", 1}, {"name", "desktop"},
            {"settings", {{"stepDelay", 0}, {"timeout", 10}, {"showOverlay", false}}},
            {"vars", Json::array()}, {"steps", steps}};
  return s.dump();
}

// Polls until the condition holds or 10 s have passed; answers the last look.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit = 10s) {
  auto until = std::chrono::steady_clock::now() + limit;
  // The condition is looked at before the clock, so even a limit of zero gives one look, and after
  // the last sleep there is one more look before giving up. A look that blocks itself, such as
  // window_text on a hung window, can stretch the wait beyond the limit.
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    Sleep(50);
  }
}

// Reads the text by message, because GetWindowTextW does not fetch the text of a control in
// another process. The timeout and SMTO_ABORTIFHUNG keep a stuck program from stalling the test;
// "<hung>" then stands in as a text that no comparison in these tests expects.
std::string window_text(HWND h) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return "<hung>";
  // WM_GETTEXT counts the closing null in the size it is given but not in its answer. For "2nd"
  // len is 3, the buffer holds 4 and got comes back as 3, so the resize below drops the null
  // again.
  std::wstring buf(len + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                      2000, &got);
  buf.resize(got);
  return narrow(buf);
}

std::string clipboard_text() {
  // One process at a time can have the clipboard open, and the runner may be using it just then.
  // Forty tries 25 ms apart give it about a second to let go.
  for (int i = 0; i < 40 && !OpenClipboard(nullptr); ++i) Sleep(25);
  std::string out;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      // The text has to be copied out before GlobalUnlock, since the pointer holds only while the
      // memory is locked. The handle stays the clipboard's own and is therefore not freed here.
      out = narrow(p);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

// Screen coordinates of the outer frame, with right and bottom just past the last pixel, so the
// width is right minus left. If the window is gone the zeroed rectangle comes back unchanged.
RECT rect_of(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// Ends a test program left behind by a failed test.
void end_process_of(HWND h) {
  DWORD pid = 0;
  // Takes null, so that callers can pass a window they never found without testing it first.
  if (!h || !GetWindowThreadProcessId(h, &pid) || !pid) return;
  if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
    TerminateProcess(p, 1);
    // TerminateProcess only starts the ending. The wait, which is why SYNCHRONIZE is asked for
    // above, holds the test until the process is really gone or 5 s have passed.
    WaitForSingleObject(p, 5000);
    CloseHandle(p);
  }
}

// A run with breakpoints: at each, the test's check for that step runs
// before the run resumes. Answers every output line as JSON.
struct Checked {
  // The parsed output in the order it arrived, kept whole so that failure messages can dump it and
  // done() and var() can search it after the run.
  std::vector<Json> lines;
  // Stays -1 until the runner's exit has been waited for, so a run that was not started cannot
  // look like a success with code 0.
  int code = -1;
  // Ids of the steps at whose breakpoint the check said no. As a check runs before its step, the
  // fault lies with what came before the step named here.
  std::vector<std::string> failed_checks;

  // The stepDone line of a step.
  Json done(const std::string& id) const {
    // Answers null for a step that did not finish. Indexing that null with "ok" or "error" gives
    // null again, so the caller's EXPECT fails with its dump instead of throwing. The kind is
    // tested first because operator[] on a const object needs the key to exist, and not every kind
    // of line need have an id.
    for (const Json& l : lines)
      if (l["kind"] == "stepDone" && l["id"] == id) return l;
    return nullptr;
  }
  // The loop does not stop at the first hit, so a variable written more than once answers its last
  // value. A variable that was not written answers null, which differs from the empty string a
  // successful read of an empty field gives.
  Json var(const std::string& name) const {
    Json v;
    for (const Json& l : lines)
      if (l["kind"] == "var" && l["name"] == name) v = l["value"];
    return v;
  }
};

// Runs a script to its end, with a breakpoint at each step that has an entry in checks. The key
// names the step about to run, not the one being judged: the check under "n3" looks at what "n2"
// did. Checks run in this thread while the runner is paused, so they may use the test's locals by
// reference and leave values there for later checks.
Checked run_checked(const TempDir& dir, const Json& steps,
                    const std::map<std::string, std::function<bool()>>& checks) {
  std::string path = dir.write("desktop.brix", script_text(steps));
  std::string bps;
  // The map is sorted as text, so "n10" comes ahead of "n2" in the list. That does no harm,
  // because each pause is matched to its check by id and not by position.
  for (const auto& [id, check] : checks) bps += (bps.empty() ? "" : ",") + id;
  std::vector<std::string> args{"--events", "--lang", "en"};
  // Without checks the option is left out altogether and the script runs through without a pause.
  // TypingStopsWhenItsWindowLosesTheKeyboard relies on this.
  if (!bps.empty()) {
    args.push_back("--breakpoints");
    args.push_back(bps);
  }
  args.push_back(path);
  RunnerProcess p(args);
  Checked c;
  while (auto line = p.read_line(60s)) {
    // Parsing with exceptions off gives a discarded value for a line that is no JSON. Such a line
    // is skipped, as lines holds only what done() and var() can index.
    Json v = Json::parse(*line, nullptr, false);
    if (v.is_discarded()) continue;
    c.lines.push_back(v);
    if (v["kind"] == "paused") {
      std::string id = v["id"];
      auto it = checks.find(id);
      // A failed check is noted and the run resumed all the same. Stopping here would leave the
      // runner waiting at its breakpoint and the launched program open, whereas the rest of the
      // script normally goes on to close it.
      if (it != checks.end() && !it->second()) c.failed_checks.push_back(id);
      p.write_line("resume");
    }
    // The outcome is the last line of interest. Leaving here avoids waiting up to 60 s for another
    // line before the exit code is collected.
    if (v["kind"] == "outcome") break;
  }
  c.code = p.wait(30s);
  return c;
}

std::string dump(const std::vector<Json>& lines) {
  std::string out;
  for (const Json& l : lines) out += l.dump() + "\n";
  return out;
}

struct Png {
  // Filled as soon as the IHDR chunk has been read, so they can hold numbers even when the file
  // turns out broken further on. Look at valid first.
  std::uint32_t width = 0, height = 0;
  int idat_chunks = 0;
  bool all_opaque = false;
  // Set as the last act of read_png. Each early return there leaves it false: a wrong signature, a
  // chunk cut short, or pixel data that does not unpack to the expected size.
  bool valid = false;
};

// Reads a big-endian number, the byte order PNG uses. The cast to unsigned char matters where char
// is signed: a byte of 0x80 or more would otherwise spread ones over the higher bits. The bytes 00
// 00 01 F4 give 256 + 244 = 500. The caller has to make sure that four bytes are there.
std::uint32_t be32(const std::string& b, std::size_t at) {
  auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

// Reads a screenshot back: its chunks, and every pixel's alpha after undoing
// the row filters.
Png read_png(const std::string& file) {
  Png png;
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return png;
  std::string idat;
  // A chunk is 4 bytes of length, 4 of type, n of data and 4 of checksum, 12 + n in all. Fewer
  // than 12 bytes left cannot be a chunk and end the walk. The checksum is stepped over.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    std::uint32_t n = be32(file, at);
    std::string type = file.substr(at + 4, 4);
    // A length that points beyond the end means the file was cut off, and the result goes back
    // with valid still false.
    if (at + 12 + n > file.size()) return png;
    if (type == "IHDR") {
      png.width = be32(file, at + 8);
      png.height = be32(file, at + 12);
    } else if (type == "IDAT") {
      ++png.idat_chunks;
      // The data of several IDAT chunks forms one compressed stream, so it has to be joined before
      // unpacking. The number of chunks is kept apart for the test that expects exactly one.
      idat += file.substr(at + 8, n);
    }
    at += 12 + n;
  }
  // Assumes four bytes a pixel with alpha last, plus one filter byte at the head of each row. A
  // shot 500 wide and 350 high has rows of 2001 bytes and unpacks to 700,350.
  std::size_t row = std::size_t{png.width} * 4 + 1;
  std::string raw(row * png.height, '\0');
  uLongf size = static_cast<uLongf>(raw.size());
  // The unpacked size must match to the byte. More data than the buffer holds makes uncompress
  // fail, and less shows in size, so a picture in another pixel format or with missing rows is not
  // taken as valid.
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                 reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())) != Z_OK ||
      size != raw.size())
    return png;
  // Alpha of the first row is stored as is; each later row's is the
  // difference from the row above, so an all-255 column gives 0 below.
  png.all_opaque = true;
  for (std::uint32_t y = 0; y < png.height; ++y) {
    unsigned char filter = static_cast<unsigned char>(raw[y * row]);
    for (std::uint32_t x = 0; x < png.width; ++x) {
      unsigned char a = static_cast<unsigned char>(raw[y * row + 1 + x * 4 + 3]);
      // Handles filter 0, where bytes are stored as they are, and filter 2, where a byte is the
      // difference from the one above, modulo 256. Below a row of 255 a stored 0 therefore means
      // 255 again. Any higher filter counts as not opaque, because its alpha is not worked out
      // here.
      if ((filter == 0 && a != 255) || (filter == 2 && a != 0) || filter > 2) png.all_opaque = false;
    }
  }
  png.valid = true;
  return png;
}

std::filesystem::path controls_exe() { return exe_folder() / L"kolvane-test-controls.exe"; }

// Drives one Notepad window through typing by keys, by paste and by value, then moving,
// minimising, photographing and closing it. The steps build on each other: the checks expect the
// text left by the step before, and the window picture is expected in the size that n8 set.
TEST(DesktopEndToEnd, NotepadTypedReadPastedMovedPhotographedAndClosed) {
  TempDir dir;
  // The process id keeps the name apart from that of another test run on the same desktop. The
  // window title is made from it, and both the script and FindWindowW find the window by that
  // title alone or together with the process.
  std::string doc_name = "kolvane-notes-" + std::to_string(GetCurrentProcessId()) + ".txt";
  std::string doc = dir.write(doc_name, "");
  std::string title = doc_name + " - Notepad";
  Json window = {{"title", title}, {"process", "notepad"}, {"class", ""}};
  Json edit = {{"window", window}, {"path", Json::array({{{"type", "Edit"}, {"name", ""}, {"aid", ""}, {"cls", ""}, {"idx", 0}}})}};
  // Nothing in this test creates the shots folder, so the screenshot step has to make it for the
  // picture to be found below.
  std::string win_png = dir.str() + "\\shots\\window.png";
  std::string screen_png = dir.str() + "\\screen.png";
  // The text goes in with a bare line feed and is expected back with CR LF, the line end an edit
  // control keeps. The characters beyond ASCII are written as UTF-8 bytes, so the source file's
  // encoding plays no part.
  const std::string typed = "Hello \xc3\xa9\xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac\n2nd";
  const std::string typed_crlf = "Hello \xc3\xa9\xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac\r\n2nd";
  const std::string pasted = "pasted \xe2\x9c\x93";

  HWND note = nullptr;
  // Looks the edit control up anew on each call. A missing one answers "<no edit>" and not an
  // empty text, as two of the checks wait for an empty field and would otherwise pass without one.
  // It needs note, which the check under n2 sets before any other check runs.
  auto edit_text = [&] {
    HWND e = FindWindowExW(note, nullptr, L"Edit", nullptr);
    return e ? window_text(e) : std::string("<no edit>");
  };
  Json steps = Json::array({
      step("n1", "launch", {{"path", "notepad.exe"}, {"args", "\"" + doc + "\""}, {"window", window}}),
      step("n2", "ui.type", {{"target", edit}, {"text", typed}, {"mode", "keys"}}),
      step("n3", "ui.read", {{"target", edit}, {"prop", "value"}, {"var", "typed"}}),
      step("n4", "ui.keys", {{"target", edit}, {"keys", "Ctrl+A Delete"}}),
      step("n5", "clipboard.set", {{"text", "earlier clip"}}),
      step("n6", "ui.type", {{"target", edit}, {"text", pasted}, {"mode", "paste"}}),
      step("n7", "ui.type", {{"target", edit}, {"text", " more"}, {"mode", "value"}}),
      step("n8", "window.move", {{"window", window}, {"x", 30}, {"y", 40}, {"width", 500}, {"height", 350}}),
      step("n9", "window.state", {{"window", window}, {"state", "minimize"}}),
      step("n10", "window.state", {{"window", window}, {"state", "restore"}}),
      step("n11", "screenshot", {{"path", win_png}, {"window", window}}),
      step("n12", "screenshot", {{"path", screen_png}}),
      step("n13", "ui.type", {{"target", edit}, {"text", ""}, {"mode", "value"}, {"clear", true}}),
      step("n14", "window.close", {{"window", window}}),
  });
  std::map<std::string, std::function<bool()>> checks = {
      {"n2", [&] { return (note = FindWindowW(nullptr, wide(title).c_str())) != nullptr; }},
      {"n3", [&] { return eventually([&] { return edit_text() == typed_crlf; }); }},
      {"n5", [&] { return eventually([&] { return edit_text().empty(); }); }},
      {"n7", [&] {
         // The order matters. The clipboard also held "earlier clip" before the paste, so finding
         // it there proves something only once the pasted text has arrived: then it shows that the
         // paste step put the old content back.
         return eventually([&] { return edit_text() == pasted; }) &&
                eventually([&] { return clipboard_text() == "earlier clip"; });
       }},
      {"n8", [&] { return edit_text() == pasted + " more"; }},
      {"n9", [&] {
         // The step asked for the corner 30, 40 and the size 500 by 350, which puts the right edge
         // at 30 + 500 = 530 and the bottom at 40 + 350 = 390.
         RECT r = rect_of(note);
         return r.left == 30 && r.top == 40 && r.right == 530 && r.bottom == 390;
       }},
      {"n10", [&] { return eventually([&] { return IsIconic(note) != FALSE; }); }},
      {"n11", [&] { return eventually([&] { return !IsIconic(note); }); }},
      {"n14", [&] {
         // Notepad asks about saving a changed text on close; that is not
         // what this test is about.
         SendMessageW(FindWindowExW(note, nullptr, L"Edit", nullptr), EM_SETMODIFY, FALSE, 0);
         // The send above returns only after the edit control has handled it, so the modified flag
         // is down before the run resumes with the close. What is judged here is n13: an empty
         // text with clear set must have emptied the field.
         return edit_text().empty();
       }},
  };
  Checked run = run_checked(dir, steps, checks);
  bool closed = eventually([&] { return !IsWindow(note); });
  if (!closed) end_process_of(note);

  EXPECT_TRUE(run.failed_checks.empty()) << "checks failed before: " << ::testing::PrintToString(run.failed_checks)
                                         << "\n" << dump(run.lines);
  EXPECT_EQ(run.code, 0) << dump(run.lines);
  // The script itself read this right after typing, without a pause between, so it also shows that
  // reading gives the line end as the control holds it.
  EXPECT_EQ(run.var("typed"), typed_crlf);
  EXPECT_TRUE(closed);

  Png w = read_png(read_file(win_png));
  EXPECT_TRUE(w.valid);
  // These are the sizes from the move step, so the window must have come back from being minimised
  // with its size unchanged before the picture was taken.
  EXPECT_EQ(w.width, 500u);
  EXPECT_EQ(w.height, 350u);
  EXPECT_EQ(w.idat_chunks, 1);
  EXPECT_TRUE(w.all_opaque);
  Png s = read_png(read_file(screen_png));
  EXPECT_TRUE(s.valid);
  // A screenshot without a window covers the virtual screen, that is the rectangle around all
  // monitors, and not just the primary one.
  EXPECT_EQ(s.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXVIRTUALSCREEN)));
  EXPECT_EQ(s.height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYVIRTUALSCREEN)));
  EXPECT_TRUE(s.all_opaque);
}

// Works through the test program's button, check box, list, field and appearing text, by invoking
// as well as by real mouse input. The program writes what reaches it to a log file, whose path is
// its first argument, and the checks read their proof from there rather than from the runner's own
// report.
TEST(DesktopEndToEnd, StandardControlsClickedWaitedForAndRead) {
  TempDir dir;
  std::string log = dir.str() + "\\controls.log";
  std::string title = "Kolvane Controls " + std::to_string(GetCurrentProcessId());
  Json window = {{"title", title}, {"process", "kolvane-test-controls"}, {"class", ""}};
  auto target = [&](Json path) { return Json{{"window", window}, {"path", std::move(path)}}; };
  auto seg = [](const std::string& type, const std::string& name) {
    return Json{{"type", type}, {"name", name}, {"aid", ""}, {"cls", ""}, {"idx", 0}};
  };
  Json press = target({seg("Button", "Press")});
  Json remember = target({seg("CheckBox", "Remember")});
  // A path of two parts: first the list, then the item within it.
  Json gamma = target({seg("List", ""), seg("ListItem", "Gamma")});
  Json field = target({seg("Edit", "")});
  Json ready = target({seg("Text", "Ready")});
  Json list = target({seg("List", "")});
  Json missing = target({seg("Button", "Nowhere")});
  // The target carries a point besides its path. The read in c14 must still fail because the named
  // element is missing, and not make do with whatever lies at the point.
  missing["point"] = {{"x", 5}, {"y", 5}};

  // Looks for the line together with its line end, so a line still being written does not match,
  // nor does a longer one with the same start. The log grows over the whole run, which is why the
  // checks wait for texts that differ from step to step.
  auto log_has = [&](const std::string& line) {
    return eventually([&] {
      std::string text = read_file(log);
      return text.find(line + "\n") != std::string::npos;
    });
  };
  HWND app = nullptr;
  // Index of the first visible row: 0 while the list is not scrolled and above 0 once the wheel
  // has moved it down. The -1 for a missing list keeps the check for "above 0" from passing.
  auto list_top = [&] {
    HWND lb = FindWindowExW(app, nullptr, L"ListBox", nullptr);
    return lb ? SendMessageW(lb, LB_GETTOPINDEX, 0, 0) : -1;
  };
  // Each way of acting has its counterpart: c2 invokes the button and c3 clicks it with Ctrl held,
  // which the log tells apart as ctrl=0 and ctrl=1. c4 ticks the check box by invoking and c5
  // unticks it by mouse, hence "remember 1" and then "remember 0". c14 and c15 are meant to fail
  // and go on, so that the run still ends with code 0.
  Json steps = Json::array({
      step("c1", "launch", {{"path", narrow(controls_exe().wstring())},
                            {"args", "\"" + log + "\" \"" + title + "\""}, {"window", window}}),
      step("c2", "ui.click", {{"target", press}, {"mode", "invoke"}}),
      step("c3", "ui.click", {{"target", press}, {"mods", "Ctrl"}}),
      step("c4", "ui.click", {{"target", remember}, {"mode", "invoke"}}),
      step("c5", "ui.click", {{"target", remember}}),
      step("c6", "ui.click", {{"target", gamma}, {"mode", "invoke"}}),
      step("c7", "ui.type", {{"target", field}, {"text", "by value"}, {"mode", "value"}, {"clear", true}}),
      step("c8", "ui.read", {{"target", field}, {"var", "field"}}),
      step("c9", "mouse.move", {{"x", 15}, {"y", 25}, {"window", window}}),
      step("c10", "mouse.scroll", {{"amount", -3}, {"target", list}}),
      step("c11", "ui.click", {{"target", target({seg("Button", "Later")})}, {"mode", "invoke"}}),
      step("c12", "ui.wait", {{"target", ready}, {"state", "appear"}, {"timeout", 5}}),
      step("c13", "ui.wait", {{"target", ready}, {"state", "disappear"}, {"timeout", 5}}),
      step("c14", "ui.read", {{"target", missing}, {"var", "never"}, {"timeout", 1}, {"onError", "continue"}}),
      step("c15", "window.focus", {{"window", {{"title", "Nope"}, {"process", ""}, {"class", ""}}},
                                   {"timeout", 2.5}, {"onError", "continue"}}),
      step("c16", "window.close", {{"window", window}}),
  });
  std::map<std::string, std::function<bool()>> checks = {
      {"c3", [&] {
         app = FindWindowW(nullptr, wide(title).c_str());
         return log_has("press ctrl=0 shift=0");
       }},
      {"c4", [&] { return log_has("press ctrl=1 shift=0"); }},
      {"c5", [&] { return log_has("remember 1"); }},
      {"c6", [&] { return log_has("remember 0"); }},
      {"c7", [&] { return log_has("select Gamma"); }},
      {"c10", [&] {
         // c9 gave a point relative to the window, so the pointer must be 15 right of and 25 below
         // the corner of its frame. This is looked at before c10, which aims at the list.
         POINT p{};
         GetCursorPos(&p);
         RECT r = rect_of(app);
         return p.x == r.left + 15 && p.y == r.top + 25;
       }},
      {"c11", [&] { return eventually([&] { return list_top() > 0; }); }},
      {"c16", [&] { return log_has("ready hidden"); }},
  };
  Checked run = run_checked(dir, steps, checks);
  // The test for app is needed because IsWindow(nullptr) is false: without it a window that was
  // never found would count as closed.
  bool closed = eventually([&] { return app && !IsWindow(app); });
  if (!closed) end_process_of(app);

  EXPECT_TRUE(run.failed_checks.empty()) << "checks failed before: " << ::testing::PrintToString(run.failed_checks)
                                         << "\n" << dump(run.lines) << read_file(log);
  EXPECT_EQ(run.code, 0) << dump(run.lines);
  EXPECT_EQ(run.var("field"), "by value");
  EXPECT_EQ(run.done("c12")["ok"], true) << dump(run.lines);
  EXPECT_EQ(run.done("c13")["ok"], true) << dump(run.lines);
  EXPECT_EQ(run.done("c14")["error"], "Button \"Nowhere\" not found within 1 s") << dump(run.lines);
  EXPECT_TRUE(run.var("never").is_null());
  Json focus = run.done("c15");
  // The message shows whole seconds, "2 s" for a timeout of 2.5, while the wait itself must last
  // the full time. The next line checks that against the step's measured milliseconds.
  EXPECT_EQ(focus["error"], "window \"Nope\" not found within 2 s");
  EXPECT_GE(focus["ms"].get<int>(), 2500);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(log_has("closed"));
}

// What no user could do is not reported done: a disabled button is not
// invoked, a read-only field not written, a disabled list not selected from.
// Names are read as the buttons show them, and a click on an element of a
// minimised window lands on it once the window is restored.
TEST(DesktopEndToEnd, RefusedActionsFailNamesDropMnemonicsAndMinimisedWindowsAreClicked) {
  TempDir dir;
  std::string log = dir.str() + "\\refused.log";
  std::string title = "Kolvane Refused " + std::to_string(GetCurrentProcessId());
  Json window = {{"title", title}, {"process", "kolvane-test-controls"}, {"class", ""}};
  auto target = [&](Json path) { return Json{{"window", window}, {"path", std::move(path)}}; };
  auto seg = [](const std::string& type, const std::string& name, int idx = 0) {
    return Json{{"type", type}, {"name", name}, {"aid", ""}, {"cls", ""}, {"idx", idx}};
  };
  // The second edit field of the window, counted from 0. It is the read-only one, and its text
  // "fixed" must still be there at the end.
  Json fixed = target({seg("Edit", "", 1)});
  // Works on its own copy of the parameters. With onError set to continue a refused step does not
  // end the script, so the steps after it still run and the exit code can be 0. The timeout of 2
  // shortens the script's default of 10.
  auto go_on = [](Json params) {
    params["onError"] = "continue";
    params["timeout"] = 2;
    return params;
  };
  HWND app = nullptr;
  auto log_has = [&](const std::string& line) {
    return eventually([&] { return read_file(log).find(line + "\n") != std::string::npos; });
  };
  // r2 to r5 must be refused and r6 to r10 must work. r7 finds the button by the pattern "S*" and
  // stores the name it shows, which has to be plain "Save". r9 clicks with the mouse into the
  // window that r8 has just minimised, so the runner must restore it first.
  Json steps = Json::array({
      step("r1", "launch", {{"path", narrow(controls_exe().wstring())},
                            {"args", "\"" + log + "\" \"" + title + "\""}, {"window", window}}),
      step("r2", "ui.click", go_on({{"target", target({seg("Button", "Locked")})}, {"mode", "invoke"}})),
      step("r3", "ui.type", go_on({{"target", fixed}, {"text", " more"}, {"mode", "value"}})),
      step("r4", "ui.type", go_on({{"target", fixed}, {"text", "new"}, {"mode", "value"}, {"clear", true}})),
      step("r5", "ui.click", go_on({{"target", target({seg("List", "", 1), seg("ListItem", "Ice")})},
                                    {"mode", "invoke"}})),
      step("r6", "ui.click", {{"target", target({seg("Button", "Save")})}, {"mode", "invoke"}}),
      step("r7", "ui.read", {{"target", target({seg("Button", "S*")})}, {"var", "label"}}),
      step("r8", "window.state", {{"window", window}, {"state", "minimize"}}),
      step("r9", "ui.click", {{"target", target({seg("Button", "Press")})}}),
      step("r10", "ui.read", {{"target", fixed}, {"var", "fixed"}}),
      step("r11", "window.close", {{"window", window}}),
  });
  // The check under r9 makes sure that the window really is minimised before the click. Otherwise
  // the press seen under r10 would say nothing about restoring.
  std::map<std::string, std::function<bool()>> checks = {
      {"r2", [&] { return (app = FindWindowW(nullptr, wide(title).c_str())) != nullptr; }},
      {"r7", [&] { return log_has("save"); }},
      {"r9", [&] { return eventually([&] { return IsIconic(app) != FALSE; }); }},
      {"r10", [&] { return log_has("press ctrl=0 shift=0"); }},
  };
  Checked run = run_checked(dir, steps, checks);
  bool closed = eventually([&] { return app && !IsWindow(app); });
  if (!closed) end_process_of(app);

  EXPECT_TRUE(run.failed_checks.empty()) << "checks failed before: " << ::testing::PrintToString(run.failed_checks)
                                         << "\n" << dump(run.lines) << read_file(log);
  EXPECT_EQ(run.code, 0) << dump(run.lines);
  EXPECT_EQ(run.done("r2")["error"], "this element is disabled") << dump(run.lines);
  EXPECT_EQ(run.done("r3")["error"], "cannot set the value: this element is read-only");
  EXPECT_EQ(run.done("r4")["error"], "cannot set the value: this element is read-only");
  EXPECT_EQ(run.done("r5")["error"], "this element is disabled");
  EXPECT_EQ(run.var("label"), "Save");
  EXPECT_EQ(run.var("fixed"), "fixed");
  // The error texts alone do not prove that nothing happened. The program logs a press of the
  // locked button and a choice in the disabled list, so neither may appear here.
  std::string seen = read_file(log);
  EXPECT_EQ(seen.find("locked"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("frozen select"), std::string::npos) << seen;
  EXPECT_TRUE(closed);
}

// A window that closes itself while text is typed into it: the keys must not
// go on into the window that comes to the front in its place.
TEST(DesktopEndToEnd, TypingStopsWhenItsWindowLosesTheKeyboard) {
  TempDir dir;
  std::string behind_log = dir.str() + "\\behind.log", front_log = dir.str() + "\\front.log";
  std::string pid = std::to_string(GetCurrentProcessId());
  std::string behind_title = "Kolvane Behind " + pid, front_title = "Kolvane Front " + pid;
  auto window = [](const std::string& t) { return Json{{"title", t}, {"process", "kolvane-test-controls"}, {"class", ""}}; };
  auto field = [&](const std::string& t) {
    return Json{{"window", window(t)}, {"path", Json::array({{{"type", "Edit"}, {"name", ""}, {"aid", ""}, {"cls", ""}, {"idx", 0}}})}};
  };
  std::string text;
  // Forty times ten letters make 400 characters, enough for the typing still to be going on when
  // the front window closes itself.
  for (int i = 0; i < 40; ++i) text += "abcdefghij";
  // The order of the launches matters: the second window opens in front of the first, and its last
  // argument closes it after 1500 ms, in the middle of k3. The half second of k4 gives stray keys
  // time to land in the window behind before k5 reads it.
  Json steps = Json::array({
      step("k1", "launch", {{"path", narrow(controls_exe().wstring())},
                            {"args", "\"" + behind_log + "\" \"" + behind_title + "\""}, {"window", window(behind_title)}}),
      step("k2", "launch", {{"path", narrow(controls_exe().wstring())},
                            {"args", "\"" + front_log + "\" \"" + front_title + "\" 1500"}, {"window", window(front_title)}}),
      step("k3", "ui.type", {{"target", field(front_title)}, {"text", text}, {"onError", "continue"}}),
      step("k4", "wait", {{"seconds", 0.5}}),
      step("k5", "ui.read", {{"target", field(behind_title)}, {"prop", "value"}, {"var", "behind"}}),
      step("k6", "window.close", {{"window", window(behind_title)}}),
  });
  // No checks are given and so there are no breakpoints. The front window's 1500 ms run from its
  // start, and pauses would use up time that the typing needs.
  Checked run = run_checked(dir, steps, {});
  HWND behind = FindWindowW(nullptr, wide(behind_title).c_str());
  if (behind && !eventually([&] { return !IsWindow(behind); })) end_process_of(behind);

  EXPECT_EQ(run.code, 0) << dump(run.lines);
  EXPECT_EQ(run.done("k3")["error"],
            "typing stopped: kolvane-test-controls \u00b7 \"" + front_title + "\" lost the keyboard focus")
      << dump(run.lines);
  // An empty string, not null: the field behind was really read and held nothing.
  EXPECT_EQ(run.var("behind"), "") << dump(run.lines);
  // Some of the text reached the window before it closed.
  std::string front = read_file(front_log);
  std::size_t at = front.find("field ");
  ASSERT_NE(at, std::string::npos) << front;
  // The log gives the number of characters in the field after "field ", which is 6 characters
  // long, so the number starts at at + 6. stoi stops at the line end: "field 123" gives 123.
  int reached = std::stoi(front.substr(at + 6));
  EXPECT_GT(reached, 0) << front;
  EXPECT_LT(reached, 400) << front;
}

// Keys go only to the window they were aimed at: a question the program
// opens midway, a second window of its own taking the keyboard, the window
// disabled (as it is while its question opens) or the window closing stops
// the typing, and the step fails.
TEST(DesktopEndToEnd, KeysStopWhenAnotherWindowOfTheProgramComesToTheFront) {
  // The same script runs once per case against a fresh program with its own log and title. What
  // differs is the event that cuts in, given to the program as arguments, and whether text or key
  // presses are being sent.
  TempDir dir;
  std::string pid = std::to_string(GetCurrentProcessId());
  std::string text;
  for (int i = 0; i < 25; ++i) text += "lazy day ";  // "y" answers Yes; no "n"
  std::string presses;
  for (int i = 0; i < 150; ++i) presses += "a ";
  // extra and close_after go to the program's command line. step, param and value form the typing
  // step, so that ui.type with "text" and ui.keys with "keys" share one script.
  struct Case {
    std::string name, extra, close_after, step, param, value;
  };
  // In the first three cases the event comes from extra after 1500 ms and close_after is "0",
  // which leaves the window open. In the last case the window closes itself after 1200 ms while
  // single key presses are being sent.
  for (const Case& c : {Case{"Asked", "ask:1500", "0", "ui.type", "text", text},
                        Case{"Second", "second:1500", "0", "ui.type", "text", text},
                        Case{"Disabled", "disable:1500", "0", "ui.type", "text", text},
                        Case{"Closing", "", "1200", "ui.keys", "keys", presses}}) {
    SCOPED_TRACE(c.name);
    std::string log = dir.str() + "\\" + c.name + ".log";
    std::string title = "Kolvane " + c.name + " " + pid;
    Json window = {{"title", title}, {"process", "kolvane-test-controls"}, {"class", ""}};
    Json field = {{"window", window}, {"path", Json::array({{{"type", "Edit"}, {"name", ""}, {"aid", ""}, {"cls", ""}, {"idx", 0}}})}};
    // The parameter's name is itself taken from the case, "text" or "keys". The step is expected
    // to fail, so it goes on and the script can still close the window.
    Json typing = {{"target", field}, {c.param, c.value}, {"onError", "continue"}};
    HWND app = nullptr, box = nullptr;
    auto log_has = [&](const std::string& line) {
      return eventually([&] { return read_file(log).find(line + "\n") != std::string::npos; });
    };
    Json steps = Json::array({
        step("q1", "launch", {{"path", narrow(controls_exe().wstring())},
                              {"args", "\"" + log + "\" \"" + title + "\" " + c.close_after + " " + c.extra},
                              {"window", window}}),
        step("q2", c.step, typing),
        step("q3", "wait", {{"seconds", 0.3}}),
        step("q4", "window.close", {{"window", window}, {"onError", "continue"}}),
    });
    std::map<std::string, std::function<bool()>> checks = {
        {"q2", [&] { return (app = FindWindowW(nullptr, wide(title).c_str())) != nullptr; }},
        {"q3", [&] {
           // Tests whether extra starts with "ask:". In the other cases no question is open and
           // the check has nothing to look at.
           if (c.extra.rfind("ask:", 0) != 0) return true;
           // The question is still open, unanswered by any typed key.
           box = FindWindowW(L"#32770", L"Question");
           // The state is recorded before the question is answered, because the next line makes
           // the program log an answer. The question must be answered in any case: the window
           // stays disabled while it is open, and q4 has to close that window.
           bool unanswered = box != nullptr && read_file(log).find("answer") == std::string::npos;
           if (box) PostMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
           return unanswered && log_has("answer no");
         }},
    };
    Checked run = run_checked(dir, steps, checks);
    if (app && !eventually([&] { return !IsWindow(app); })) end_process_of(app);

    EXPECT_TRUE(run.failed_checks.empty()) << ::testing::PrintToString(run.failed_checks) << "\n"
                                           << dump(run.lines) << read_file(log);
    EXPECT_EQ(run.code, 0) << dump(run.lines);
    EXPECT_EQ(run.done("q2")["error"],
              "typing stopped: kolvane-test-controls \u00b7 \"" + title + "\" lost the keyboard focus")
        << dump(run.lines);
    std::string seen = read_file(log);
    std::size_t at = seen.find("field ");
    ASSERT_NE(at, std::string::npos) << seen;
    int reached = std::stoi(seen.substr(at + 6));
    // The limit suits both kinds of input: the text has 25 times 9 = 225 characters and the key
    // list 150 presses, so 150 or more would mean that the typing went on past the event.
    EXPECT_LT(reached, 150) << seen;
    if (c.name == "Second") {
      // A key already on its way when the window came up may land in it,
      // as a user's would; the typing stops there and then.
      std::size_t second = seen.find("second field ");
      ASSERT_NE(second, std::string::npos) << seen;
      // "second field " is 13 characters long, and the number of characters in the second window's
      // field follows it.
      EXPECT_LE(std::stoi(seen.substr(second + 13)), 2) << seen;
    }
  }
}

// Fields that take no text fail the typing and keep their text; a mouse
// click on a disabled button fails as invoking it does; the wheel turned
// into a minimised window restores it; and a read right after typing sees
// the whole text.
TEST(DesktopEndToEnd, InputThatCannotArriveFailsAndInputThatDidIsThere) {
  TempDir dir;
  std::string log = dir.str() + "\\fields.log";
  std::string title = "Kolvane Fields " + std::to_string(GetCurrentProcessId());
  Json window = {{"title", title}, {"process", "kolvane-test-controls"}, {"class", ""}};
  auto target = [&](Json path) { return Json{{"window", window}, {"path", std::move(path)}}; };
  auto seg = [](const std::string& type, const std::string& name, int idx = 0) {
    return Json{{"type", type}, {"name", name}, {"aid", ""}, {"cls", ""}, {"idx", idx}};
  };
  // The three edit fields by position: 0 takes text, 1 is read-only and 2 is disabled.
  Json field = target({seg("Edit", "")}), fixed = target({seg("Edit", "", 1)}),
       off = target({seg("Edit", "", 2)});
  auto go_on = [](Json params) {
    params["onError"] = "continue";
    params["timeout"] = 2;
    return params;
  };
  const std::string disabled = "this element is disabled";
  const std::string read_only = "cannot type: this element is read-only";
  struct Refused {
    std::string id, type;
    Json params;
    std::string error;
  };
  // One row per refused step, with the exact error expected. f7 is refused because Backspace would
  // change the text, while f9 below sends keys to the same read-only field that only move and
  // select, and must succeed. f8b has no window, so its point is a screen coordinate.
  std::vector<Refused> refused = {
      {"f2", "ui.type", {{"target", off}, {"text", "x"}}, disabled},
      {"f3", "ui.type", {{"target", off}, {"text", "x"}, {"mode", "paste"}}, disabled},
      {"f4", "ui.keys", {{"target", off}, {"keys", "x"}}, disabled},
      {"f5", "ui.type", {{"target", fixed}, {"text", "x"}}, read_only},
      {"f6", "ui.type", {{"target", fixed}, {"text", "x"}, {"mode", "paste"}, {"clear", true}}, read_only},
      {"f7", "ui.keys", {{"target", fixed}, {"keys", "End Backspace"}}, read_only},
      {"f8", "ui.click", {{"target", target({seg("Button", "Locked")})}}, disabled},
      {"f8b", "mouse.move", {{"x", -20000}, {"y", 30}}, "the point -20000, 30 is outside every screen"},
  };
  Json steps = Json::array({step("f1", "launch", {{"path", narrow(controls_exe().wstring())},
                                                  {"args", "\"" + log + "\" \"" + title + "\""},
                                                  {"window", window}})});
  // The script is put together from the launch, these rows and the steps that follow, so a new row
  // needs no other change: its error is checked by the loop after the run.
  for (const Refused& r : refused) steps.push_back(step(r.id, r.type, go_on(r.params)));
  // f11 turns the wheel over a window that f10 has minimised. f11c leaves "old text" for f12 to
  // clear. f13 and f13c read straight after typing and pasting with no breakpoint between, so
  // those steps must not report done before their text has arrived.
  for (const Json& s : Json::array({
           step("f9", "ui.keys", {{"target", fixed}, {"keys", "End Shift+Home"}}),
           step("f10", "window.state", {{"window", window}, {"state", "minimize"}}),
           step("f11", "mouse.scroll", {{"amount", -3}, {"target", target({seg("List", "")})}}),
           // A point that no screen shows is not clicked.
           step("f11b", "ui.click", go_on({{"target", Json{{"window", window}, {"point", {{"x", 5000}, {"y", 10}}}}}})),
           // The single-line field ignores Ctrl+A: cleared all the same.
           step("f11c", "ui.type", {{"target", field}, {"text", "old text"}, {"mode", "value"}}),
           step("f12", "ui.type", {{"target", field}, {"text", "h\u00e9llo w\u00f6rld"}, {"clear", true}}),
           step("f13", "ui.read", {{"target", field}, {"prop", "value"}, {"var", "typed"}}),
           step("f13b", "ui.type", {{"target", field}, {"text", "pasted"}, {"mode", "paste"}, {"clear", true}}),
           step("f13c", "ui.read", {{"target", field}, {"prop", "value"}, {"var", "pasted"}}),
           step("f14", "ui.read", {{"target", fixed}, {"prop", "value"}, {"var", "fixed"}}),
           step("f15", "ui.read", {{"target", off}, {"prop", "value"}, {"var", "off"}}),
           step("f16", "window.close", {{"window", window}}),
       }))
    steps.push_back(s);
  HWND app = nullptr;
  RECT frame{};
  std::map<std::string, std::function<bool()>> checks = {
      {"f2", [&] { return (app = FindWindowW(nullptr, wide(title).c_str())) != nullptr; }},
      {"f11", [&] { return eventually([&] { return IsIconic(app) != FALSE; }); }},
      {"f11b", [&] {
         // Taken after the wheel has restored the window and before the click at the far point,
         // whose error names screen coordinates. With a corner at 100, 50 the point 5000, 10 would
         // be reported as 5100, 60. The check always passes; it is here only to take the measure.
         frame = rect_of(app);
         return true;
       }},
      {"f12", [&] {
         HWND list = FindWindowExW(app, nullptr, L"ListBox", nullptr);
         // Both halves are needed: the window is back, and the turn of the wheel that brought it
         // back also reached the list.
         return IsIconic(app) == FALSE &&
                eventually([&] { return SendMessageW(list, LB_GETTOPINDEX, 0, 0) > 0; });
       }},
  };
  Checked run = run_checked(dir, steps, checks);
  bool closed = eventually([&] { return app && !IsWindow(app); });
  if (!closed) end_process_of(app);

  EXPECT_TRUE(run.failed_checks.empty()) << ::testing::PrintToString(run.failed_checks) << "\n"
                                         << dump(run.lines) << read_file(log);
  EXPECT_EQ(run.code, 0) << dump(run.lines);
  for (const Refused& r : refused) EXPECT_EQ(run.done(r.id)["error"], r.error) << r.id << "\n" << dump(run.lines);
  EXPECT_EQ(run.done("f9")["ok"], true) << dump(run.lines);
  EXPECT_EQ(run.var("fixed"), "fixed");
  EXPECT_EQ(run.var("off"), "off");
  EXPECT_EQ(run.var("typed"), "h\u00e9llo w\u00f6rld") << dump(run.lines);
  EXPECT_EQ(run.var("pasted"), "pasted") << dump(run.lines);
  EXPECT_EQ(run.done("f11b")["error"], "5000, 10 \u00b7 kolvane-test-controls \u00b7 \"" + title +
                                           "\" is outside every screen (at " + std::to_string(frame.left + 5000) +
                                           ", " + std::to_string(frame.top + 10) + ")")
      << dump(run.lines);
  std::string seen = read_file(log);
  // The click on the locked button and the one beyond the screens were the mouse presses this
  // script asked for, and both were refused, so the program may not have logged a press.
  EXPECT_EQ(seen.find("input mouse"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("locked"), std::string::npos) << seen;
  EXPECT_TRUE(closed);
}

// Every action on a window or element asks one check first: each action
// against each state of its target is either done (and reaches the
// program) or fails with the exact error, and then nothing of it reaches
// the program, which logs every key, click, wheel turn, press and change.
// `layers` takes the states of what dialogs lay over their controls alone.
void action_table(bool layers) {
  TempDir dir;
  const std::string pid = std::to_string(GetCurrentProcessId());
  auto seg = [](const std::string& type, const std::string& name, int idx = 0) {
    return Json{{"type", type}, {"name", name}, {"aid", ""}, {"cls", ""}, {"idx", idx}};
  };
  // The five elements that the actions aim at. Actions take them from here and not by name, so the
  // same action can be pointed at the working or at the disabled set.
  struct Targets {
    Json press, item, check, field, list;
  };
  auto targets = [&](const Json& window, bool refusing) {
    // In the refusing set each element is the disabled counterpart of the one in the same place
    // below: the same kind of control, so the same action applies.
    auto t = [&](Json path) { return Json{{"window", window}, {"path", std::move(path)}}; };
    if (refusing)
      return Targets{t({seg("Button", "Locked")}), t({seg("List", "", 1), seg("ListItem", "Ice")}),
                     t({seg("CheckBox", "Stuck")}), t({seg("Edit", "", 2)}), t({seg("List", "", 1)})};
    return Targets{t({seg("Button", "Press")}), t({seg("List", ""), seg("ListItem", "Gamma")}),
                   t({seg("CheckBox", "Remember")}), t({seg("Edit", "")}), t({seg("List", "")})};
  };
  // One way of acting, described without a fixed target: params is called for each state with that
  // state's elements and window. An empty mark means that the log is not searched after success
  // and the step's own result decides.
  struct Action {
    std::string name, type;
    std::function<Json(const Targets&, const Json& window)> params;
    std::string mark;  // what the program logs when the action reaches it
  };
  // The order counts for states that change on the way. Under "Hovered" the click comes first and
  // sets the window off, and the later actions meet it already disabled. "click" and "invoke"
  // share a mark, which works because only what the log gained during the action is searched.
  const std::vector<Action> actions = {
      {"click", "ui.click", [](const Targets& t, const Json&) { return Json{{"target", t.press}}; }, "press ctrl=0"},
      {"invoke", "ui.click",
       [](const Targets& t, const Json&) { return Json{{"target", t.press}, {"mode", "invoke"}}; }, "press ctrl=0"},
      {"select", "ui.click",
       [](const Targets& t, const Json&) { return Json{{"target", t.item}, {"mode", "invoke"}}; }, "select Gamma"},
      {"toggle", "ui.click",
       [](const Targets& t, const Json&) { return Json{{"target", t.check}, {"mode", "invoke"}}; }, "remember "},
      {"value", "ui.type",
       [](const Targets& t, const Json&) { return Json{{"target", t.field}, {"text", "v"}, {"mode", "value"}}; },
       "changed 103"},
      {"type", "ui.type", [](const Targets& t, const Json&) { return Json{{"target", t.field}, {"text", "t"}}; },
       "changed 103"},
      {"keys", "ui.keys", [](const Targets& t, const Json&) { return Json{{"target", t.field}, {"keys", "k"}}; },
       "changed 103"},
      {"paste", "ui.type",
       [](const Targets& t, const Json&) { return Json{{"target", t.field}, {"text", "p"}, {"mode", "paste"}}; },
       "changed 103"},
      {"scroll", "mouse.scroll",
       [](const Targets& t, const Json&) { return Json{{"amount", -1}, {"target", t.list}}; }, "input wheel"},
      {"move", "mouse.move", [](const Targets&, const Json& w) { return Json{{"x", 30}, {"y", 60}, {"window", w}}; },
       ""},
      // Only where a state names it: a click on the field itself.
      {"field", "ui.click", [](const Targets& t, const Json&) { return Json{{"target", t.field}}; }, "field mouse"},
  };
  struct State {
    std::string name, extra;
    bool refusing = false;           // the disabled elements
    std::string read_only;           // the read-only field instead, for these actions
    std::string before;              // "minimize", "other": a step before each action
    std::map<std::string, std::string> errors;  // by action; the others are done
    std::string only = "";                      // these actions alone (the field's click runs only so)
  };
  const std::string app = "kolvane-test-controls";
  auto title_of = [&](const std::string& state) { return "Kolvane Reach " + state + " " + pid; };
  // Gives every action the same expected error. The pointer move is left out on request, as it
  // aims at the window and not at an element, so a disabled element does not concern it. The entry
  // for "field" does no harm where that action is not run.
  auto all = [&](const std::string& error, bool with_move) {
    std::map<std::string, std::string> m;
    for (const Action& a : actions)
      if (with_move || a.name != "move") m[a.name] = error;
    return m;
  };
  const std::string disabled = "this element is disabled";
  std::vector<State> states = {
      {"Open", "", false, "", "", {}},
      {"Disabled", "", true, "", "", all(disabled, false)},
      {"ReadOnly", "", false, "", "",
       {{"value", "cannot set the value: this element is read-only"},
        {"type", "cannot type: this element is read-only"},
        {"keys", "cannot type: this element is read-only"},
        {"paste", "cannot type: this element is read-only"}}},
      {"Asked", "ask:0", false, "", "", all(app + " \u00b7 \"" + title_of("Asked") + "\" is disabled", true)},
      {"Minimised", "", false, "", "minimize", {}},
      {"Covered", "", false, "", "",
       {{"click", "Button \"Press\" is covered by another window"},
        {"scroll", "List is covered by another window"}}},
      // Other windows of the program itself cover as well: a sibling laid
      // over the button and the list, a pop-up of its own (a Find box).
      {"Sibling", "lid", false, "", "",
       {{"click", "Button \"Press\" is covered by another window"},
        {"scroll", "List is covered by another window"}}},
      {"Popup", "popup", false, "", "",
       {{"click", "Button \"Press\" is covered by another window"},
        {"scroll", "List is covered by another window"}}},
      // The window disables itself when the pointer comes over the button:
      // the click's second look, right before the press, refuses it, and
      // every later action finds the window disabled.
      {"Hovered", "hover", false, "", "", all(app + " \u00b7 \"" + title_of("Hovered") + "\" is disabled", true)},
      {"Behind", "", false, "", "other", {}},
  };
  // Goes by position: the third state is "ReadOnly". A state added ahead of it would shift the
  // place, and the names would land on the wrong one. Each action name is looked up as part of
  // this text.
  states[2].read_only = "value type keys paste";
  // What dialogs lay over their controls takes no press of its own: a
  // user's click goes through to the control, and so must the script's.
  if (layers) {
    // Replaces the whole table with one state per kind of layer, the name serving also as the
    // program's argument. The errors stay empty, so click, scroll and field must all succeed.
    states.clear();
    for (const char* layer : {"group-over", "group-under", "tab-page", "frame", "label", "pass-on", "click-through"})
      states.push_back(State{layer, layer, false, "", "", {}, "click scroll field"});
  }

  for (const State& st : states) {
    SCOPED_TRACE(st.name);
    const std::string title = title_of(st.name), log = dir.str() + "\\" + st.name + ".log";
    const std::string other_title = "Kolvane Other " + pid;
    Json window = {{"title", title}, {"process", app}, {"class", ""}};
    Json other = {{"title", other_title}, {"process", app}, {"class", ""}};
    Json cover = {{"title", "Cover over " + title}, {"process", app}, {"class", ""}};
    Targets t = targets(window, st.refusing);
    Json steps = Json::array({step("launch", "launch",
                                   {{"path", narrow(controls_exe().wstring())},
                                    {"args", "\"" + log + "\" \"" + title + "\" 0 " + st.extra},
                                    {"window", window}})});
    // The first action must not run until the question is open, because only then is the window
    // disabled as the expected errors say.
    if (st.extra == "ask:0")
      steps.push_back(step("asked", "window.wait",
                           {{"window", {{"title", "Question"}, {"process", app}, {"class", ""}}}}));
    // Has to follow the launch of the target, as the covering window is given that window's title
    // to lie over.
    if (st.name == "Covered")
      steps.push_back(step("cover", "launch",
                           {{"path", narrow(controls_exe().wstring())},
                            {"args", "\"" + dir.str() + "\\cover.log\" x 0 \"cover:" + title + "\""},
                            {"window", cover}}));
    if (st.before == "other")
      steps.push_back(step("other", "launch",
                           {{"path", narrow(controls_exe().wstring())},
                            {"args", "\"" + dir.str() + "\\other.log\" \"" + other_title + "\""},
                            {"window", other}}));
    // Points into actions, which is constant and outlives the loop, so the pointers stay good
    // while checks use them.
    std::vector<const Action*> run_actions;
    for (const Action& a : actions) {
      if (!st.read_only.empty() && st.read_only.find(a.name) == std::string::npos) continue;
      // The spaces around both texts make this a match of whole words. "field" runs only where a
      // state names it.
      if ((st.only.empty() && a.name == "field") ||
          (!st.only.empty() && (" " + st.only + " ").find(" " + a.name + " ") == std::string::npos))
        continue;
      if (st.refusing && a.name == "move") continue;
      run_actions.push_back(&a);
      // Repeated ahead of every action and not just once, because an action that succeeds on a
      // minimised window or on one behind another brings it back to the front. The prefix keeps
      // the ids unique.
      if (st.before == "minimize")
        steps.push_back(step("min-" + a.name, "window.state", {{"window", window}, {"state", "minimize"}}));
      if (st.before == "other") steps.push_back(step("front-" + a.name, "window.focus", {{"window", other}}));
      Targets used = t;
      if (!st.read_only.empty()) used.field = Json{{"window", window}, {"path", Json::array({seg("Edit", "", 1)})}};
      Json params = a.params(used, window);
      params["onError"] = "continue";
      params["timeout"] = 2;
      steps.push_back(step(a.name, a.type, params));
      // Waits for nothing. It exists so that there is a breakpoint directly after the action, at
      // which the log can be compared with its length before.
      steps.push_back(step("after-" + a.name, "wait", {{"seconds", 0}}));
    }
    steps.push_back(step("close", "window.close", {{"window", window}}));
    if (st.name == "Covered") steps.push_back(step("uncover", "window.close", {{"window", cover}}));
    if (st.before == "other") steps.push_back(step("close-other", "window.close", {{"window", other}}));

    std::map<std::string, std::size_t> offsets;
    std::map<std::string, std::string> reached;  // what the log gained over each action
    std::map<std::string, std::function<bool()>> checks;
    for (const Action* a : run_actions) {
      const bool done = !st.errors.count(a->name);
      // Runs right before the action, after any minimising or focusing step, and notes how long
      // the log is by then. The pointer a is captured by value because the loop moves on before
      // the check is called; the rest outlives the run and is taken by reference.
      checks[a->name] = [&, a] {
        offsets[a->name] = read_file(log).size();
        if (st.extra == "hover" && a->name == "click") {
          // The pointer comes from elsewhere: only the click's own move
          // brings it over the button.
          SetCursorPos(0, 0);
          DWORD_PTR armed = 0;
          SendMessageTimeoutW(FindWindowW(nullptr, wide(title).c_str()), WM_APP + 7, 0, 0, SMTO_ABORTIFHUNG,
                              5000, &armed);
          // The program must confirm that it is ready to react to the pointer. Without this the
          // click could succeed simply because the window was not yet watching.
          return armed == 1;
        }
        return true;
      };
      checks["after-" + a->name] = [&, a, done] {
        auto gained = [&] { return read_file(log).substr(offsets[a->name]); };
        // The result of the wait is not used here. What the log gained is stored below either way,
        // and the assertions after the run judge it, with the action's name in the trace.
        if (done && !a->mark.empty()) eventually([&] { return gained().find(a->mark) != std::string::npos; });
        // That something does not arrive cannot be polled for, so a fixed half second gives
        // wrongly sent input time to show up in the log.
        if (!done) Sleep(500);
        reached[a->name] = gained();
        return true;
      };
    }
    checks["close"] = [&] {
      // Answers an open question with No, as the window beneath it is disabled until then and the
      // close step would be refused.
      if (HWND box = FindWindowW(L"#32770", L"Question")) PostMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
      return true;
    };
    Checked run = run_checked(dir, steps, checks);
    HWND h = FindWindowW(nullptr, wide(title).c_str());
    if (h && !eventually([&] { return !IsWindow(h); })) end_process_of(h);
    // These windows are closed by the script's last steps. Whatever is left after a failed run is
    // ended here, or it would cover or take the front from the windows of the next state.
    for (const std::string& left : {"Cover over " + title, other_title})
      if (HWND w = FindWindowW(nullptr, wide(left).c_str())) end_process_of(w);

    EXPECT_EQ(run.code, 0) << dump(run.lines);
    for (const Action* a : run_actions) {
      SCOPED_TRACE(a->name);
      Json d = run.done(a->name);
      auto e = st.errors.find(a->name);
      if (e == st.errors.end()) {
        EXPECT_EQ(d["ok"], true) << dump(run.lines);
        if (!a->mark.empty()) {
          EXPECT_NE(reached[a->name].find(a->mark), std::string::npos) << reached[a->name];
        }
      } else {
        EXPECT_EQ(d["error"], e->second) << dump(run.lines);
        // Anything at all in the log counts, not just the action's mark: a refusal must come
        // before the first key, click or wheel turn is sent.
        EXPECT_EQ(reached[a->name], "") << "reached the program";
      }
    }
  }
}

// Runs the table of window and element states: open, disabled, read-only, minimised, covered,
// behind another window and so on.
TEST(DesktopEndToEnd, EveryActionIsDoneOrRefusedBeforeAnythingReachesTheProgram) { action_table(false); }

// A group box above or beneath the controls, a tab page, a frame, a label,
// a window that passes the press on and a click-through window: a click
// at a control's middle under each reaches the control.
TEST(DesktopEndToEnd, WhatDialogsLayOverTheirControlsTakesNoPress) { action_table(true); }

// Wine's own configuration program, laid out as property sheets are: its
// buttons lie on a page under the tab control. A mouse click on "Add
// application..." reaches the button, which opens its file dialog, as a
// user's click does.
TEST(DesktopEndToEnd, WinecfgsAddApplicationOpensItsFileDialog) {
  TempDir dir;
  Json window = {{"title", "Wine configuration"}, {"process", "winecfg.exe"}, {"class", ""}};
  Json add = {{"window", window},
              {"path", Json::array({{{"type", "Button"}, {"name", "Add application..."}}})}};
  HWND config = nullptr, chooser = nullptr;
  // Another dialog of winecfg's own than its main window.
  auto file_dialog = [&] {
    DWORD pid = 0;
    if (!config || !GetWindowThreadProcessId(config, &pid)) return false;
    // Passing the last window found back in makes FindWindowExW go on from there, so this walks
    // all top-level dialogs. Process, visibility and being another than the main window pick out
    // the file dialog, whose title is not needed.
    for (HWND h = nullptr; (h = FindWindowExW(nullptr, h, L"#32770", nullptr));) {
      DWORD owner = 0;
      GetWindowThreadProcessId(h, &owner);
      if (owner == pid && h != config && IsWindowVisible(h)) {
        chooser = h;
        return true;
      }
    }
    return false;
  };
  // The script has no closing step, because the file dialog is still open at its end. The test
  // closes both windows itself. w3 waits for nothing and is there for its breakpoint, at which the
  // dialog is looked for.
  Json steps = Json::array({
      step("w1", "launch", {{"path", "winecfg.exe"}, {"window", window}}),
      step("w2", "ui.click", {{"target", add}}),
      step("w3", "wait", {{"seconds", 0}}),
  });
  Checked run = run_checked(dir, steps,
                            {{"w2", [&] { return (config = FindWindowW(nullptr, L"Wine configuration")) != nullptr; }},
                             {"w3", [&] { return eventually(file_dialog); }}});
  // The file dialog goes first and is given up to 3 s to vanish before the main window is told to
  // cancel. Both messages are posted, so the test does not hang on a window that does not answer.
  if (chooser) PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
  if (config) {
    eventually([&] { return !chooser || !IsWindow(chooser); }, 3s);
    PostMessageW(config, WM_COMMAND, IDCANCEL, 0);
    if (!eventually([&] { return !IsWindow(config); }, 5s)) end_process_of(config);
  }

  EXPECT_TRUE(run.failed_checks.empty()) << ::testing::PrintToString(run.failed_checks) << "\n" << dump(run.lines);
  EXPECT_EQ(run.done("w2")["ok"], true) << dump(run.lines);
  EXPECT_EQ(run.code, 0) << dump(run.lines);
}

// A combo box is found by its type; a click at a point on its open list
// lands there and picks the item: the list is a window of its own, on top,
// but it is the combo box's and covers nothing of the window's. (The
// action x state table's cell of the target's own drop-down list.)
TEST(DesktopEndToEnd, AComboBoxIsFoundByItsTypeAndItsOpenListTakesTheClick) {
  TempDir dir;
  const std::string log = dir.str() + "\\combo.log";
  const std::string title = "Kolvane Combo " + std::to_string(GetCurrentProcessId());
  // Started here, so that where its list opens is known before the script
  // is written.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so this has to be a changeable buffer and not
  // a literal. The arguments are the log, the title, 0 for no closing by itself, and the option
  // that adds the combo box.
  std::wstring cmd = L"\"" + controls_exe().wstring() + L"\" \"" + wide(log) + L"\" \"" + wide(title) + L"\" 0 combo";
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // The thread handle is not needed. The process handle is kept for ending the program and waiting
  // for it after the run.
  CloseHandle(pi.hThread);
  HWND app = nullptr;
  // It logs its start once every control is there.
  eventually([&] { return read_file(log).find("started\n") != std::string::npos; });
  eventually([&] { return (app = FindWindowW(nullptr, wide(title).c_str())) != nullptr; });
  HWND colour = app ? FindWindowExW(app, nullptr, L"ComboBox", nullptr) : nullptr;
  std::optional<POINT> blue;  // the middle of the list's third row, from the window's corner
  if (colour) {
    SendMessageW(colour, CB_SHOWDROPDOWN, TRUE, 0);
    HWND list = nullptr;
    eventually([&] {
      // An open drop-down list is a top-level window and not a child of the program's window, so
      // it is searched for on the desktop. The process id tells it from the lists of other
      // programs, and the visibility from one that is closed.
      for (list = nullptr; (list = FindWindowExW(nullptr, list, L"ComboLBox", nullptr));) {
        DWORD pid = 0;
        GetWindowThreadProcessId(list, &pid);
        if (pid == pi.dwProcessId && IsWindowVisible(list)) return true;
      }
      return false;
    });
    RECT lr{}, fr = rect_of(app), cr{};
    GetWindowRect(list, &lr);
    GetClientRect(list, &cr);
    // Rows start at the top of the client area, below the list's border, so the height is measured
    // from here and not from the outer rectangle.
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    LRESULT row = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
    // Closes the list again, since opening it is the script's own first step.
    SendMessageW(colour, CB_SHOWDROPDOWN, FALSE, 0);
    // The middle of the third row lies two and a half rows down: with rows of 16 pixels that is 16
    // * 5 / 2 = 40, halfway between 32 and 48. Taking off the frame's corner turns the screen
    // position into the point relative to the window that the script needs. If nothing could be
    // measured, blue stays empty and no script is run.
    if (row > 0 && lr.bottom > lr.top)
      blue = POINT{(lr.left + lr.right) / 2 - fr.left, origin.y + static_cast<LONG>(row) * 5 / 2 - fr.top};
  }
  Json window = {{"title", title}, {"process", "kolvane-test-controls"}, {"class", ""}};
  Json combo = {{"window", window},
                {"path", Json::array({{{"type", "ComboBox"}, {"name", ""}, {"aid", ""}, {"cls", ""}, {"idx", 0}}})}};
  Json steps = Json::array({
      step("o1", "ui.click", {{"target", combo}}),
      step("o2", "ui.click",
           {{"target", {{"window", window}, {"point", {{"x", blue ? blue->x : 0}, {"y", blue ? blue->y : 0}}}}}}),
      step("o3", "ui.read", {{"target", combo}, {"var", "chosen"}}),
      step("o4", "window.close", {{"window", window}}),
  });
  auto log_has = [&](const std::string& line) {
    return eventually([&] { return read_file(log).find(line + "\n") != std::string::npos; });
  };
  Checked run;
  if (blue) run = run_checked(dir, steps, {{"o2", [&] { return log_has("colour dropped"); }},
                                           {"o3", [&] { return log_has("colour Blue"); }}});
  bool closed = eventually([&] { return app && !IsWindow(app); });
  // Goes by the process handle and not by the window, so the program is ended even if its window
  // was never found.
  if (!closed) TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hProcess);

  // Comes after the clean-up on purpose: ASSERT leaves the test at once, and the program would
  // otherwise stay open.
  ASSERT_TRUE(blue) << "the list did not open: " << read_file(log);
  EXPECT_TRUE(run.failed_checks.empty()) << ::testing::PrintToString(run.failed_checks) << "\n"
                                         << dump(run.lines) << read_file(log);
  EXPECT_EQ(run.code, 0) << dump(run.lines);
  EXPECT_EQ(run.var("chosen"), "Blue") << dump(run.lines);
  EXPECT_TRUE(closed);
}

// A combo box reads, clears and takes a value as a field does: an editable
// one through the text of its edit part, a drop-down list through its
// items, where a value is the choice of the item of that text.
TEST(DesktopEndToEnd, ComboBoxesReadClearAndTakeValuesAsTheirFieldsDo) {
  TempDir dir;
  const std::string log = dir.str() + "\\combos.log";
  const std::string title = "Kolvane Combos " + std::to_string(GetCurrentProcessId());
  Json window = {{"title", title}, {"process", "kolvane-test-controls"}, {"class", ""}};
  // Both combo boxes have the same type and no name, so the automation id tells them apart.
  auto combo = [&](const std::string& aid) {
    return Json{
        {"window", window},
        {"path",
         Json::array(
             {{{"type", "ComboBox"}, {"name", ""}, {"aid", aid}, {"cls", ""}, {"idx", 0}}})}};
  };
  const Json name = combo("115"), colour = combo("114");
  auto type = [](const Json& target, const std::string& text, const std::string& mode, bool clear) {
    return Json{{"target", target}, {"text", text}, {"mode", mode}, {"clear", clear}};
  };
  auto read = [](const Json& target, const std::string& var) {
    return Json{{"target", target}, {"prop", "value"}, {"var", var}};
  };
  auto go_on = [](Json params) {
    params["onError"] = "continue";
    return params;
  };
  // c2 to c10 work on the editable box and c11 to c18 on the drop-down list. c9 adds to what c8
  // set, because clear is off, giving "by value". c14 and c15 must fail, the second because "blue"
  // differs from "Blue" in case alone, and c16 then shows that a refused value leaves the old
  // choice in place although clear was set.
  Json steps = Json::array({
      step("c1", "launch",
           {{"path", narrow(controls_exe().wstring())},
            {"args", "\"" + log + "\" \"" + title + "\" 0 combo"},
            {"window", window}}),
      step("c2", "ui.read", read(name, "shown")),
      // The field has the keyboard after this, so that the next focus
      // selects nothing: the clearing alone must empty it.
      step("c3", "ui.type", type(name, "NEW", "keys", false)),
      step("c4", "ui.type", type(name, "P", "keys", true)),
      step("c5", "ui.read", read(name, "keys")),
      step("c6", "ui.type", type(name, "pasted", "paste", true)),
      step("c7", "ui.read", read(name, "pasted")),
      step("c8", "ui.type", type(name, "by", "value", true)),
      step("c9", "ui.type", type(name, " value", "value", false)),
      step("c10", "ui.read", {{"target", name}, {"var", "set"}}),
      step("c11", "ui.read", read(colour, "unchosen")),
      step("c12", "ui.type", type(colour, "Blue", "value", true)),
      step("c13", "ui.read", {{"target", colour}, {"var", "chosen"}}),
      step("c14", "ui.type", go_on(type(colour, "Purple", "value", true))),
      step("c15", "ui.type", go_on(type(colour, "blue", "value", true))),
      step("c16", "ui.read", read(colour, "kept")),
      step("c17", "ui.type", type(colour, "", "keys", true)),
      step("c18", "ui.read", read(colour, "emptied")),
      step("c19", "window.close", {{"window", window}}),
  });
  HWND app = nullptr;
  Checked run = run_checked(
      dir, steps,
      {{"c2", [&] { return (app = FindWindowW(nullptr, wide(title).c_str())) != nullptr; }}});
  bool closed = eventually([&] { return app && !IsWindow(app); });
  if (!closed) end_process_of(app);

  const std::string seen = read_file(log);
  EXPECT_TRUE(run.failed_checks.empty()) << dump(run.lines) << seen;
  EXPECT_EQ(run.code, 0) << dump(run.lines);
  EXPECT_EQ(run.var("shown"), "old name") << dump(run.lines);
  EXPECT_EQ(run.var("keys"), "P") << dump(run.lines);
  EXPECT_EQ(run.var("pasted"), "pasted") << dump(run.lines);
  EXPECT_EQ(run.var("set"), "by value") << dump(run.lines);
  EXPECT_EQ(run.var("unchosen"), "") << dump(run.lines);
  EXPECT_EQ(run.var("chosen"), "Blue") << dump(run.lines);
  EXPECT_EQ(run.done("c14")["error"], "cannot set the value: the list has no item \"Purple\"")
      << dump(run.lines);
  EXPECT_EQ(run.done("c15")["error"], "cannot set the value: the list has no item \"blue\"")
      << dump(run.lines);
  EXPECT_EQ(run.var("kept"), "Blue") << dump(run.lines);
  EXPECT_EQ(run.var("emptied"), "") << dump(run.lines);
  // The program heard of the choice as of a user's, once.
  EXPECT_NE(seen.find("colour Blue\n"), std::string::npos) << seen;
  // The first and the last occurrence are the same, so there is exactly one: setting the value
  // told the program once, and the refused "blue" did not choose the item again.
  EXPECT_EQ(seen.find("colour Blue\n"), seen.rfind("colour Blue\n")) << seen;
  EXPECT_TRUE(closed);
}

// Wine's own configuration program: its Windows version is a drop-down
// list, read as the item it shows and set by an item's text. The version
// is put back before the window is closed, which discards the change.
TEST(DesktopEndToEnd, WinecfgsWindowsVersionIsReadAndChosen) {
  TempDir dir;
  Json window = {{"title", "Wine configuration"}, {"process", "winecfg.exe"}, {"class", ""}};
  // The first combo box found in the window, which the check under w2 looks up a second time by
  // its own route through the window tree, so that the two can be compared.
  Json version = {
      {"window", window},
      {"path",
       Json::array({{{"type", "ComboBox"}, {"name", ""}, {"aid", ""}, {"cls", ""}, {"idx", 0}}})}};
  // w5 types the text that w2 stored, through the placeholder {{before}}, so the script need not
  // know which version was set on this machine.
  Json steps = Json::array({
      step("w1", "launch", {{"path", "winecfg.exe"}, {"window", window}}),
      step("w2", "ui.read", {{"target", version}, {"prop", "value"}, {"var", "before"}}),
      step("w3", "ui.type",
           {{"target", version}, {"text", "Windows 7"}, {"mode", "value"}, {"clear", true}}),
      step("w4", "ui.read", {{"target", version}, {"var", "after"}}),
      step("w5", "ui.type",
           {{"target", version}, {"text", "{{before}}"}, {"mode", "value"}, {"clear", true}}),
      step("w6", "window.close", {{"window", window}}),
  });
  // What the box itself says it shows, asked by this program.
  HWND box = nullptr;
  // Asks the box directly, so the runner's reading is compared with a second source. The length is
  // checked first because CB_GETLBTEXT is not told the size of the buffer: 127 characters and the
  // closing null are the most that fit.
  auto shown = [&] {
    LRESULT i = SendMessageW(box, CB_GETCURSEL, 0, 0);
    wchar_t buf[128] = {};
    if (i == CB_ERR || SendMessageW(box, CB_GETLBTEXTLEN, i, 0) >= 128)
      return std::string("<none>");
    SendMessageW(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
    return narrow(buf);
  };
  std::string shown_first, shown_set, shown_back;
  Checked run = run_checked(
      dir, steps,
      {{"w2",
        [&] {
          HWND top = FindWindowW(nullptr, L"Wine configuration");
          // The box on the first page, below the page's own dialog.
          for (HWND page = top ? FindWindowExW(top, nullptr, L"#32770", nullptr) : nullptr;
               page && !box; page = FindWindowExW(top, page, L"#32770", nullptr))
            box = FindWindowExW(page, nullptr, L"ComboBox", nullptr);
          if (box) shown_first = shown();
          return box != nullptr;
        }},
       {"w5", [&] { return !(shown_set = shown()).empty(); }},
       {"w6", [&] { return !(shown_back = shown()).empty(); }}});
  HWND top = box ? GetAncestor(box, GA_ROOT) : nullptr;
  bool closed = eventually([&] { return top && !IsWindow(top); });
  if (!closed) end_process_of(top);

  EXPECT_TRUE(run.failed_checks.empty()) << ::testing::PrintToString(run.failed_checks) << "\n"
                                         << dump(run.lines);
  EXPECT_EQ(run.code, 0) << dump(run.lines);
  ASSERT_TRUE(run.var("before").is_string()) << dump(run.lines);
  EXPECT_EQ(run.var("before"), shown_first);
  EXPECT_NE(shown_first, "<none>");
  EXPECT_EQ(run.var("after"), "Windows 7") << dump(run.lines);
  EXPECT_EQ(shown_set, "Windows 7");
  EXPECT_EQ(shown_back, shown_first);
  EXPECT_TRUE(closed);
}

// Every lookup walks the whole window, whatever its timeout: in a window of
// 2,000 children the last one listed is found with a timeout of 0, and an
// absent element is reported absent (or gone) after one whole walk.
TEST(DesktopEndToEnd, LookupsInACrowdedWindowWalkItWhole) {
  TempDir dir;
  std::string log = dir.str() + "\\crowd.log";
  std::string title = "Kolvane Crowd " + std::to_string(GetCurrentProcessId());
  Json window = {{"title", title}, {"process", "kolvane-test-controls"}, {"class", ""}};
  auto button = [&](const std::string& name) {
    return Json{{"window", window},
                {"path", Json::array({{{"type", "Button"}, {"name", name}, {"aid", ""}, {"cls", ""}, {"idx", 0}}})}};
  };
  // With the program's own visible controls, 2,000 children in all.
  const int crowd = 1989;
  const std::string last = "Crowd " + std::to_string(crowd - 1);
  // A timeout of 0 must still allow one complete walk: n2 and n5 have to find the very last
  // button, and n3 and n6 may call "Nowhere" missing only after looking at everything. For n4 the
  // same absence is a success, as it waits for the element to be gone.
  Json steps = Json::array({
      step("n1", "launch", {{"path", narrow(controls_exe().wstring())},
                            {"args", "\"" + log + "\" \"" + title + "\" 0 children:" + std::to_string(crowd)},
                            // 2,000 buttons take a loaded machine more than the usual 10 s
                            {"window", window}, {"timeout", 60}}),
      step("n2", "ui.click", {{"target", button(last)}, {"mode", "invoke"}, {"timeout", 0}}),
      step("n3", "ui.click", {{"target", button("Nowhere")}, {"timeout", 0}, {"onError", "continue"}}),
      step("n4", "ui.wait", {{"target", button("Nowhere")}, {"state", "disappear"}, {"timeout", 0}}),
      step("n5", "ui.wait", {{"target", button(last)}, {"state", "appear"}, {"timeout", 0}}),
      step("n6", "ui.wait", {{"target", button("Nowhere")}, {"state", "appear"}, {"timeout", 0},
                             {"onError", "continue"}}),
      step("n7", "window.close", {{"window", window}}),
  });
  HWND app = nullptr;
  int children = 0;
  bool last_is_last = false;
  std::map<std::string, std::function<bool()>> checks = {
      {"n2", [&] {
         app = FindWindowW(nullptr, wide(title).c_str());
         // Walks the children in their order in the window and counts the visible ones.
         // last_is_last is overwritten at each, so after the loop it tells whether the final
         // visible child is the button that the script looks for.
         for (HWND c = GetWindow(app, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
           if (IsWindowVisible(c)) {
             ++children;
             last_is_last = window_text(c) == last;
           }
         return app != nullptr;
       }},
  };
  Checked run = run_checked(dir, steps, checks);
  if (app && !eventually([&] { return !IsWindow(app); })) end_process_of(app);

  EXPECT_TRUE(run.failed_checks.empty()) << dump(run.lines);
  EXPECT_EQ(children, 2000);
  EXPECT_TRUE(last_is_last);
  EXPECT_EQ(run.code, 0) << dump(run.lines);
  EXPECT_EQ(run.done("n2")["ok"], true) << dump(run.lines);
  EXPECT_EQ(run.done("n3")["error"], "Button \"Nowhere\" not found within 0 s") << dump(run.lines);
  EXPECT_EQ(run.done("n4")["ok"], true) << dump(run.lines);
  EXPECT_EQ(run.done("n5")["ok"], true) << dump(run.lines);
  EXPECT_EQ(run.done("n6")["error"], "Button \"Nowhere\" did not appear within 0 s") << dump(run.lines);
  // The button found at the end of the walk was also really pressed: the program logs its number.
  EXPECT_TRUE(eventually([&] { return read_file(log).find("crowd " + std::to_string(crowd - 1) + "\n") != std::string::npos; }))
      << read_file(log);
}

// A stop line ends a long typing at once instead of after its last key.
TEST(DesktopEndToEnd, AStopEndsTheTypingMidway) {
  TempDir dir;
  std::string log = dir.str() + "\\stopped.log";
  std::string title = "Kolvane Stopped " + std::to_string(GetCurrentProcessId());
  Json window = {{"title", title}, {"process", "kolvane-test-controls"}, {"class", ""}};
  Json field = {{"window", window}, {"path", Json::array({{{"type", "Edit"}, {"name", ""}, {"aid", ""}, {"cls", ""}, {"idx", 0}}})}};
  std::string text(400, 'z');
  Json steps = Json::array({
      step("s1", "launch", {{"path", narrow(controls_exe().wstring())},
                            {"args", "\"" + log + "\" \"" + title + "\""}, {"window", window}}),
      step("s2", "ui.type", {{"target", field}, {"text", text}}),
  });
  // Talks to the runner directly, as run_checked sends nothing but "resume" and this test has to
  // send "stop" in the middle of a step.
  RunnerProcess p({"--events", dir.write("stop.brix", script_text(steps))});
  std::vector<Json> lines;
  bool asked = false;
  while (auto line = p.read_line(60s)) {
    Json v = Json::parse(*line, nullptr, false);
    lines.push_back(v);
    if (!asked && v["kind"] == "step" && v["id"] == "s2") {
      // The step line comes when typing begins. A second later some of the 400 characters are on
      // their way but, as the last check expects, not all. asked keeps the line from being sent
      // twice.
      Sleep(1000);
      p.write_line("stop");
      asked = true;
    }
    if (v["kind"] == "outcome") break;
  }
  int code = p.wait(30s);
  HWND app = FindWindowW(nullptr, wide(title).c_str());
  // The script has no closing step, so the program is still open after the stopped run and its
  // field can be read. It is ended right afterwards, ahead of the assertions that may leave the
  // test.
  std::string typed = app ? window_text(FindWindowExW(app, nullptr, L"Edit", nullptr)) : "<no window>";
  end_process_of(app);

  // A stopped run has an exit code of its own, 3, apart from the 0 of a finished one. The end
  // line, which comes directly before the outcome, must say "stopped" as well.
  EXPECT_EQ(code, 3) << dump(lines);
  ASSERT_FALSE(lines.empty());
  Json end = lines.size() >= 2 ? lines[lines.size() - 2] : Json();
  ASSERT_EQ(end["kind"], "end") << dump(lines);
  EXPECT_EQ(end["stopped"], true) << dump(lines);
  // The run ended before its last key.
  EXPECT_LT(typed.size(), 400u) << typed;
}

// A program started by the runner must not inherit the write end of the runner's output pipe. If
// it did, whoever reads the events would see no end of the output until that program closed too.
TEST(DesktopEndToEnd, ALaunchedProgramDoesNotHoldTheEventPipe) {
  TempDir dir;
  std::string log = dir.str() + "\\held.log";
  std::string title = "Kolvane Held " + std::to_string(GetCurrentProcessId());
  Json steps = Json::array({step(
      "h1", "launch",
      {{"path", narrow(controls_exe().wstring())}, {"args", "\"" + log + "\" \"" + title + "\""}, {"wait", true}})});
  std::string path = dir.write("held.brix", script_text(steps));
  RunnerProcess p({"--events", path});
  // The output ends with the runner, while the program it started lives on.
  int code = p.wait(30s);
  // Asked only after the runner has exited, while the launched program is still running, as the
  // search for its window below confirms. At this point nothing but an inherited handle could keep
  // the pipe open.
  EXPECT_TRUE(p.output_ended(20s));
  auto lines = p.read_rest(1s);
  HWND app = FindWindowW(nullptr, wide(title).c_str());
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"outcome\""), std::string::npos) << lines.back();
  EXPECT_NE(app, nullptr);
  if (app) {
    // No step closes the program, so the test asks it to close as a user would and ends the
    // process only if the window stays.
    PostMessageW(app, WM_CLOSE, 0, 0);
    if (!eventually([&] { return !IsWindow(app); })) end_process_of(app);
  }
}

}  // namespace
}  // namespace desktop_tests
}  // namespace kolvane::e2e
