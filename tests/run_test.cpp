// Run mode end to end: the real runner with pipes, its exact output lines
// (without "ms"), its log files and exit codes.
#include <gtest/gtest.h>

#include <regex>

#include "tests/runner_process.h"

namespace kolvane::e2e {
namespace run_tests {
namespace {

using Lines = std::vector<std::string>;
using Json = nlohmann::ordered_json;

// A script file text: the given steps, no step delay.
std::string script(const std::string& name, const std::string& steps, const std::string& extra = "") {
  // The name, steps and extra texts are pasted in unescaped, so they must already be valid JSON.
  // The extra text lands right after stepDelay inside settings and therefore has to begin with a
  // comma, as in ,"showOverlay":false.
  return R"({"format":"kolvane","version":1,"name":")" + name + R"(","settings":{"stepDelay":0)" +
         extra + R"(},"vars":[],"steps":)" + steps + "}";
}

// The tests compare whole lines as text, so the keys must be added in the order the runner prints
// them; ordered_json keeps that order and dump() adds no spaces. The Json parameters let a caller
// pass nullptr for null, or {{"x", 5}} for an object.
std::string outcome_line(bool ok, bool stopped, const Json& error, const Json& failed, const Json& vars) {
  Json v = Json::object();
  v["kind"] = "outcome";
  v["ok"] = ok;
  v["stopped"] = stopped;
  v["error"] = error;
  v["failedStep"] = failed;
  v["vars"] = vars;
  return v.dump();
}

// A script refused before it starts gives this one line: not ok, not stopped, no failed step and
// an empty vars object. dump() escapes the newlines in the message, so it stays a single line.
std::string fatal_line(const std::string& message) {
  return outcome_line(false, false, message, nullptr, Json::object());
}

// The log text without the time of day in front of each line.
Lines log_lines(const std::string& text) {
  Lines lines;
  // Turns "12:00:00.123 end" into "end". The dot does not match a carriage return, so a line
  // ending in one would not fit the form either.
  std::regex form(R"(^\d\d:\d\d:\d\d\.\d\d\d (.*)$)");
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string l = text.substr(start, nl - start);
    std::smatch m;
    // A line that does not fit the form is kept with a mark instead of dropped, so the callers'
    // line counts and comparisons show it.
    if (std::regex_match(l, m, form)) lines.push_back(m[1]);
    else lines.push_back("(untimed) " + l);
  }
  // Text after the last newline is a line that was not finished; the mark makes it differ from any
  // expected line.
  if (start < text.size()) lines.push_back("(unterminated) " + text.substr(start));
  return lines;
}

// Waits for a message box of this caption, answers its text and presses OK.
std::optional<std::string> close_message_box(const std::wstring& caption) {
  // Up to 100 looks, 100 ms apart, give the box about ten seconds to appear. After that the caller
  // gets no value, which compares unequal to any expected text.
  for (int i = 0; i < 100; ++i) {
    // #32770 is the window class of Windows dialogs, message boxes included. The search covers the
    // whole desktop, so a different dialog with the same caption would be answered too.
    HWND box = FindWindowW(L"#32770", caption.c_str());
    if (box) {
      wchar_t text[2048] = {};
      // 0xFFFF is the control id of a message box's text. The buffer holds 2047 characters and a
      // terminator; longer text would be cut.
      GetDlgItemTextW(box, 0xFFFF, text, 2048);
      std::string s = narrow(text);
      s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
      // The text has to be read before this, since OK destroys the box. Posting returns at once
      // and does not wait for the box's owner to handle the message.
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return s;
    }
    Sleep(100);
  }
  return std::nullopt;
}

// The same load failure is reported in three places depending on the arguments: as an event line,
// in the log, or in a message box. Exit code 2 stays the same in all of them.
TEST(RunMode, ScriptThatCannotBeLoaded) {
  TempDir dir;
  std::string path = dir.write("bad.brix", R"({"format":"Other","steps":[]})");
  std::string message = path + "\n\nnot an Kolvane script (format \"Other\")";

  Finished events = run_to_end({"--events", path});
  EXPECT_EQ(events.code, 2);
  EXPECT_EQ(events.lines, Lines{fatal_line(message)});

  // The folders logs and new are not made by the test, so the log can be found only if the runner
  // creates the whole path.
  std::string log = dir.str() + "\\logs\\new\\run.log";
  Finished logged = run_to_end({path, "--log", log});
  EXPECT_EQ(logged.code, 2);
  EXPECT_TRUE(logged.lines.empty());
  // The message spans several lines and only the first carries a time, so log_lines would mark the
  // others as untimed. The text is compared raw instead: 13 characters are the time "HH:MM:SS.mmm"
  // and one space.
  std::string logged_text = read_file(log);
  EXPECT_TRUE(std::regex_match(logged_text.substr(0, 13), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d )"))) << logged_text;
  // substr throws when the start lies beyond the end; std::min turns a log shorter than 13
  // characters into an empty text and a plain failed comparison.
  EXPECT_EQ(logged_text.substr(std::min<std::size_t>(13, logged_text.size())), "ERROR " + message + "\n");

  RunnerProcess plain({path});
  // The box must be answered before the wait, because the process stays alive until someone
  // presses OK.
  EXPECT_EQ(close_message_box(L"Kolvane"), message);
  EXPECT_EQ(plain.wait(), 2);
  EXPECT_TRUE(plain.read_rest().empty());

  Finished missing = run_to_end({"--events", dir.str() + "\\missing.brix"});
  EXPECT_EQ(missing.code, 2);
  ASSERT_EQ(missing.lines.size(), 1u);
  // rfind with position 0 tests for a prefix. The reason after the colon is left unchecked.
  EXPECT_EQ(Json::parse(missing.lines[0])["error"].get<std::string>().rfind("cannot read " + dir.str() + "\\missing.brix: ", 0), 0u);
}

// The unknown types are listed once each in the order they are met, children before else: bogus,
// zap, alpha, Wait. The second bogus adds nothing, the disabled if is searched as well, and Wait
// is unknown because type names are case-sensitive.
TEST(RunMode, UnknownStepTypesAreRefusedEvenWhenDisabled) {
  TempDir dir;
  std::string path = dir.write("unknown.brix", script("u", R"([
    {"id":"a","type":"wait","params":{"seconds":0}},
    {"id":"b","type":"bogus"},
    {"id":"c","type":"if","enabled":false,"children":[{"type":"zap"},{"type":"bogus"}],
     "else":[{"type":"alpha"}]},
    {"id":"d","type":"Wait"}])"));
  Finished f = run_to_end({"--events", "--yes", path});
  EXPECT_EQ(f.code, 2);
  // The single fatal line also shows that nothing ran: the valid step a comes first, yet there is
  // no start or step event.
  EXPECT_EQ(f.lines, Lines{fatal_line(path + "\n\nUnknown steps: bogus, zap, alpha, Wait")});
}

// Two ways to end early. A Stop step is a success that was stopped (ok true, code 3), while a
// failing step is not ok and was not stopped (code 1).
TEST(RunMode, StopStepAndFailingStep) {
  TempDir dir;
  std::string stop = dir.write("stop.brix", script("", R"([
    {"id":"s1","type":"set","params":{"var":"x","value":"1"}},
    {"id":"s2","type":"stop"},
    {"id":"s3","type":"set","params":{"var":"y","value":"2"}}])"));
  Finished stopped = run_to_end({"--events", stop});
  EXPECT_EQ(stopped.code, 3);
  // The total counts all three steps although s3 is never reached, so y is missing from the events
  // and from the outcome's vars.
  EXPECT_EQ(stopped.lines, (Lines{
      R"({"kind":"start","name":"","total":3})",
      R"({"kind":"step","id":"s1","line":"Set variable · x = 1","n":1})",
      R"({"kind":"var","name":"x","value":"1"})",
      R"({"kind":"stepDone","id":"s1","ok":true,"error":null})",
      R"({"kind":"step","id":"s2","line":"Stop script","n":2})",
      R"({"kind":"log","level":"info","text":"script stopped by a Stop step"})",
      R"({"kind":"stepDone","id":"s2","ok":true,"error":null})",
      R"({"kind":"end","ok":true,"stopped":true,"error":null})",
      outcome_line(true, true, nullptr, nullptr, {{"x", "1"}})}));

  // The value 5 is a number, not text: the step's line shows nothing after the equals sign, but
  // the var event, the log and the outcome carry 5 without quotes.
  std::string failing = dir.write("fail.brix", script("Failing: run/1", R"([
    {"id":"s1","type":"set","params":{"var":"x","value":5}},
    {"id":"s2","type":"set","params":{"var":""}}])"));
  std::string log = dir.str() + "\\fail.log";
  // The language changes the step lines only; the event fields, the error text and the log's own
  // words stay English.
  Finished failed = run_to_end({"--events", "--lang", "vi", failing, "--log", log});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.lines, (Lines{
      R"({"kind":"start","name":"Failing: run/1","total":2})",
      R"({"kind":"step","id":"s1","line":"Đặt biến · x = ","n":1})",
      R"({"kind":"var","name":"x","value":5})",
      R"({"kind":"stepDone","id":"s1","ok":true,"error":null})",
      R"({"kind":"step","id":"s2","line":"Đặt biến ·  = ","n":2})",
      R"({"kind":"stepDone","id":"s2","ok":false,"error":"no variable name"})",
      R"({"kind":"end","ok":false,"stopped":false,"error":"no variable name"})",
      outcome_line(false, false, "no variable name", "s2", {{"x", 5}})}));
  Lines logged = log_lines(read_file(log));
  // One heading, then step, variable and ok for s1, step and FAILED for s2, and the end line make
  // seven.
  ASSERT_EQ(logged.size(), 7u);
  EXPECT_EQ(logged[0], "Kolvane run: Failing: run/1 (" + failing + ")");
  EXPECT_EQ(logged[1], "[1] s1 Đặt biến · x = ");
  EXPECT_EQ(logged[2], "    x = 5");
  // Durations differ from run to run, so lines that contain them are matched by pattern, and the
  // text is printed if the match fails.
  EXPECT_TRUE(std::regex_match(logged[3], std::regex(R"(    ok \(\d+ ms\))"))) << logged[3];
  EXPECT_EQ(logged[4], "[2] s2 Đặt biến ·  = ");
  EXPECT_EQ(logged[5], "    FAILED s2: no variable name");
  EXPECT_TRUE(std::regex_match(logged[6], std::regex(R"(end ok=false stopped=false \d+ ms no variable name)"))) << logged[6];
}

TEST(RunMode, FailureReportsWithoutTheEditor) {
  TempDir dir;
  std::string failing = dir.write("fail.brix", script("Box caption", R"([{"id":"s1","type":"set","params":{"var":""}}])",
                                                      R"(,"showOverlay":false)"));
  // Double-clicked without an overlay: one error box, captioned with the
  // display name.
  RunnerProcess plain({failing});
  EXPECT_EQ(close_message_box(L"Box caption"), "no variable name");
  EXPECT_EQ(plain.wait(), 1);

  // A parent that stopped reading does not stop the run, its log or its code.
  std::string log = dir.str() + "\\closed.log";
  RunnerProcess deaf({"--events", failing, "--log", log}, false);
  EXPECT_EQ(deaf.wait(), 1);
  Lines logged = log_lines(read_file(log));
  // Heading, step, FAILED and end: the log is complete even though the events had no reader.
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[2], "    FAILED s1: no variable name");
}

TEST(RunMode, DefaultLogIsNamedAfterTheScript) {
  TempDir dir;
  std::string path = dir.write("my script.brix", script("", R"([{"id":"s1","type":"wait","params":{"seconds":0}}])"));
  std::string local = dir.str() + "\\local";
  // The runner is started with a copy of this process's environment, so the variable must be set
  // before both runs; it points the default log folder into the temporary directory.
  SetEnvironmentVariableW(L"LOCALAPPDATA", wide(local).c_str());
  Finished first = run_to_end({"--events", path});
  Finished second = run_to_end({"--events", path});
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(second.code, 0);
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(wide(local)) / L"Kolvane" / L"logs"))
    names.push_back(narrow(e.path().filename().wstring()));
  // Two runs in one second must not share a file.
  ASSERT_EQ(names.size(), 2u);
  // A directory iterator promises no order, so both names are tested against one pattern in which
  // the -2 is optional. It appears when the two runs start within the same second.
  for (const auto& n : names) {
    // The blank in the file name becomes an underscore in the log's name, while the heading inside
    // the log keeps "my script". With an empty name in the script, both come from the file name.
    EXPECT_TRUE(std::regex_match(n, std::regex(R"(my_script-\d{8}-\d{6}(-2)?\.log)"))) << n;
    Lines l = log_lines(read_file(local + "\\Kolvane\\logs\\" + n));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "Kolvane run: my script (" + path + ")");
    EXPECT_EQ(l[1], "[1] s1 Wait · 0 s");
  }
}

// An exported program is the runner's own file followed by the script, the script's length in
// eight bytes and an eight-character mark. The length and the mark have fixed sizes, so they can
// be read backwards from the end of the file.
TEST(RunMode, ExportedProgramRunsTheScriptAtItsEnd) {
  TempDir dir;
  std::string payload = script("Exported one", R"([{"id":"s1","type":"set","params":{"var":"x","value":"1"}}])");
  std::string program = read_file(narrow(runner_exe().wstring()));
  ASSERT_FALSE(program.empty());
  std::string trailer(8, '\0');
  // Writes the length with its lowest byte first. For a payload of 300 bytes, which is 0x12C, the
  // trailer starts with 2C 01 and the other six bytes are zero.
  for (int i = 0; i < 8; ++i) trailer[i] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
  std::string exe = dir.write("exported.exe", program + payload + trailer + "BRIXPAY1");
  std::string local = dir.str() + "\\local";
  SetEnvironmentVariableW(L"LOCALAPPDATA", wide(local).c_str());

  // Started without arguments, as a user starts it: no lines, a log.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it needs this modifiable buffer and not a
  // constant string.
  std::wstring cmd = quote_arg(wide(exe));
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    FAIL() << start_failure(cmd);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  // Starting from 99 keeps a failed GetExitCodeProcess from looking like exit code 0. If the wait
  // above timed out, the code read is that of a running process, which is not 0 either.
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  EXPECT_EQ(code, 0u);
  std::vector<std::filesystem::path> logs;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(wide(local)) / L"Kolvane" / L"logs"))
    logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(std::regex_match(narrow(logs[0].filename().wstring()), std::regex(R"(Exported_one-\d{8}-\d{6}\.log)")));
  Lines l = log_lines(read_file(narrow(logs[0].wstring())));
  ASSERT_EQ(l.size(), 5u);
  // The heading names the executable itself as the script's path, because the script was read from
  // there.
  EXPECT_EQ(l[0], "Kolvane run: Exported one (" + exe + ")");
  // Text values are logged in quotes, unlike the number in StopStepAndFailingStep, which is logged
  // as x = 5.
  EXPECT_EQ(l[2], "    x = \"1\"");
}

TEST(RunMode, StoppedByTheStopLineAndByTheEndOfInput) {
  TempDir dir;
  std::string path = dir.write("long.brix", script("long", R"([{"id":"w","type":"wait","params":{"seconds":30}}])"));
  for (bool by_line : {true, false}) {
    SCOPED_TRACE(by_line ? "stop line" : "end of input");
    RunnerProcess p({"--events", path});
    EXPECT_EQ(p.read_line(), R"({"kind":"start","name":"long","total":1})");
    EXPECT_EQ(strip_ms(p.read_line().value_or("")), R"({"kind":"step","id":"w","line":"Wait · 30 s","n":1})");
    // The clock starts only after the step event was read, so the wait step has already begun and
    // the time measured is that of the stop alone.
    auto asked = std::chrono::steady_clock::now();
    // The blanks around the word check that the runner trims the lines it reads.
    if (by_line) p.write_line("  stop ");
    else p.close_input();
    // The wait is cut short at once; the process then stays as long as the
    // overlay shows the stop (1 s).
    Lines rest;
    // An ended or silent output gives an empty text here, so the comparison fails instead of
    // value() throwing.
    for (int i = 0; i < 2; ++i) rest.push_back(strip_ms(p.read_line(std::chrono::seconds(5)).value_or("")));
    // well short of the wait's 30 s, however busy the machine: the stop cut it short
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(15));
    // The interrupted wait gets no stepDone: end follows directly. Unlike a Stop step, a stop from
    // outside gives ok false, yet the exit code is 3 in both cases.
    EXPECT_EQ(rest, (Lines{R"({"kind":"end","ok":false,"stopped":true,"error":null})",
                           outcome_line(false, true, nullptr, nullptr, Json::object())}));
    EXPECT_EQ(p.wait(std::chrono::seconds(5)), 3);
    EXPECT_TRUE(p.read_rest().empty());
  }
}

const char* kThreeSets = R"([
    {"id":"s1","type":"set","params":{"var":"a","value":"1"}},
    {"id":"s2","type":"set","params":{"var":"b","value":"2"}},
    {"id":"s3","type":"set","params":{"var":"c","value":"3"}}])";

// The events of one successful set step with an English line. The value is placed in quotes, so
// this fits text values only, and nothing is escaped.
Lines set_step(const std::string& id, const std::string& var, const std::string& value, int n) {
  return {R"({"kind":"step","id":")" + id + R"(","line":"Set variable · )" + var + " = " + value +
              R"(","n":)" + std::to_string(n) + "}",
          R"({"kind":"var","name":")" + var + R"(","value":")" + value + R"("})",
          R"({"kind":"stepDone","id":")" + id + R"(","ok":true,"error":null})"};
}

// Returns fewer than n lines if the output ends or goes silent, so the caller's comparison shows
// what did arrive. Asking for more lines than the runner prints before it pauses would only wait
// in vain.
Lines read_n(RunnerProcess& p, std::size_t n) {
  Lines lines;
  while (lines.size() < n) {
    auto l = p.read_line();
    if (!l) break;
    lines.push_back(strip_ms(*l));
  }
  return lines;
}

Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The last "loop N" number among output lines or log lines.
long last_loop(const Lines& lines) {
  // Two forms are accepted, "text":"loop 7 in an event and info: loop 7 in the log, so the same
  // function measures both and the numbers can be compared.
  static const std::regex loop(R"((?:"text":"|info: )loop (\d+))");
  long last = 0;
  for (const std::string& l : lines) {
    std::smatch m;
    if (std::regex_search(l, m, loop)) last = std::stol(m[1]);
  }
  return last;
}

// A loop that never ends a step holds its lines for no step end: they still
// go out as it runs, to the parent and to the log alike, so a run that is
// killed leaves a log as far along as its events, give or take a moment.
TEST(RunMode, KilledLoopLeavesItsLogAsFarAsItsEvents) {
  TempDir dir;
  // Each pass looks for files that are not there: slow enough that a pass's
  // lines would wait a long time for 64 KB of them.
  std::string cond;
  // Joins 40 tests into one condition, !exists('C:/kolvane-none/0') &&
  // !exists('C:/kolvane-none/1') and so on. They must all be true for the loop to go on, so that
  // folder must not exist.
  for (int i = 0; i < 40; ++i) cond += (i ? " && " : "") + std::string("!exists('C:/kolvane-none/") + std::to_string(i) + "')";
  std::string path = dir.write("loop.brix", script("", R"([{"id":"l","type":"loop","params":{"mode":"while","cond":")" + cond + R"("}}])"));
  std::string log = dir.str() + "\\loop.log";
  RunnerProcess p({"--events", path, "--log", log});
  ASSERT_TRUE(p.started()) << p.start_error();
  Lines seen;
  auto started = std::chrono::steady_clock::now();
  // Both conditions must be met: five passes prove the loop runs, and a full second gives a usable
  // rate for the tolerance below.
  while (last_loop(seen) < 5 || std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) {
    auto line = p.read_line(std::chrono::seconds(60));
    ASSERT_TRUE(line) << "the loop's lines stopped coming";
    seen.push_back(*line);
  }
  p.kill();
  auto ran = std::chrono::steady_clock::now() - started;
  // Events written before the kill may still lie in the pipe. They count as sent, so they are read
  // before the two sides are compared.
  for (const std::string& l : p.read_rest()) seen.push_back(l);
  const long events = last_loop(seen);
  const long logged = last_loop(log_lines(read_file(log)));
  // What a quarter of a second of the loop produces: five times the longest
  // a line may wait, for a busy machine.
  const double per_second = events / std::chrono::duration<double>(ran).count();
  EXPECT_GE(logged, events - static_cast<long>(per_second / 4) - 1)
      << "events reached loop " << events << ", the log " << logged << " (" << per_second << " passes/s)";
  EXPECT_LE(logged, events + static_cast<long>(per_second / 4) + 1);
}

// However fast a run goes, a parent that kills it finds in the log every
// event it has read: 50,000 lines of a loop that sets a variable as fast
// as the engine can, then the kill.
TEST(RunMode, AFastRunKilledMidwayKeepsALogOfEveryEventItsParentSaw) {
  TempDir dir;
  // A pass prints at least four lines: the var event of x, then step, var and stepDone of the
  // child. So 50,000 lines are reached by pass 12,500 at the latest, well before the loop's 20,000
  // passes are over.
  std::string path = dir.write("fast.brix", script("fast", R"([{"id":"l","type":"loop","params":{"mode":"count","count":20000,"var":"x"},"children":[{"id":"s","type":"set","params":{"var":"y","value":"v"}}]}])",
                                                   R"(,"showOverlay":false)"));
  std::string log = dir.str() + "\\fast.log";
  RunnerProcess p({"--events", path, "--log", log});
  ASSERT_TRUE(p.started());
  static const std::regex var_x(R"("kind":"var","name":"x","value":(\d+))");
  long seen = 0;
  for (int i = 0; i < 50000; ++i) {
    auto line = p.read_line(std::chrono::seconds(60));
    ASSERT_TRUE(line) << "the run's lines stopped after " << i;
    std::smatch m;
    if (std::regex_search(*line, m, var_x)) seen = std::stol(m[1]);
  }
  p.kill();
  ASSERT_GT(seen, 0);
  // If the loop had finished, its log would be complete anyway and the test would prove nothing
  // about the kill.
  ASSERT_LT(seen, 20000) << "the run ended before it was killed";
  const std::string logged = read_file(log);
  // The newline in the searched text matters: without it x = 12 would also be found in x = 123.
  // The unread rest of the pipe is ignored, as only events the parent has read are promised.
  EXPECT_NE(logged.find("    x = " + std::to_string(seen) + "\n"), std::string::npos)
      << "the parent saw x = " << seen << "; the log ends with\n" << logged.substr(logged.size() > 300 ? logged.size() - 300 : 0);
}

// The run pauses before the first step. A step line lets one step run and pauses before the next,
// so the answer is five lines: resumed, three for the step, paused. After resume the last answer
// has six, with end and outcome in place of paused.
TEST(RunMode, StepModeDrivenByStepLines) {
  TempDir dir;
  std::string path = dir.write("steps.brix", script("steps", kThreeSets));
  RunnerProcess p({"--events", "--step-mode", "--lang", "en", path});
  EXPECT_EQ(read_n(p, 2), (Lines{R"({"kind":"start","name":"steps","total":3})", R"({"kind":"paused","id":"s1"})"}));
  p.write_line("step");
  EXPECT_EQ(read_n(p, 5), concat({{R"({"kind":"resumed"})"}, set_step("s1", "a", "1", 1), {R"({"kind":"paused","id":"s2"})"}}));
  p.write_line("step");
  EXPECT_EQ(read_n(p, 5), concat({{R"({"kind":"resumed"})"}, set_step("s2", "b", "2", 2), {R"({"kind":"paused","id":"s3"})"}}));
  p.write_line("resume");
  EXPECT_EQ(read_n(p, 6), concat({{R"({"kind":"resumed"})"}, set_step("s3", "c", "3", 3),
                                   {R"({"kind":"end","ok":true,"stopped":false,"error":null})",
                                    outcome_line(true, false, nullptr, nullptr, {{"a", "1"}, {"b", "2"}, {"c", "3"}})}}));
  EXPECT_EQ(p.wait(), 0);
}

TEST(RunMode, BreakpointsReplacedByBpLines) {
  TempDir dir;
  std::string path = dir.write("bp.brix", script("bp", kThreeSets));
  RunnerProcess p({"--events", "--breakpoints", "s1,s2", path});
  EXPECT_EQ(read_n(p, 2), (Lines{R"({"kind":"start","name":"bp","total":3})", R"({"kind":"paused","id":"s1"})"}));
  // A bp line replaces the whole set instead of adding to it: s2 was a breakpoint at the start but
  // is now passed without a pause. It must be sent before resume, or the run could reach s2 under
  // the old set.
  p.write_line("bp s3");
  p.write_line("resume");
  EXPECT_EQ(read_n(p, 8), concat({{R"({"kind":"resumed"})"}, set_step("s1", "a", "1", 1), set_step("s2", "b", "2", 2),
                                   {R"({"kind":"paused","id":"s3"})"}}));
  // A bp line without ids clears the set. The run is already paused at s3 and still needs a resume
  // to go on.
  p.write_line("bp");
  p.write_line("resume");
  EXPECT_EQ(read_n(p, 6), concat({{R"({"kind":"resumed"})"}, set_step("s3", "c", "3", 3),
                                   {R"({"kind":"end","ok":true,"stopped":false,"error":null})",
                                    outcome_line(true, false, nullptr, nullptr, {{"a", "1"}, {"b", "2"}, {"c", "3"}})}}));
  EXPECT_EQ(p.wait(), 0);
}

TEST(RunMode, NestedRunScriptCopiesVariablesBack) {
  TempDir dir;
  // The inner script uses a variable that only the outer one sets, so variables are passed in as
  // well as copied back.
  dir.write("sub.brix", script("sub", R"([{"id":"n1","type":"set","params":{"var":"inner","value":"{{outer}}!"}}])"));
  std::string path = dir.write("main.brix", script("main", R"([
    {"id":"m1","type":"set","params":{"var":"outer","value":"hi"}},
    {"id":"m2","type":"run","params":{"path":"sub.brix"}}])"));
  Finished f = run_to_end({"--events", path});
  EXPECT_EQ(f.code, 0);
  // The inner script has no start or end event of its own, its steps count from 1 again, and its
  // events lie between step and stepDone of m2. The step's line shows {{outer}} unfilled, while
  // the var event has the result. In the outcome inner comes before outer, although outer was set
  // first.
  EXPECT_EQ(f.lines, concat({{R"({"kind":"start","name":"main","total":2})"}, set_step("m1", "outer", "hi", 1),
                             {R"({"kind":"step","id":"m2","line":"Run script · sub.brix","n":2})",
                              R"({"kind":"step","id":"n1","line":"Set variable · inner = {{outer}}!","n":1})",
                              R"({"kind":"var","name":"inner","value":"hi!"})",
                              R"({"kind":"stepDone","id":"n1","ok":true,"error":null})",
                              R"({"kind":"stepDone","id":"m2","ok":true,"error":null})",
                              R"({"kind":"end","ok":true,"stopped":false,"error":null})",
                              outcome_line(true, false, nullptr, nullptr, {{"inner", "hi!"}, {"outer", "hi"}})}}));
}

TEST(RunMode, ClipboardSetThenGet) {
  TempDir dir;
  std::string path = dir.write("clip.brix", script("clip", R"([
    {"id":"c1","type":"clipboard.set","params":{"text":"Grüße 日本"}},
    {"id":"c2","type":"clipboard.get","params":{"var":"got"}}])"));
  Finished f = run_to_end({"--events", path});
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.lines, (Lines{R"({"kind":"start","name":"clip","total":2})",
                            R"({"kind":"step","id":"c1","line":"Set clipboard · \"Grüße 日本\"","n":1})",
                            R"({"kind":"stepDone","id":"c1","ok":true,"error":null})",
                            R"({"kind":"step","id":"c2","line":"Get clipboard","n":2})",
                            R"({"kind":"var","name":"got","value":"Grüße 日本"})",
                            R"({"kind":"stepDone","id":"c2","ok":true,"error":null})",
                            R"({"kind":"end","ok":true,"stopped":false,"error":null})",
                            outcome_line(true, false, nullptr, nullptr, {{"got", "Grüße 日本"}})}));
}

// The runner's output on a message-mode pipe, where every read ends with
// the end of one write of the runner: its output as the writes it made.
// The runner is ended if it has not ended within two minutes.
std::vector<std::string> output_writes(const std::vector<std::string>& args) {
  // The process id and the counter together give each call its own pipe name, also when several
  // test programs run at once.
  static int counter = 0;
  const std::wstring name = L"\\\\.\\pipe\\kolvane-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++counter);
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   1, 0, 1 << 20, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot make the pipe " << narrow(name) << ": " << last_os_error_text();
    return {};
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Opening the client end here connects the pipe, so ConnectNamedPipe is not needed. This handle
  // is inheritable, while the server end, made without security attributes, is not passed on.
  HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE in_read = nullptr, in_write = nullptr;
  // The runner's input has to stay open for the whole run, because end of input stops a run, as
  // StoppedByTheStopLineAndByTheEndOfInput shows.
  CreatePipe(&in_read, &in_write, &inherit, 0);
  // The runner must not inherit the writing end of its own input; holding it would keep that input
  // from ever ending.
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  HANDLE no_errors = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read;
  si.hStdOutput = client;
  si.hStdError = no_errors;
  PROCESS_INFORMATION pi{};
  std::wstring line = wide(windows_command_line(narrow(runner_exe().wstring()), args));
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  if (!started) ADD_FAILURE() << start_failure(line);
  // The runner has its own copies by now. If this process kept its client handle, the pipe would
  // not break when the runner ends and the reading loop would never finish.
  CloseHandle(client);
  CloseHandle(in_read);
  CloseHandle(no_errors);
  std::vector<std::string> writes;
  if (started) {
    // Ending the runner breaks the pipe, which ends the reading below.
    std::thread limit([&] {
      if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
    });
    std::string message;
    std::vector<char> buffer(1 << 20);
    for (;;) {
      DWORD got = 0;
      // A message longer than the buffer makes ReadFile fail with ERROR_MORE_DATA after filling
      // it. The part is kept and the loop reads on, so a write of 1.5 MiB takes two reads but
      // counts as one write. Any other error, such as the broken pipe at the end, leaves the loop.
      const BOOL whole = ReadFile(server, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
      message.append(buffer.data(), got);
      if (whole) {
        if (!message.empty()) writes.push_back(std::move(message));
        // A moved-from string has an unspecified content, so it is cleared before the next message
        // is appended.
        message.clear();
      } else if (GetLastError() != ERROR_MORE_DATA) {
        break;
      }
    }
    // The thread uses the process handle, so it must be finished before that handle is closed.
    limit.join();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(in_write);
  CloseHandle(server);
  return writes;
}

// A fast run's lines go out in far fewer writes than it has steps: each
// write holds whole lines, and all of them arrive, in order.
TEST(RunMode, FastLoopWritesItsLinesTogether) {
  TempDir dir;
  // The loop step itself counts as one, so 9999 passes with one set step each make 10,000 steps.
  constexpr int kSteps = 10000;
  std::string path = dir.write("fast.brix", script("fast", R"([{"id":"l","type":"loop","params":{"mode":"count","count":)" +
                                                               std::to_string(kSteps - 1) +
                                                               R"(},"children":[{"id":"s","type":"set","params":{"var":"x","value":"v"}}]}])",
                                                               R"(,"showOverlay":false)"));
  std::vector<std::string> writes = output_writes({"--events", path});
  ASSERT_FALSE(writes.empty());
  std::string all;
  for (const std::string& w : writes) {
    // back() needs a text that is not empty; output_writes leaves out empty writes.
    EXPECT_EQ(w.back(), '\n') << "a write that ends inside a line";
    all += w;
  }
  Lines lines;
  for (std::size_t start = 0, nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(all.substr(start, nl - start));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), R"({"kind":"start","name":"fast","total":2})");
  std::uint64_t next = 1, done = 0;
  // Skips the start line and the last two, end and outcome. Adding 2 to i avoids a subtraction
  // that would wrap around for a short list.
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
    // With exceptions turned off, a broken line gives a discarded value, which is no object, so
    // the next check can print the line.
    Json v = Json::parse(lines[i], nullptr, false);
    ASSERT_TRUE(v.is_object()) << lines[i];
    if (v["kind"] == "step") {
      // The step number counts steps as they run, so it climbs to 10,000 although the start event
      // gives a total of 2. A missing, repeated or swapped line breaks the sequence here.
      ASSERT_EQ(v["n"], next) << "line " << i;
      ++next;
    }
    if (v["kind"] == "stepDone") ++done;
  }
  EXPECT_EQ(next, kSteps + 1u);
  EXPECT_EQ(done, static_cast<std::uint64_t>(kSteps));
  EXPECT_EQ(strip_ms(lines[lines.size() - 2]), R"({"kind":"end","ok":true,"stopped":false,"error":null})");
  EXPECT_EQ(lines.back(), outcome_line(true, false, nullptr, nullptr, {{"x", "v"}}));
  // One write per step before; now at most one per look of the writer (or
  // per 64 KB), which leaves room for a slow, busy machine.
  EXPECT_LE(writes.size(), kSteps / 10u) << writes.size() << " writes";
  std::printf("%d steps in %zu writes\n", kSteps, writes.size());
}

TEST(RunMode, MessageWindowFoundAndClosed) {
  TempDir dir;
  // Written out in full because script() always gives an empty vars list, and this test needs a
  // variable with a starting value.
  std::string with_var = R"({"format":"kolvane","version":1,"name":"Greeter","settings":{"stepDelay":0},)"
                         R"("vars":[{"name":"who","value":"there"}],"steps":[{"id":"m","type":"message","params":{"text":"Hello {{who}}"}}]})";
  std::string path = dir.write("msg.brix", with_var);
  RunnerProcess p({"--events", path});
  // The message step lasts until the box is closed, so the box is answered before waiting for the
  // exit. It shows the filled-in text, while the step's line below keeps {{who}}.
  EXPECT_EQ(close_message_box(L"Greeter"), "Hello there");
  EXPECT_EQ(p.wait(), 0);
  // No var event appears for who, since no step sets it, but the outcome still lists it with its
  // starting value.
  EXPECT_EQ(strip_ms(p.read_rest()),
            (Lines{R"({"kind":"start","name":"Greeter","total":1})",
                   R"({"kind":"step","id":"m","line":"Message · \"Hello {{who}}\"","n":1})",
                   R"({"kind":"stepDone","id":"m","ok":true,"error":null})",
                   R"({"kind":"end","ok":true,"stopped":false,"error":null})",
                   outcome_line(true, false, nullptr, nullptr, {{"who", "there"}})}));
}

}  // namespace
}  // namespace run_tests
}  // namespace kolvane::e2e
