// Steps end to end: the real runner runs shell, file, clipboard, nested
// script and message steps on the real system; the tests check its exact
// output lines (without "ms"), its log and its exit code, and what the steps
// did on disk, on the clipboard and on screen.
#include <gtest/gtest.h>

#include <regex>

#include "tests/runner_process.h"

namespace kolvane::e2e {
namespace steps_tests {
namespace {

using Lines = std::vector<std::string>;
using Json = nlohmann::ordered_json;

// Builds a script file's text. The delay between steps is 0 unless the given settings say
// otherwise; vars is a list of name and value objects, the script's declared variables.
std::string script_text(const std::string& name, const Json& steps, const Json& settings = Json::object(),
                        const Json& vars = Json::array()) {
  Json s = {{"format", "kolvane"}, {"version", 1}, {"name", name}, {"settings", {{"stepDelay", 0}}},
            {"vars", vars}, {"steps", steps}};
  // Each given setting is added to the defaults or replaces the one of the same name, so
  // {"onError": "continue"} leaves stepDelay at 0.
  for (auto& [k, v] : settings.items()) s["settings"][k] = v;
  return s.dump();
}

// Steps that need more than these three members, such as a loop with children, are written out as
// objects in the tests.
Json step(const std::string& id, const std::string& type, Json params) {
  return {{"id", id}, {"type", type}, {"params", std::move(params)}};
}

// The expected lines, built in the member order the editor reads.
std::string line(std::initializer_list<std::pair<const char*, Json>> members) {
  Json v = Json::object();
  // The ordered JSON type keeps members in the order they are added, and the tests compare text,
  // so a pair out of order in a helper below makes its lines differ from the runner's.
  for (const auto& [k, m] : members) v[k] = m;
  return v.dump();
}
// The number n counts steps as they run, not their place in the script: a step in a loop gets a
// new one on each pass, and a called script counts from 1 again.
std::string step_line(const std::string& id, const std::string& summary, int n) {
  return line({{"kind", "step"}, {"id", id}, {"line", summary}, {"n", n}});
}
// The ok member follows from the error: null means success, any text a failure.
std::string done(const std::string& id, const Json& error = nullptr) {
  return line({{"kind", "stepDone"}, {"id", id}, {"ok", error.is_null()}, {"error", error}});
}
// The value keeps its JSON type, so an exit code of 3 and the text "3" do not compare equal.
std::string var(const std::string& name, const Json& value) {
  return line({{"kind", "var"}, {"name", name}, {"value", value}});
}
std::string log(const std::string& level, const std::string& text) {
  return line({{"kind", "log"}, {"level", level}, {"text", text}});
}
// The total counts the steps written in the script, children included once. With a loop that runs
// its child twice, the last n can thus be higher than the total.
std::string start(const std::string& name, int total) {
  return line({{"kind", "start"}, {"name", name}, {"total", total}});
}
// Fixed to runs that were not stopped, as is outcome below; a run ended by a stop request needs
// lines of its own.
std::string end(bool ok, const Json& error = nullptr) {
  return line({{"kind", "end"}, {"ok", ok}, {"stopped", false}, {"error", error}});
}
// The runner lists variables by name, so the tests must write vars in that order, whatever order
// the steps set them in.
std::string outcome(bool ok, const Json& error, const Json& failed, const Json& vars) {
  return line({{"kind", "outcome"}, {"ok", ok}, {"stopped", false}, {"error", error}, {"failedStep", failed},
               {"vars", vars}});
}
// A failed step under the error policy "continue".
Lines ignored(const std::string& id, const std::string& error) {
  // The step is still reported as failed; the warning after it, with the same text, shows that the
  // run went on.
  return {done(id, error), log("warn", "ignored error: " + error)};
}

// One finished run: its raw output lines and its exit code. The input stays
// open until the runner ends (its end would stop the run).
struct Ran {
  // Kept with the ms members because the run log repeats those times, and expected_log takes them
  // from here.
  Lines raw;
  int code;
  Lines lines() const { return strip_ms(raw); }
};

// Reads until the output ends, then takes the exit code. If the runner outlasts both time limits,
// the code is -1, the lines are those read so far, and the destructor of p ends the process.
Ran run(const std::vector<std::string>& args) {
  RunnerProcess p(args);
  Ran r;
  r.raw = p.read_rest();
  r.code = p.wait();
  return r;
}

// What the run log must hold for these output lines: the header, then one
// line per event (with the event's own ms), each after a time of day.
Lines expected_log(const std::string& header, const Lines& raw) {
  Lines out{header};
  for (const auto& l : raw) {
    // This parse throws on a line that is not JSON, so stray text in the event output fails the
    // test here.
    Json v = Json::parse(l);
    std::string kind = v["kind"];
    // A null error becomes nothing at all, not the word "null".
    auto text_or_empty = [](const Json& t) { return t.is_null() ? std::string() : t.get<std::string>(); };
    std::string t;
    if (kind == "step") {
      // For example, step 3 with id mk gives "[3] mk Write file · sub dir\keep.txt".
      t.append("[").append(std::to_string(v["n"].get<int>())).append("] ");
      t.append(v["id"].get<std::string>()).append(" ").append(v["line"].get<std::string>());
    } else if (kind == "stepDone" && v["ok"].get<bool>()) {
      // The time is copied from the event itself, so the log must show the same number of
      // milliseconds as the output line, not one measured again.
      t.append("    ok (").append(std::to_string(v["ms"].get<long long>())).append(" ms)");
    } else if (kind == "stepDone") {
      // Reached only with ok false, since the branch before takes the successful ones.
      t.append("    FAILED ").append(v["id"].get<std::string>()).append(": ").append(text_or_empty(v["error"]));
    } else if (kind == "log") {
      t.append("    ").append(v["level"].get<std::string>()).append(": ").append(v["text"].get<std::string>());
    } else if (kind == "var") {
      // The value is written as JSON, so a text is in quotes and its line breaks are escaped; a
      // value of several lines still fills one log line.
      t.append("    ").append(v["name"].get<std::string>()).append(" = ").append(v["value"].dump());
    } else if (kind == "end") {
      t.append("end ok=").append(v["ok"].get<bool>() ? "true" : "false");
      t.append(" stopped=").append(v["stopped"].get<bool>() ? "true" : "false");
      // The blank after "ms" stays even without an error, so a good run of 12 ms ends in "12 ms "
      // with a trailing blank.
      t.append(" ").append(std::to_string(v["ms"].get<long long>())).append(" ms ").append(text_or_empty(v["error"]));
    } else {
      // The start and outcome events have no line of their own in the log.
      continue;
    }
    out.push_back(t);
  }
  return out;
}

// The log's lines without the time of day; a line without one is marked.
Lines log_lines(const std::string& text) {
  Lines lines;
  // Exactly one blank after the time is dropped, so the four blanks that indent a result remain:
  // "12:34:56.789     ok (3 ms)" becomes "    ok (3 ms)".
  std::regex form(R"(^\d\d:\d\d:\d\d\.\d\d\d (.*)$)");
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    std::string l = text.substr(from, nl - from);
    std::smatch m;
    // The mark makes a line without a time differ from what is expected, instead of dropping it
    // unseen.
    lines.push_back(std::regex_match(l, m, form) ? std::string(m[1]) : "(untimed) " + l);
  }
  // Text after the last line break is reported too, so a log cut off in the middle of a line does
  // not pass.
  if (from < text.size()) lines.push_back("(unterminated) " + text.substr(from));
  return lines;
}

std::string error_of(const std::string& stepdone_line) {
  Json v = Json::parse(stepdone_line, nullptr, false);
  // A line that is not an object, or whose error is missing or null, gives an empty text, which
  // then fails the comparison with an expected error.
  return v.is_object() && v["error"].is_string() ? v["error"].get<std::string>() : "";
}

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(StepsEndToEnd, ShellCommandsThroughTheCommandProcessor) {
  TempDir dir;
  // The steps build on each other: mk creates the folder that cwd runs in, and nowhere names the
  // variable cwd has set, which must keep its value. Only nowhere has the policy "continue", so
  // the run goes on past it but ends at fail, and never is not started.
  const Json steps = {
      step("out", "shell.run", {{"command", "echo  lead& echo héllo 日本  & echo.& echo."}, {"var", "text"}}),
      step("err", "shell.run", {{"command", "<nul set /p=no newline& echo err 1>&2"}, {"var", "both"}}),
      step("mk", "file.write", {{"path", "sub dir\\keep.txt"}, {"text", ""}}),
      step("cwd", "shell.run", {{"command", "cd"}, {"cwd", "sub dir"}, {"var", "where"}}),
      {{"id", "nowhere"}, {"type", "shell.run"},
       {"params", {{"command", "cd"}, {"cwd", "missing"}, {"var", "where"}, {"onError", "continue"}}}},
      step("code", "shell.run",
           {{"command", "echo x& exit -1073741819"}, {"exitVar", "c"}, {"failOnError", false}}),
      step("fail", "shell.run", {{"command", "echo a& echo b& echo.& echo d& exit 2"}, {"var", "last"}}),
      step("never", "shell.run", {{"command", "echo not reached"}})};
  std::string path = dir.write("shell.brix", script_text("shell", steps));
  std::string log_path = dir.str() + "\\shell.log";
  std::string where = dir.str() + "\\sub dir";
  // The error quotes the last three lines of the output. An empty line counts as one, hence the
  // gap between the two bars.
  const std::string failure = "command exited with code 2: b |  | d";
  const std::string no_folder = "working folder " + dir.str() + "\\missing does not exist";

  Ran r = run({"--events", "--lang", "en", "--log", log_path, path});
  EXPECT_EQ(r.code, 1);
  // Echo drops one of the two blanks before "lead" and the other is kept, while blanks and empty
  // lines at the end of the output are removed. The text sent to the error output follows the
  // normal output on a line of its own, though the command wrote no line break between them. The
  // negative exit code keeps its sign, and last is set although its step fails. The total stays 8
  // with only seven steps run.
  EXPECT_EQ(r.lines(), (Lines{
      start("shell", 8),
      step_line("out", "Run command · echo  lead& echo héllo 日本  & echo.& echo.", 1),
      var("text", " lead\nhéllo 日本"),
      done("out"),
      step_line("err", "Run command · <nul set /p=no newline& echo err 1>&2", 2),
      var("both", "no newline\nerr"),
      done("err"),
      step_line("mk", "Write file · sub dir\\keep.txt", 3),
      done("mk"),
      step_line("cwd", "Run command · cd", 4),
      var("where", where),
      done("cwd"),
      // A folder that does not exist is refused rather than silently replaced.
      step_line("nowhere", "Run command · cd", 5),
      done("nowhere", no_folder), log("warn", "ignored error: " + no_folder),
      step_line("code", "Run command · echo x& exit -1073741819", 6),
      var("c", -1073741819),
      done("code"),
      step_line("fail", "Run command · echo a& echo b& echo.& echo d& exit 2", 7),
      var("last", "a\nb\n\nd"),
      done("fail", failure),
      end(false, failure),
      outcome(false, failure, "fail",
              {{"both", "no newline\nerr"}, {"c", -1073741819}, {"last", "a\nb\n\nd"}, {"text", " lead\nhéllo 日本"},
               {"where", where}})}));
  // The raw lines are used because the log must show the same times as the events.
  EXPECT_EQ(log_lines(read_file(log_path)), expected_log("Kolvane run: shell (" + path + ")", r.raw));
}

// A command that misses its time limit is ended together with everything it
// started: the inner command would write its file a second or two later.
TEST(StepsEndToEnd, ShellTimeLimitEndsTheWholeCommand) {
  TempDir dir;
  std::string late = dir.str() + "\\late.txt";
  // The inner command names late.txt without a folder, so the check below depends on the command
  // running in the script's folder. Three pings take about two seconds, so the limit of 1 s
  // strikes before the file is written. Json::array makes it plain that a single step is still a
  // list.
  std::string path = dir.write(
      "slow.brix", script_text("slow", Json::array({step("slow", "shell.run",
                                             {{"command", "cmd /c \"ping -n 3 127.0.0.1 >nul & echo late>late.txt\""},
                                              {"timeout", 1}})})));
  auto began = std::chrono::steady_clock::now();
  Ran r = run({"--events", "--lang", "en", path});
  auto ended = std::chrono::steady_clock::now();
  const std::string failure = "command did not finish within 1 s";
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.lines(), (Lines{start("slow", 1),
                              // The summary keeps 49 characters of the command and an ellipsis.
                              step_line("slow", "Run command · cmd /c \"ping -n 3 127.0.0.1 >nul & echo late>late…", 1),
                              done("slow", failure), end(false, failure), outcome(false, failure, "slow", Json::object())}));
  // A wide bound that allows for a slow machine; that the inner command was ended is what the loop
  // below checks.
  EXPECT_LT(ended - began, std::chrono::seconds(30));
  // The inner command was started before the end; had it survived, its file
  // would be there within about two seconds.
  while (std::chrono::steady_clock::now() - ended < std::chrono::milliseconds(3000)) {
    // Looked at again and again for 3 s, past the moment a surviving command would write, so a
    // late file is caught and not missed by one early look.
    ASSERT_FALSE(std::filesystem::exists(wide(late))) << "the command's own child outlived the time limit";
    Sleep(100);
  }
}

// A command that is not waited for must not write into the event pipe nor
// hold it open after the runner has ended.
TEST(StepsEndToEnd, ShellCommandNotWaitedForStaysOffTheEventPipe) {
  TempDir dir;
  // Writes to both outputs at once and then stays alive, so that either stream leaking into the
  // pipe would show, as would a handle kept open.
  const std::string command = "echo leak& echo leak 1>&2& ping -n 40 127.0.0.1";
  std::string path = dir.write(
      "bg.brix", script_text("bg", Json::array({step("bg", "shell.run",
                                                     {{"command", command}, {"wait", false}, {"cwd", "C:\\"}, {"var", "out"},
                                                      {"exitVar", "code"}})})));
  // (It runs outside the test's folder, which can then be removed.)
  RunnerProcess p({"--events", "--lang", "en", path});
  // The exit is awaited before the output is read, so that the time from the runner's end to the
  // end of the pipe can be measured.
  EXPECT_EQ(p.wait(), 0);
  auto ended = std::chrono::steady_clock::now();
  Lines rest = strip_ms(p.read_rest());
  // The command runs on for 40 s; the output ends with the runner, long before.
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(20));
  // Leaked text would appear as extra lines, since strip_ms returns lines that are not JSON
  // unchanged. Although var and exitVar are given, no variable is set, as nobody waits for a
  // result.
  EXPECT_EQ(rest, (Lines{start("bg", 1), step_line("bg", "Run command · " + command, 1), done("bg"), end(true),
                         outcome(true, nullptr, nullptr, Json::object())}));
}

TEST(StepsEndToEnd, FileStepsOnRealFiles) {
  TempDir dir;
  // A UTF-8 byte order mark, then a byte that is not valid UTF-8 between x and y. Reading must
  // drop the mark and replace the bad byte with the replacement character, whose bytes are EF BF
  // BD.
  dir.write("bom.txt", "\xEF\xBB\xBFx\xFFy");
  const std::string d = dir.str() + "\\";
  // The folder sub.txt is named like a file on purpose: the loop and the copy must pass over it
  // although it fits their pattern, while file.exists must find it. The file c.log is there to be
  // left out by *.txt.
  const Json steps = {
      step("w1", "file.write", {{"path", "in\\a.txt"}, {"text", "alpha"}}),
      step("w2", "file.write", {{"path", "in\\B.txt"}, {"text", "beta"}}),
      step("w3", "file.write", {{"path", "in\\c.log"}, {"text", "gamma"}}),
      step("w4", "file.write", {{"path", "in\\sub.txt\\d.txt"}, {"text", "delta"}}),
      step("w5", "file.write", {{"path", "in\\a.txt"}, {"text", "+{{n}}"}, {"append", true}}),
      {{"id", "each"}, {"type", "loop"},
       {"params", {{"mode", "files"}, {"pattern", "in\\*.TXT"}, {"var", "f"}}},
       {"children", {step("r", "file.read", {{"path", "{{f}}"}, {"var", "t"}})}}},
      step("c1", "file.copy", {{"from", "in\\*.txt"}, {"to", "out"}}),
      step("c2", "file.copy", {{"from", "in\\c.log"}, {"to", "single\\"}}),
      step("m", "file.move", {{"from", "out\\a.txt"}, {"to", "moved\\renamed.txt"}}),
      step("e1", "file.exists", {{"path", "out\\*.txt"}, {"var", "e1"}}),
      step("e2", "file.exists", {{"path", "out\\a.txt"}, {"var", "e2"}}),
      step("e3", "file.exists", {{"path", "in\\sub.txt"}, {"var", "e3"}}),
      step("d1", "file.delete", {{"path", "in\\*"}}),
      step("d2", "file.delete", {{"path", "in"}, {"recursive", true}}),
      step("d3", "file.delete", {{"path", "nothing\\here.txt"}}),
      step("b", "file.read", {{"path", "bom.txt"}, {"var", "bom"}})};
  // The declared variable n is used by w5 and appears in the outcome, but has no var line, since
  // no step sets it.
  Json vars = Json::array({{{"name", "n"}, {"value", "more"}}});
  std::string path = dir.write("files.brix", script_text("files", steps, Json::object(), vars));
  std::string log_path = dir.str() + "\\files.log";

  Ran r = run({"--events", "--lang", "en", "--log", log_path, path});
  EXPECT_EQ(r.code, 0);
  // There are 17 steps written, but the child r runs for two files, so the numbers reach 18. The
  // pattern in\* deletes the three files and leaves the folder sub.txt. The recursive delete then
  // counts the folder in as one item, whatever it holds, and deleting something that is not there
  // counts 0 and is no error. After the loop, f and t keep the values of its last pass.
  EXPECT_EQ(r.lines(), (Lines{
      start("files", 17),
      step_line("w1", "Write file · in\\a.txt", 1), done("w1"),
      step_line("w2", "Write file · in\\B.txt", 2), done("w2"),
      step_line("w3", "Write file · in\\c.log", 3), done("w3"),
      step_line("w4", "Write file · in\\sub.txt\\d.txt", 4), done("w4"),
      step_line("w5", "Write file · in\\a.txt", 5), done("w5"),
      // The listing holds files only, sorted without regard to case.
      step_line("each", "Loop · in\\*.TXT", 6),
      var("f", d + "in\\a.txt"), log("info", "loop 1/2: " + d + "in\\a.txt"),
      step_line("r", "Read file · {{f}}", 7), var("t", "alpha+more"), done("r"),
      var("f", d + "in\\B.txt"), log("info", "loop 2/2: " + d + "in\\B.txt"),
      step_line("r", "Read file · {{f}}", 8), var("t", "beta"), done("r"),
      done("each"),
      step_line("c1", "Copy file · in\\*.txt → out", 9), log("info", "2 file(s)"), done("c1"),
      step_line("c2", "Copy file · in\\c.log → single\\", 10), log("info", "1 file(s)"), done("c2"),
      step_line("m", "Move file · out\\a.txt → moved\\renamed.txt", 11), log("info", "1 file(s)"), done("m"),
      step_line("e1", "File exists · out\\*.txt", 12), var("e1", true), done("e1"),
      step_line("e2", "File exists · out\\a.txt", 13), var("e2", false), done("e2"),
      step_line("e3", "File exists · in\\sub.txt", 14), var("e3", true), done("e3"),
      step_line("d1", "Delete file · in\\*", 15), log("info", "3 item(s) deleted"), done("d1"),
      step_line("d2", "Delete file · in", 16), log("info", "1 item(s) deleted"), done("d2"),
      step_line("d3", "Delete file · nothing\\here.txt", 17), log("info", "0 item(s) deleted"), done("d3"),
      step_line("b", "Read file · bom.txt", 18), var("bom", "x\xEF\xBF\xBDy"), done("b"),
      end(true),
      outcome(true, nullptr, nullptr,
              {{"bom", "x\xEF\xBF\xBDy"}, {"e1", true}, {"e2", false}, {"e3", true}, {"f", d + "in\\B.txt"},
               {"n", "more"}, {"t", "beta"}})}));
  EXPECT_EQ(log_lines(read_file(log_path)), expected_log("Kolvane run: files (" + path + ")", r.raw));

  namespace fs = std::filesystem;
  EXPECT_EQ(read_file(d + "out\\B.txt"), "beta");
  // Moved away, while c.log was never copied here because it does not fit the pattern.
  EXPECT_FALSE(fs::exists(wide(d + "out\\a.txt")));
  EXPECT_FALSE(fs::exists(wide(d + "out\\c.log")));
  EXPECT_EQ(read_file(d + "moved\\renamed.txt"), "alpha+more");
  EXPECT_EQ(read_file(d + "single\\c.log"), "gamma");
  // The recursive delete took the remaining folder sub.txt and its file along.
  EXPECT_FALSE(fs::exists(wide(d + "in")));
}

// Each failure is the step's own error; with the policy "continue" the run
// goes on and reports every one of them.
TEST(StepsEndToEnd, FileStepFailures) {
  TempDir dir;
  dir.write("a.txt", "new");
  dir.write("b.txt", "old");
  // A folder that is not empty, to be deleted without the recursive flag, and below a folder to be
  // copied into its own inside.
  std::filesystem::create_directories(dir.path() / L"full");
  dir.write("full\\inside.txt", "x");
  std::filesystem::create_directories(dir.path() / L"tree");
  dir.write("tree\\leaf.txt", "x");
  const std::string d = dir.str() + "\\";
  // One refused step with the summary and error it must give. The order of the cases is also the
  // order of the steps in the script, and the checks below find each case's lines by its index.
  struct Case {
    Json step;
    std::string summary;
    std::string error;  // the whole error, or its start when `prefix`
    // Set where only the beginning of the error is compared, as for the messages that go on after
    // a colon.
    bool prefix;
  } cases[] = {
      {step("keep", "file.copy", {{"from", "a.txt"}, {"to", "b.txt"}, {"overwrite", false}}),
       "Copy file · a.txt → b.txt", d + "b.txt already exists", false},
      {step("gone", "file.move", {{"from", "missing.txt"}, {"to", "x.txt"}}), "Move file · missing.txt → x.txt",
       d + "missing.txt does not exist", false},
      {step("full", "file.delete", {{"path", "full"}}), "Delete file · full", "cannot delete " + d + "full: ", true},
      {step("read", "file.read", {{"path", "missing.txt"}, {"var", "v"}}), "Read file · missing.txt",
       "cannot read " + d + "missing.txt: ", true},
      {step("novar", "file.exists", {{"path", "a.txt"}}), "File exists · a.txt", "no variable to store the result in",
       false},
      {step("empty", "file.write", {{"path", " "}, {"text", "x"}}), "Write file ·  ", "\"path\" is empty", false},
      {step("loop", "file.copy", {{"from", "tree"}, {"to", "tree\\inner"}}), "Copy file · tree → tree\\inner",
       "cannot copy " + d + "tree into itself", true},
  };
  Json steps = Json::array();
  for (const Case& c : cases) steps.push_back(c.step);
  // The policy is set for the whole script here, not for single steps, so each failure must be
  // followed by the next step.
  std::string path = dir.write("fail.brix", script_text("fail", steps, {{"onError", "continue"}}));

  Ran r = run({"--events", "--lang", "en", path});
  // Ignored errors do not count against the run: it ends with 0 and an outcome without a failed
  // step.
  EXPECT_EQ(r.code, 0);
  Lines lines = r.lines();
  // One start line, three lines for each case (step, stepDone, warning) and two at the end: with
  // seven cases, 1 + 21 + 2 = 24. The count must hold before the lines are taken by index.
  ASSERT_EQ(lines.size(), 1 + 3 * std::size(cases) + 2) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.front(), start("fail", static_cast<int>(std::size(cases))));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::string id = c.step["id"];
    SCOPED_TRACE(id);
    // The lines of case i start at 1 + 3i, so the third case (i = 2) has its step at 7, its
    // stepDone at 8 and its warning at 9.
    EXPECT_EQ(lines[1 + 3 * i], step_line(id, c.summary, static_cast<int>(i) + 1));
    std::string error = error_of(lines[2 + 3 * i]);
    if (c.prefix) EXPECT_TRUE(starts_with(error, c.error)) << error;
    else EXPECT_EQ(error, c.error);
    // The text read from the stepDone line is used again here, so the warning must repeat it in
    // full, even where only its beginning was checked above.
    EXPECT_EQ(Lines(lines.begin() + 2 + 3 * i, lines.begin() + 4 + 3 * i), ignored(id, error));
  }
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
            (Lines{end(true), outcome(true, nullptr, nullptr, Json::object())}));

  // Nothing was changed by the refused steps.
  EXPECT_EQ(read_file(d + "b.txt"), "old");
  EXPECT_EQ(read_file(d + "full\\inside.txt"), "x");
  // A copy that went on into the folder it was just making would leave this second level behind.
  EXPECT_FALSE(std::filesystem::exists(wide(d + "tree\\inner\\inner")));
}

// Gives none when the clipboard could not be opened, and an empty string when it was opened but
// holds no text.
std::optional<std::string> clipboard_text() {
  for (int i = 0; i < 40; ++i) {
    // Only one program can have the clipboard open at a time, so it is tried 40 times, 25 ms
    // apart, about one second in all.
    if (OpenClipboard(nullptr)) {
      std::string text;
      // The memory belongs to the clipboard: it is locked, copied and unlocked before the
      // clipboard is closed, and not freed.
      if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
          text = narrow(p);
          GlobalUnlock(h);
        }
      }
      CloseClipboard();
      return text;
    }
    Sleep(25);
  }
  return std::nullopt;
}

// Without a text the clipboard is only emptied. False means that it could not be opened within
// about a second or did not take the text.
bool set_clipboard(const std::optional<std::string>& text) {
  for (int i = 0; i < 40; ++i) {
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      bool ok = true;
      if (text) {
        std::wstring w = wide(*text);
        // One character more than the text, for the ending null that this clipboard format
        // requires.
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (w.size() + 1) * sizeof(wchar_t));
        auto* p = static_cast<wchar_t*>(GlobalLock(mem));
        std::copy(w.c_str(), w.c_str() + w.size() + 1, p);
        GlobalUnlock(mem);
        ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
        // After a successful call the system owns the memory and it must not be freed here; only a
        // refused block is still ours.
        if (!ok) GlobalFree(mem);
      }
      CloseClipboard();
      return ok;
    }
    Sleep(25);
  }
  return false;
}

// The clipboard is shared with other programs: what the test put there is
// read by the run, and what the run put there outlives the runner.
TEST(StepsEndToEnd, ClipboardSharedWithOtherPrograms) {
  TempDir dir;
  // The second step writes a text built from what the first one read, so a single run shows both
  // directions.
  std::string path = dir.write(
      "clip.brix", script_text("clip", {step("g", "clipboard.get", {{"var", "got"}}),
                                        step("s", "clipboard.set", {{"text", "[{{got}}] and back"}})}));
  struct Case {
    std::optional<std::string> before;  // none: the clipboard holds no text
    std::string got;
  } cases[] = {{"from the test ✓\r\nline 2", "from the test ✓\r\nline 2"}, {std::nullopt, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.got);
    ASSERT_TRUE(set_clipboard(c.before));
    Ran r = run({"--events", "--lang", "en", path});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.lines(), (Lines{start("clip", 2), step_line("g", "Get clipboard", 1), var("got", c.got), done("g"),
                                step_line("s", "Set clipboard · \"[{{got}}] and back\"", 2), done("s"), end(true),
                                outcome(true, nullptr, nullptr, {{"got", c.got}})}));
    // Read after the runner has ended, so the text must have been handed over in full and not
    // depend on the process that set it. The second case leaves "[] and back".
    EXPECT_EQ(clipboard_text(), "[" + c.got + "] and back");
  }
}

// A called script runs against its own folder; what it set comes back to the
// caller even when it failed, and its stop ends only itself.
TEST(StepsEndToEnd, NestedScriptsFailureAndStop) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / L"lib");
  // Uses who without declaring it, so the value has to come from the caller. The step f3 has no
  // variable name and fails; as the script sets no policy, f4 is not run.
  dir.write("lib\\failing.brix",
            script_text("failing", {step("f1", "set", {{"var", "v1"}, {"value", "from {{who}}"}}),
                                    step("f2", "file.write", {{"path", "here.txt"}, {"text", "{{v1}}"}}),
                                    step("f3", "set", {{"var", ""}}),
                                    step("f4", "set", {{"var", "never"}, {"value", "x"}})}));
  // Declares who with a value of its own to set it against the caller's. The step after the stop
  // must not run.
  dir.write("lib\\stopping.brix", script_text("stopping", {step("s1", "set", {{"var", "v2"}, {"value", "two"}}),
                                                           step("s2", "stop", Json::object()),
                                                           step("s3", "set", {{"var", "never"}, {"value", "y"}})},
                                              Json::object(), Json::array({{{"name", "who"}, {"value", "lib"}}})));
  Json first = step("r1", "run", {{"path", "lib\\failing.brix"}});
  // Only the failing call is to be passed over; the other steps keep the default policy.
  first["params"]["onError"] = "continue";
  std::string path = dir.write(
      "main.brix",
      script_text("main",
                  {step("m0", "set", {{"var", "who"}, {"value", "main"}}), first,
                   step("r2", "run", {{"path", "lib\\stopping.brix"}}),
                   step("m1", "set", {{"var", "after"}, {"value", "{{v1}} {{v2}} {{who}}"}})}));

  Ran r = run({"--events", "--lang", "en", path});
  // The called script's error reaches the caller with that script's file name in front.
  const std::string failure = "failing.brix: no variable name";
  EXPECT_EQ(r.code, 0);
  // The steps of a called script appear between the step and stepDone lines of the call and are
  // numbered from 1, while the caller goes on with its own numbers. There is just one start and
  // one end, both the caller's, and its total of 4 leaves the called steps out.
  EXPECT_EQ(r.lines(), (Lines{
      start("main", 4),
      step_line("m0", "Set variable · who = main", 1), var("who", "main"), done("m0"),
      step_line("r1", "Run script · lib\\failing.brix", 2),
      step_line("f1", "Set variable · v1 = from {{who}}", 1), var("v1", "from main"), done("f1"),
      step_line("f2", "Write file · here.txt", 2), done("f2"),
      step_line("f3", "Set variable ·  = ", 3), done("f3", "no variable name"),
      done("r1", failure), log("warn", "ignored error: " + failure),
      step_line("r2", "Run script · lib\\stopping.brix", 3),
      // The caller's value wins over the called script's declared one.
      step_line("s1", "Set variable · v2 = two", 1), var("v2", "two"), done("s1"),
      step_line("s2", "Stop script", 2), log("info", "script stopped by a Stop step"), done("s2"),
      done("r2"),
      step_line("m1", "Set variable · after = {{v1}} {{v2}} {{who}}", 4), var("after", "from main two main"), done("m1"),
      end(true),
      outcome(true, nullptr, nullptr,
              {{"after", "from main two main"}, {"v1", "from main"}, {"v2", "two"}, {"who", "main"}})}));
  // The relative path of f2 was taken from the folder of the called script, not from that of
  // main.brix.
  EXPECT_EQ(read_file(dir.str() + "\\lib\\here.txt"), "from main");
}

// Looks for a standard dialog window, class #32770, with exactly this caption, every 100 ms for
// about ten seconds; null if none appears.
HWND wait_for_box(const std::wstring& caption) {
  for (int i = 0; i < 100; ++i) {
    if (HWND box = FindWindowW(L"#32770", caption.c_str())) return box;
    Sleep(100);
  }
  return nullptr;
}

// The message step holds the run until its box is closed; the test presses
// the box's button itself.
TEST(StepsEndToEnd, MessageBoxHoldsTheRunUntilClosed) {
  TempDir dir;
  std::string path = dir.write(
      "msg.brix",
      script_text("notes",
                  {step("m", "message", {{"title", "Note für {{who}}"}, {"text", "Line 1\nfor {{who}} ✓"}}),
                   step("after", "set", {{"var", "seen"}, {"value", "yes"}})},
                  Json::object(), Json::array({{{"name", "who"}, {"value", "Ana"}}})));
  // Not started through run, which would read until the end and leave nobody to press the button.
  RunnerProcess p({"--events", "--lang", "en", path});
  // Compared without strip_ms, as start and step lines carry no time.
  EXPECT_EQ(p.read_line(), start("notes", 2));
  // The summary shows the text as written in the script, with the placeholder unfilled and the
  // line break turned into a blank.
  EXPECT_EQ(p.read_line(), step_line("m", "Message · \"Line 1 for {{who}} ✓\"", 1));
  // The caption must match exactly, so finding the box also shows that the placeholder in the
  // title was filled in.
  HWND box = wait_for_box(L"Note für Ana");
  ASSERT_NE(box, nullptr);
  wchar_t text[256] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 256);
  EXPECT_EQ(narrow(text), "Line 1\nfor Ana ✓");
  // Nothing more while the box is open.
  EXPECT_EQ(p.read_line(std::chrono::milliseconds(300)), std::nullopt);
  HWND ok = GetDlgItem(box, IDOK);
  ASSERT_NE(ok, nullptr);
  DWORD_PTR ignored_result = 0;
  // The click goes to another process, so it is sent with a limit of 5 s; a plain SendMessage
  // could block the test for as long as the runner does not answer.
  SendMessageTimeoutW(ok, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored_result);
  EXPECT_EQ(p.wait(), 0);
  // The first two lines were already taken by read_line, so what remains starts with the end of
  // the message step.
  EXPECT_EQ(strip_ms(p.read_rest()),
            (Lines{done("m"), step_line("after", "Set variable · seen = yes", 2), var("seen", "yes"), done("after"),
                   end(true), outcome(true, nullptr, nullptr, {{"seen", "yes"}, {"who", "Ana"}})}));
  EXPECT_FALSE(IsWindow(box));
}

}  // namespace
}  // namespace steps_tests
}  // namespace kolvane::e2e
