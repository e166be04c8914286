/*
 * Starts the runner as a separate process with different arguments and checks its exit code
 * together with what it prints or shows. Two cases run it to its end and compare the output lines.
 * The edit case starts a copy by hand, because a message box has to be answered before the exit
 * code is read.
 */
#include <gtest/gtest.h>

#include "tests/runner_process.h"
#include "tests/test_input.h"

namespace kolvane::e2e {
namespace modes_tests {
namespace {

using Lines = std::vector<std::string>;

TEST(RunnerModes, EndsWithTheCodeOfTheChosenMode) {
  struct Case {
    std::vector<std::string> args;
    int code;
    bool error_line;  // a one-shot {"error": ...} answer
  } cases[] = {
      {{"--record", "--flash", "t.json"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Finished f = run_to_end(c.args);
    EXPECT_EQ(f.code, c.code);
    // Stops the test here on any other count, since the parse below reads the first line.
    ASSERT_EQ(f.lines.size(), 1u);
    auto v = nlohmann::ordered_json::parse(f.lines[0]);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v["error"].is_string());
  }
}

TEST(RunnerModes, EditWithoutAnEditorSaysSoAndEnds) {
  // A runner alone in its folder, with an empty local application folder.
  TempDir dir;
  std::string runner = dir.write("kolvane-run.exe", read_file(narrow(runner_exe().wstring())));
  std::string local = dir.str() + "\\local";
  std::filesystem::create_directories(std::filesystem::path(wide(local)));
  // The child is started with a null environment block, so it inherits this process's variables,
  // including this one.
  SetEnvironmentVariableW(L"LOCALAPPDATA", wide(local).c_str());
  std::wstring cmd = quote_arg(wide(runner)) + L" --edit --lang en";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  std::string why = started ? "" : start_failure(cmd);
  // Null deletes the variable; doing so before the assert keeps a failed start from leaving it set
  // for later tests.
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  ASSERT_TRUE(started) << why;
  EXPECT_EQ(narrow(answer_message_box(pi.dwProcessId)), "Install Kolvane to edit this script.");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  // Preset to a value other than 2, so a failed query cannot pass.
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(code, 2u);
}

TEST(RunnerModes, RunWithoutScriptIsFatal) {
  Finished f = run_to_end({"--events", "--lang", "en"});
  EXPECT_EQ(f.code, 2);
  EXPECT_EQ(f.lines, (Lines{R"({"kind":"outcome","ok":false,"stopped":false,)"
                            R"("error":"No script to run. Open a .brix file.","failedStep":null,"vars":{}})"}));
}

}  // namespace
}  // namespace modes_tests
}  // namespace kolvane::e2e
