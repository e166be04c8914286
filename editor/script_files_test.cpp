/*
 * Checks saving, opening and exporting against real files, each test in a temporary folder of its
 * own. Exports take a few fake bytes as the runner, found by pointing the runner folder at the
 * test's folder. That folder and the payload limit are settings outside any one test, so a test
 * that changes them puts them back before it ends.
 */
#include "editor/script_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/engine/files.h"
#include "core/os/env.h"
#include "core/script/payload.h"
#include "core/script/script.h"
#include "core/os/process.h"
#include "editor/runner_jobs.h"
#include "core/testing/remove_tree.h"

namespace kolvane::editor {
namespace script_files_tests {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string trailer(std::uint64_t n) { return PayloadTrailer::for_length(n).to_bytes(); }

// Binary mode keeps line ends as they are on disk, so exact comparisons hold. A file that can't be
// opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder for one test, removed with its contents when the object goes. The process id
// keeps test processes running at once apart, and the counter keeps folders within one process
// apart.
class Folder {
 public:
  Folder() {
    static int n = 0;
    path_ = fs::path(system_temp_dir()) / ("kolvane-files-" + std::to_string(proc::current_process_id()) + "-" +
                                       std::to_string(++n));
    fs::create_directories(path_);
  }
  ~Folder() {
    kolvane::testing::remove_tree(path_);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  fs::path path() const { return path_; }
  // The names in the folder, sorted.
  Strings names() const {
    Strings out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    // A directory iterator gives entries in no fixed order; sorting lets the tests compare whole
    // lists.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

// In the second case the input is 15 runner bytes, 12 of old script and a 16-byte trailer, 43 in
// all. The trailer's length of 12 fits, so 43 - 16 - 12 = 15 bytes are kept. Where the length
// doesn't fit, the old trailer stays as ordinary runner bytes and the new script follows it.
TEST(ExportBytes, AppendsOrReplacesThePayload) {
  std::string runner = "MZ runner bytes";
  std::string json = "{\"a\":1}";
  struct Case {
    std::string input;
    std::string kept;
  } cases[] = {
      {runner, runner},
      {runner + "{\"old\":true}" + trailer(12), runner},
      // a length field larger than the file less 16 marks no payload
      {runner + trailer(1000), runner + trailer(1000)},
      {runner + trailer(kMaxPayloadLength + 1), runner + trailer(kMaxPayloadLength + 1)},
      {"BRIXPAY1", "BRIXPAY1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = export_bytes(c.input, json);
    EXPECT_EQ(out, c.kept + json + trailer(json.size()));
    EXPECT_EQ(out.size(), c.kept.size() + json.size() + 16);
  }
}

TEST(SaveScript, WritesTheFileFormatThroughATemporaryFile) {
  Folder dir;
  std::string target = dir.file("new/folder/a.brix");
  // The empty id comes back as "s1", the empty comment and children are left out, and "z" stays
  // before "a": members keep their order rather than being sorted.
  Value v = Value::parse(R"({"name":"x","steps":[{"id":"","type":"wait","comment":"","children":[],
      "params":{"z":1,"a":2}}]})");
  ASSERT_TRUE(save_script(target, v));
  EXPECT_EQ(slurp(target), R"({
  "format": "kolvane",
  "version": 1,
  "name": "x",
  "settings": {
    "stepDelay": 150,
    "timeout": 10.0,
    "onError": "stop",
    "retries": 0,
    "askBeforeRun": false,
    "runAsAdmin": false,
    "abortHotkey": "Pause",
    "showOverlay": true
  },
  "vars": [],
  "steps": [
    {
      "id": "s1",
      "type": "wait",
      "enabled": true,
      "params": {
        "z": 1,
        "a": 2
      }
    }
  ]
})");
  // Neither "new" nor "folder" existed: the save made both.
  EXPECT_EQ(dir.names(), Strings{"new"});
  EXPECT_EQ(fs::directory_iterator(fs::path(target).parent_path())->path().filename(), "a.brix");

  // a bad value writes nothing
  std::string before = slurp(target);
  // The value fails in script_from_value, before any file is touched.
  EXPECT_EQ(save_script(target, Value::parse(R"({"settings":{"stepDelay":1.5}})")).error(),
            "invalid script: invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(slurp(target), before);
}

// What a killed editor's save or export left beside its target (a file of
// that target's temporary name that no one holds) goes with the next one.
TEST(SaveScript, TheNextSaveRemovesWhatAKilledOneLeft) {
  Folder dir;
  std::ofstream(dir.file("kolvane-run.exe"), std::ios::binary) << "MZ fake runner";
  Value v = Value::parse(R"({"name":"x","steps":[]})");
  // Three leftovers and the runner make the four entries expected below. The save should clear the
  // one for a.brix and the export the one for a.exe, while the one for other.brix must stay, as
  // neither writes that target.
  for (const char* name : {"a.brix", "a.exe", "other.brix"})
    std::ofstream(temp_beside(dir.file(name), 0), std::ios::binary) << "half a save";
  ASSERT_EQ(dir.names().size(), 4u);
  ASSERT_TRUE(save_script(dir.file("a.brix"), v));
  set_runner_folder_for_tests(dir.path().string());
  auto n = export_exe(dir.file("a.exe"), v);
  // Reset before the assertion, which leaves the test at once when it fails and would skip a later
  // reset.
  set_runner_folder_for_tests("");
  ASSERT_TRUE(n) << n.error();
  Strings left = dir.names();  // "~" sorts after the letters
  ASSERT_EQ(left.size(), 4u);
  // The extra parentheses are for the preprocessor, which would otherwise split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ((Strings{left[0], left[1], left[2]}), (Strings{"a.brix", "a.exe", "kolvane-run.exe"}));
  EXPECT_TRUE(is_temp_of(left[3], dir.file("other.brix"))) << left[3];
}

TEST(SaveScript, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
  Folder dir;
  std::string target = dir.file("taken.brix");
  fs::create_directories(fs::path(target) / "inside");  // a folder holds the name
  // An empty object is a valid script, so the failure comes from replacing the target and carries
  // the system's error number.
  auto r = save_script(target, Value::object());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(dir.names(), Strings{"taken.brix"});
}

// The longest name a folder entry may have still saves and exports: the
// temporary file beside it must not be longer.
TEST(SaveScript, TheLongestNameSavesAndExports) {
  Folder dir;
  std::ofstream(dir.file("kolvane-run.exe"), std::ios::binary) << "MZ fake runner";
  Value v = Value::parse(R"({"name":"long","steps":[]})");
  // 250 + 5 and 251 + 4 characters: both names come to 255.
  const std::string saved = std::string(250, 's') + ".brix", exported = std::string(251, 'e') + ".exe";
  ASSERT_EQ(saved.size(), 255u);
  ASSERT_EQ(exported.size(), 255u);
  Status s = save_script(dir.file(saved), v);
  EXPECT_TRUE(s) << s.error();
  set_runner_folder_for_tests(dir.path().string());
  auto n = export_exe(dir.file(exported), v);
  set_runner_folder_for_tests("");
  EXPECT_TRUE(n) << n.error();
  EXPECT_EQ(dir.names(), (Strings{exported, "kolvane-run.exe", saved}));
  auto opened = open_script(dir.file(saved));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ((*opened)["script"]["name"], "long");
}

TEST(OpenScript, ReadsFilesAndExportedPrograms) {
  Folder dir;
  std::string script = R"({"name":"n","steps":[{"type":"wait"}]})";
  std::string exported = "MZ...." + script + trailer(script.size());
  // The same exported bytes go under two names, to show that the extension decides how a file is
  // read; the upper-case one must count as a program too.
  std::string upper = dir.file("a.EXE"), bin = dir.file("a.bin"), plain = dir.file("p.brix");
  std::ofstream(upper, std::ios::binary) << exported;
  std::ofstream(bin, std::ios::binary) << exported;
  // The plain file starts with a UTF-8 byte-order mark, which loading has to accept.
  std::ofstream(plain, std::ios::binary) << "\xEF\xBB\xBF" + script;

  auto a = open_script(upper);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ((*a)["path"], upper);
  EXPECT_EQ((*a)["embedded"], true);
  EXPECT_EQ((*a)["script"]["steps"][0]["id"], "s1");
  Strings keys;
  for (auto it = a->begin(); it != a->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Strings{"path", "script", "embedded"}));

  auto b = open_script(bin);
  ASSERT_FALSE(b.ok());
  // Without a program's extension the file is read as script text, and "MZ" is no JSON.
  EXPECT_EQ(b.error().rfind("invalid script JSON: ", 0), 0u) << b.error();

  auto p = open_script(plain);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ((*p)["embedded"], false);

  std::string none = dir.file("none.exe");
  std::ofstream(none, std::ios::binary) << "MZ no payload";
  EXPECT_EQ(open_script(none).error(), none + " does not contain an Kolvane script");
  EXPECT_EQ(open_script(dir.file("missing.brix")).error().rfind("cannot read ", 0), 0u);
}

TEST(ExportExe, CopiesTheRunnerWithTheScript) {
  Folder dir;
  // This runner already carries a 9-byte script, as an exported program would.
  std::string runner = "MZ fake runner" + std::string("{\"old\":1}") + trailer(9);
  std::ofstream(dir.file("kolvane-run.exe"), std::ios::binary) << runner;
  Value v = Value::parse(R"({"name":"e","steps":[]})");
  set_runner_folder_for_tests("");
  // A folder that doesn't exist, so the runner can't be found there.
  set_runner_folder_for_tests(dir.path().string() + "/missing");
  EXPECT_EQ(export_exe(dir.file("out.exe"), v).error(), kRunnerMissing);
  set_runner_folder_for_tests(dir.path().string());
  auto n = export_exe(dir.file("out/app.exe"), v);
  set_runner_folder_for_tests("");
  ASSERT_TRUE(n) << n.error();
  std::string out = slurp(dir.file("out/app.exe"));
  EXPECT_EQ(*n, out.size());
  // The new text starts straight after the runner's own bytes, which shows that the old script and
  // its trailer were dropped and not buried in the middle.
  EXPECT_EQ(out.rfind("MZ fake runner{\n  \"format\"", 0), 0u);
  auto opened = open_script(dir.file("out/app.exe"));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ((*opened)["script"]["name"], "e");
}

// An export keeps to what the runner reads from its end: a script of exactly
// the limit exports and reads back; one byte more fails, naming both
// sizes, and writes nothing. With a smaller limit set, as 64 MiB scripts
// take long to build; the real one once where that is quick.
TEST(ExportExe, KeepsToThePayloadTheRunnerReads) {
  Folder dir;
  std::ofstream(dir.file("kolvane-run.exe"), std::ios::binary) << "MZ fake runner";
  // Makes a script whose text grows by exactly one byte with each added "v", a letter JSON needs
  // no escape for.
  auto script_of = [](std::size_t n) {
    Value v = Value::parse(R"({"name":"big","steps":[{"id":"s1","type":"set","params":{"var":"x"}}]})");
    v["steps"][0]["params"]["value"] = std::string(n, 'v');
    return v;
  };
  // The text's length with an empty value. The fill that reaches a limit is the limit less this:
  // were it 400, a limit of 4096 would need 3696 letters.
  const std::size_t bare = script_to_json(*script_from_value(script_of(0))).size();
  struct Limit {
    std::uint64_t set;  // 0: the reader's own
    std::uint64_t limit;
  };
  std::vector<Limit> limits = {{4096, 4096}};
#ifdef NDEBUG
  // Builds without NDEBUG skip the full-size round, which is slow there.
  limits.push_back({0, kMaxPayloadLength});
#endif
  set_runner_folder_for_tests(dir.path().string());
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.limit);
    set_payload_limit_for_tests(l.set);
    const std::size_t fill = l.limit - bare;
    // One letter past the fill gives 4097 bytes against the limit of 4096.
    auto over = export_exe(dir.file("over.exe"), script_of(fill + 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "the script takes " + std::to_string(l.limit + 1) + " bytes, more than the " +
                                std::to_string(l.limit) + " bytes that an exported program can hold");
    // The size is checked before anything is written, so neither the target nor a temporary file
    // may appear.
    EXPECT_EQ(dir.names(), Strings{"kolvane-run.exe"});
    auto at_limit = export_exe(dir.file("limit.exe"), script_of(fill));
    ASSERT_TRUE(at_limit) << at_limit.error();
    auto payload = read_payload(dir.file("limit.exe"));
    ASSERT_TRUE(payload) << payload.error();
    // The line above asks whether reading worked, this one whether a payload was found.
    ASSERT_TRUE(*payload);
    EXPECT_EQ((*payload)->size(), l.limit);
    // The next round again expects the runner to be alone in the folder.
    fs::remove(dir.file("limit.exe"));
  }
  set_payload_limit_for_tests(0);
  set_runner_folder_for_tests("");
}

}  // namespace
}  // namespace script_files_tests
}  // namespace kolvane::editor
