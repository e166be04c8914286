/*
 * Checks the scan from the outside: steps are built from JSON literals, wrapped in a Script and
 * run through scan_script, and whole lists are compared. Because the comparisons cover order as
 * well as content, moving a step in the first test can change the expected lists. The later tests
 * cover step types that add nothing, disabled blocks, and the small text helpers on their own.
 */
#include "core/script/scan.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace scan_tests {
namespace {

using List = std::vector<std::string>;

// Builds a step directly, without the script reader, so the id stays empty and the parameters are
// taken just as the literal gives them.
Step step(const std::string& type, const char* params = "{}", bool enabled = true) {
  Step s;
  s.type = type;
  s.params = Value::parse(params);
  s.enabled = enabled;
  return s;
}

ScriptScan scan_of(std::vector<Step> steps) {
  Script script;
  script.steps = std::move(steps);
  return scan_script(script);
}

TEST(ScriptScan, EachStepTypeInItsList) {
  ScriptScan s = scan_of({
      step("launch", R"({"path":"C:\\Tools\\app.exe"})"),
      step("launch", R"({"path":"D:/other/app.exe"})"),
      step("launch", R"({"path":"D:/other/APP.exe"})"),
      step("open", R"({"target":"https://user@example.com:8443/path?q=1#x"})"),
      step("open", R"({"target":"C:\\docs\\report.pdf"})"),
      step("open", R"({"target":"C:\\docs\\"})"),
      step("browser.open", R"({"browser":"chrome","url":"http://a.test/x"})"),
      step("browser.open", R"({"browser":"Chrome","url":"b.test?x"})"),
      step("browser.navigate", R"({"url":"https://c.test#top"})"),
      step("shell.run", R"({})"),
      step("shell.run", R"({"shell":"powershell","command":"Get-ChildItem -Recurse C:\\ | Where-Object { $_.Length -gt 100 }"})"),
      step("shell.run", "{\"command\":\"echo a\\necho b\"}"),
      step("browser.eval", R"({"script":"document.title"})"),
      step("file.copy", R"({"from":"a.txt","to":"{{dir}}\\b.txt"})"),
      step("file.move", R"({"to":"c.txt"})"),
      step("file.write", R"({"path":"d.txt"})"),
      step("file.delete", R"({"path":"e.txt"})"),
      step("screenshot", R"({"path":"shot.png"})"),
      step("run", R"({"path":"sub.brix"})"),
      step("ui.click", R"({"target":{"window":{"process":"notepad.exe"},"path":[]}})"),
      step("ui.type", R"({"target":{"window":{"title":"x"}},"window":{"process":"ignored.exe"}})"),
      step("ui.keys", R"({"window":{"process":"calc*"}})"),
      step("window.focus", R"({"window":{"process":"notepad.exe"}})"),
      step("window.close", R"({"window":{"process":7}})"),
      step("wait", R"({"seconds":1})"),
      step("file.read", R"({"path":"read-only.txt"})"),
  });
  // Two launches of app.exe from different folders become one entry, while APP.exe stays apart
  // because the comparison is by bytes. "Chrome" is not "chrome", so it gives msedge.exe. The
  // ui.type step has a target window without a process and window.close has a number for one, so
  // neither adds an entry.
  EXPECT_EQ(s.apps, (List{"app.exe", "APP.exe", "explorer: report.pdf", "explorer:", "chrome.exe",
                          "msedge.exe", "notepad.exe", "calc*"}));
  EXPECT_EQ(s.web, (List{"user@example.com:8443", "a.test", "b.test", "c.test"}));
  // The long command is cut to 60 characters, the ellipsis being the last of them, and the limit
  // does not count the "powershell: " prefix. The line break in the next command becomes a space.
  EXPECT_EQ(s.commands, (List{"cmd:", "powershell: Get-ChildItem -Recurse C:\\ | Where-Object { $_.Length -gt 1…",
                              "cmd: echo a echo b", "JavaScript: document.title"}));
  // Copy and move add just their destination, so "a.txt" is absent, and file.read adds nothing.
  EXPECT_EQ(s.files, (List{"{{dir}}\\b.txt", "c.txt", "d.txt", "e.txt", "shot.png"}));
  EXPECT_EQ(s.scripts, (List{"sub.brix"}));
}

TEST(ScriptScan, FlowAndVariableStepsGiveNothing) {
  Step loop = step("loop", R"({"count":3})");
  loop.children = {step("set", R"({"var":"x","value":"1"})"), step("message", R"({"text":"hi"})")};
  ScriptScan s = scan_of({loop, step("if", R"({"left":"a"})")});
  EXPECT_TRUE(s.apps.empty() && s.commands.empty() && s.web.empty() && s.files.empty() &&
              s.scripts.empty());
}

TEST(ScriptScan, DisabledStepsAloneAreSkipped) {
  Step on_block = step("loop");
  on_block.children = {step("launch", R"({"path":"off.exe"})", false)};
  Step off_block = step("if", "{}", false);
  off_block.children = {step("launch", R"({"path":"inner.exe"})")};
  off_block.else_ = {step("launch", R"({"path":"else.exe"})")};
  // off.exe carries its own disabled flag and is left out, while the steps in both branches of the
  // disabled block are still listed.
  EXPECT_EQ(scan_of({on_block, off_block}).apps, (List{"inner.exe", "else.exe"}));
}

TEST(ScriptScan, Helpers) {
  EXPECT_EQ(file_name_part("a/b\\c.exe"), "c.exe");
  EXPECT_EQ(file_name_part("plain"), "plain");
  EXPECT_EQ(file_name_part("dir/"), "");
  // The first "://" decides where the host starts, and the slash after the port ends it before the
  // second one matters.
  EXPECT_EQ(url_host("ftp://h:21/x://y"), "h:21");
  EXPECT_EQ(url_host("host/path"), "host");
  List list;
  for (const char* t : {"  a ", "a", "", "   ", "A"}) push_unique(list, t);
  EXPECT_EQ(list, (List{"a", "A"}));
}

}  // namespace
}  // namespace scan_tests
}  // namespace kolvane
