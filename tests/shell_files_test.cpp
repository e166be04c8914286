/*
 * Runs the real runner on small scripts of shell, file and clipboard steps and checks its event
 * lines, its exit code and the files it leaves. Each test makes a TempDir, builds the script's
 * JSON from the step helpers, writes it there and starts the runner on it: through run_to_end
 * where only the result counts, or as a RunnerProcess where the test must kill, stop or watch it.
 * Where only the steps' effects matter, the results filter drops the progress lines before the
 * comparison. The TempDir is declared first in each test, so it is destroyed last, after the
 * runner working in it has ended.
 */
#include <gtest/gtest.h>

#include "tests/runner_process.h"

#include "core/os/files.h"

#include <tlhelp32.h>

#include <algorithm>
#include <set>

namespace kolvane::e2e {
namespace shell_files_tests {
namespace {

using Lines = std::vector<std::string>;
using Json = nlohmann::ordered_json;

// Wraps the steps in a script with no delay between steps and no declared variables, so the
// variables an outcome reports are those the steps set.
std::string script_text(const std::vector<Json>& steps) {
  Json s = {{"format", "kolvane"},
            {"version", 1},
            {"name", "t"},
            {"settings", {{"showOverlay", false}, {"stepDelay", 0}}},
            {"vars", Json::array()},
            {"steps", Json(steps)}};
  return s.dump();
}

// Each inner pair starts with a string, which makes the JSON library build an object here and not
// an array of arrays.
Json step(const std::string& id, const std::string& type, Json params) {
  return {{"id", id}, {"type", type}, {"params", std::move(params)}};
}

// The lines that carry the steps' results: log, var, failed stepDone and
// the outcome.
Lines results(const Lines& lines) {
  Lines out;
  for (const auto& l : lines) {
    // Parsing with exceptions off turns a line that is not JSON into a discarded value, which is
    // skipped instead of ending the test.
    auto v = Json::parse(l, nullptr, false);
    if (v.is_discarded()) continue;
    std::string kind = v.value("kind", "");
    // A successful stepDone is left out, so a step that neither logs nor sets a variable leaves no
    // trace in the result. The original text of the line is kept, not a new dump.
    if (kind == "log" || kind == "var" || kind == "outcome" ||
        (kind == "stepDone" && !v["ok"].get<bool>()))
      out.push_back(l);
  }
  return out;
}

// The ids of the running processes whose program file has this name.
std::vector<DWORD> processes_named(const std::wstring& exe_name) {
  std::vector<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A failed snapshot looks the same to the caller as no matching process.
  if (snap == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W e{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    if (_wcsicmp(e.szExeFile, exe_name.c_str()) == 0) ids.push_back(e.th32ProcessID);
  CloseHandle(snap);
  return ids;
}

// Waits up to `limit` for the list of such processes to be empty or not.
bool await_processes(const std::wstring& exe_name, bool running, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // With running true this returns once the list is not empty (false != true); with running
    // false, once it is empty (true != false).
    if (processes_named(exe_name).empty() != running) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// A runner that is killed while it waits for a command takes the command
// (and what it started) with it.
TEST(ShellAndFileSteps, KilledRunnerEndsItsWaitedCommand) {
  TempDir dir;
  // The command is a copy of the runner under a name of its own, running a
  // script that waits a minute: it is found by that name.
  std::wstring sleeper_name = L"kv-sleeper-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  // The process id in the name keeps test programs running at the same time from finding or ending
  // each other's sleeper.
  std::filesystem::path sleeper = std::filesystem::path(wide(dir.str())) / sleeper_name;
  std::filesystem::copy_file(runner_exe(), sleeper);
  // The sleeper lives for 60 s, longer than the 30 s allowed for its end below, so it cannot pass
  // the test by finishing its own wait.
  std::string inner = dir.write("inner.brix", script_text({step("w", "wait", {{"seconds", 60}})}));
  // Both paths and the program are quoted because the temporary folder's path may contain spaces.
  std::string command = "\"" + narrow(sleeper.wstring()) + "\" --yes --log \"" + dir.str() + "\\inner.log\" \"" +
                        inner + "\"";
  // The limit of 120 s is beyond the sleeper's minute, so the step's own time limit cannot be what
  // ends it.
  std::string outer = dir.write("outer.brix", script_text({step("a", "shell.run",
                                                               {{"command", command}, {"timeout", 120}})}));
  RunnerProcess p({"--events", "--yes", outer});
  ASSERT_TRUE(p.started()) << p.start_error();
  // The kill must come after the sleeper is seen running; otherwise its absence afterwards would
  // prove nothing.
  ASSERT_TRUE(await_processes(sleeper_name, true, std::chrono::seconds(30)));
  p.kill();
  // The answer is taken before the clean-up below, which would otherwise hide a survivor.
  bool ended = await_processes(sleeper_name, false, std::chrono::seconds(30));
  // A survivor is ended here because Windows does not delete the program file of a running
  // process, and the TempDir could then not be removed.
  for (DWORD id : processes_named(sleeper_name)) {
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
      TerminateProcess(h, 1);
      WaitForSingleObject(h, 5000);
      CloseHandle(h);
    }
  }
  EXPECT_TRUE(ended) << "the waited command outlived the killed runner";
}

TEST(ShellAndFileSteps, CommandOutputAndExitCodes) {
  TempDir dir;
  // No blank stands before the & because echo would print it. The first command's exit code 3 is
  // accepted through failOnError, so step a adds only its two variables. Step b keeps the default
  // and fails; its error quotes the last three of its four output lines, b, c and d.
  std::string path = dir.write(
      "s.brix", script_text({step("a", "shell.run",
                                  {{"command", "echo hi& exit 3"}, {"var", "out"},
                                   {"exitVar", "code"}, {"failOnError", false}}),
                             step("b", "shell.run",
                                  {{"command", "echo a& echo b& echo c& echo d& exit 2"}})}));
  Finished f = run_to_end({"--events", "--yes", path});
  EXPECT_EQ(f.code, 1);
  // The outcome lists the variables by name, code before out, although out was set first. The exit
  // code is a number, not a string.
  EXPECT_EQ(results(f.lines),
            (Lines{R"j({"kind":"var","name":"out","value":"hi"})j",
                   R"j({"kind":"var","name":"code","value":3})j",
                   R"j({"kind":"stepDone","id":"b","ok":false,"error":"command exited with code 2: b | c | d"})j",
                   R"j({"kind":"outcome","ok":false,"stopped":false,"error":"command exited with code 2: b | c | d","failedStep":"b","vars":{"code":3,"out":"hi"}})j"}));
}

TEST(ShellAndFileSteps, TimeLimitAndStop) {
  TempDir dir;
  // Sixty pings take about a minute, far beyond the step's limit of 1 s and the 30 s the test
  // allows.
  std::string slow = dir.write(
      "slow.brix", script_text({step("a", "shell.run",
                                     {{"command", "ping -n 60 127.0.0.1 >nul"}, {"timeout", 1}})}));
  auto t0 = std::chrono::steady_clock::now();
  Finished f = run_to_end({"--events", "--yes", slow});
  EXPECT_EQ(f.code, 1);
  ASSERT_FALSE(f.lines.empty());
  EXPECT_EQ(f.lines.back(),
            R"j({"kind":"outcome","ok":false,"stopped":false,"error":"command did not finish within 1 s","failedStep":"a","vars":{}})j");
  // The command would run for a minute: the time limit ended it, not the command.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));

  RunnerProcess p({"--events", "--yes", slow});
  ASSERT_TRUE(p.started()) << p.start_error();
  // The pause gives the runner time to reach the command, yet ends before the step's limit of 1 s,
  // which would make the run a failure instead of a stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  t0 = std::chrono::steady_clock::now();
  p.write_line("stop");
  Lines rest = strip_ms(p.read_rest());
  // A stopped run has an exit code of its own, 3, apart from 1 for a failed step, and its outcome
  // names neither an error nor a failed step.
  EXPECT_EQ(p.wait(), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(),
            R"j({"kind":"outcome","ok":false,"stopped":true,"error":null,"failedStep":null,"vars":{}})j");
}

TEST(ShellAndFileSteps, FilesAndClipboard) {
  TempDir dir;
  // Relative paths are taken from the script's folder, which is where the checks below look. After
  // the move only B.txt is left in out, so the pattern *.TXT can match it only if case is ignored.
  std::string path = dir.write(
      "s.brix",
      script_text({step("w1", "file.write", {{"path", "in\\a.txt"}, {"text", "A"}}),
                   step("w2", "file.write", {{"path", "in\\B.txt"}, {"text", "B"}}),
                   step("c", "file.copy", {{"from", "in\\*.txt"}, {"to", "out"}}),
                   step("m", "file.move", {{"from", "out\\a.txt"}, {"to", "moved.txt"}}),
                   step("e", "file.exists", {{"path", "out\\*.TXT"}, {"var", "e"}}),
                   step("d", "file.delete", {{"path", "in\\*"}}),
                   step("r", "file.read", {{"path", "moved.txt"}, {"var", "t"}}),
                   step("s", "clipboard.set", {{"text", "clip {{t}}"}}),
                   step("g", "clipboard.get", {{"var", "c"}})}));
  Finished f = run_to_end({"--events", "--yes", path});
  EXPECT_EQ(f.code, 0);
  // The writes and clipboard.set leave no line here, since they succeed without a log or variable.
  // Copy, move and delete each log how many items they handled.
  Lines expected{R"j({"kind":"log","level":"info","text":"2 file(s)"})j",
                   R"j({"kind":"log","level":"info","text":"1 file(s)"})j",
                   R"j({"kind":"var","name":"e","value":true})j",
                   R"j({"kind":"log","level":"info","text":"2 item(s) deleted"})j",
                   R"j({"kind":"var","name":"t","value":"A"})j",
                   R"j({"kind":"var","name":"c","value":"clip A"})j",
                   R"j({"kind":"outcome","ok":true,"stopped":false,"error":null,"failedStep":null,"vars":{"c":"clip A","e":true,"t":"A"}})j"};
  EXPECT_EQ(results(f.lines), expected);
  EXPECT_EQ(read_file(dir.str() + "\\out\\B.txt"), "B");
  EXPECT_EQ(read_file(dir.str() + "\\moved.txt"), "A");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / L"in" / L"a.txt"));
  // Deleting in\* empties the folder but keeps the folder itself.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / L"in"));
}

// Names of 240 characters, in a folder that takes the whole path past
// MAX_PATH: written, replaced and copied, with no temporary file left.
TEST(ShellAndFileSteps, LongFileNames) {
  TempDir dir;
  // 236 letters and the four of ".txt" make 240, close to the 255 characters NTFS allows for one
  // name. A temporary name made by adding a long suffix to it would not fit.
  const std::string name = std::string(236, 'n') + ".txt";
  const std::string copy = std::string(236, 'c') + ".txt";
  std::string path = dir.write(
      "s.brix",
      script_text({step("w1", "file.write", {{"path", "long\\" + name}, {"text", "old"}}),
                   step("w2", "file.write", {{"path", "long\\" + name}, {"text", "new"}}),
                   step("c", "file.copy", {{"from", "long\\" + name}, {"to", "long\\" + copy}}),
                   step("r", "file.read", {{"path", "long\\" + copy}, {"var", "t"}})}));
  // Reading the copy gives "new" only if the second write replaced the first and the copy was made
  // from the replaced file.
  Finished f = run_to_end({"--events", "--yes", path});
  EXPECT_EQ(f.code, 0);
  Lines expected{R"j({"kind":"log","level":"info","text":"1 file(s)"})j",
                 R"j({"kind":"var","name":"t","value":"new"})j",
                 R"j({"kind":"outcome","ok":true,"stopped":false,"error":null,"failedStep":null,"vars":{"t":"new"}})j"};
  EXPECT_EQ(results(f.lines), expected);
  std::vector<std::wstring> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / L"long")) names.push_back(e.path().filename());
  // Directory order is not guaranteed, so the names are sorted; the one made of c comes before the
  // one made of n. A leftover temporary file would show as a third name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{wide(copy), wide(name)}));
}

// Two runs that write one file at once, each 200 times, both finish: a
// writer waits for the other's rename, and a reader of the file between the
// writes always finds one whole version.
TEST(ShellAndFileSteps, TwoRunsWritingOneFileBothFinish) {
  TempDir dir;
  const std::size_t size = 4096;
  // The file exists in full before either run starts, so the reader below can find a whole version
  // from the beginning.
  const std::string target = dir.write("shared.txt", std::string(size, 'o'));
  // Makes a script whose loop writes the file 200 times with 4096 copies of one letter. A mix of
  // two versions then shows as a second letter, and a partial one as a wrong size.
  auto writer = [&](char letter) {
    Json loop = {{"id", "l"},
                 {"type", "loop"},
                 {"params", {{"mode", "count"}, {"count", 200}}},
                 {"children", {step("w", "file.write", {{"path", target}, {"text", std::string(size, letter)}})}}};
    return dir.write(std::string(1, letter) + ".brix", script_text({loop}));
  };
  const std::string a = writer('a'), b = writer('b');
  RunnerProcess first({"--events", "--yes", a}), second({"--events", "--yes", b});
  ASSERT_TRUE(first.started()) << first.start_error();
  ASSERT_TRUE(second.started()) << second.start_error();
  std::size_t reads = 0;
  std::set<std::string> torn;
  // A zero timeout only looks at the state and takes no lines, so the read_rest calls below still
  // get the whole output.
  while (!first.output_ended(std::chrono::milliseconds(0)) || !second.output_ended(std::chrono::milliseconds(0))) {
    auto text = kolvane::fsys::read_file(target);
    if (!text) continue;  // between a holder's rename and its letting go
    ++reads;
    // The size is compared first, so the first character is looked at only when there is one.
    const bool whole = text->size() == size && text->find_first_not_of((*text)[0]) == std::string::npos;
    // At most three samples are kept, each cut to 40 characters with its real size, to keep a
    // failure message short.
    if (!whole && torn.size() < 3) torn.insert(text->substr(0, 40) + "... (" + std::to_string(text->size()) + ")");
  }
  const Lines out_a = first.read_rest(), out_b = second.read_rest();
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
  for (const Lines* out : {&out_a, &out_b}) {
    ASSERT_FALSE(out->empty());
    // These lines still carry their ms member, so only the part that tells success is searched
    // for.
    EXPECT_NE(out->back().find(R"("kind":"outcome","ok":true)"), std::string::npos) << out->back();
  }
  // Without a single successful read, the empty set of torn versions would prove nothing.
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(torn, std::set<std::string>{});
  const std::string last = read_file(target);
  // Either run may write last, but the file must be wholly the work of one.
  EXPECT_TRUE(last == std::string(size, 'a') || last == std::string(size, 'b')) << last.substr(0, 40);
  std::vector<std::wstring> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // Only the two scripts and the target may remain; a temporary file of either writer would show
  // up here.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.brix", L"b.brix", L"shared.txt"}));
}

}  // namespace
}  // namespace shell_files_tests
}  // namespace kolvane::e2e
