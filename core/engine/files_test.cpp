#include "core/engine/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "core/os/env.h"
#include "core/os/files.h"
#include "core/os/process.h"
#include "core/unicode.h"
#include "core/testing/remove_tree.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <sddl.h>

#include "core/os/text.h"
#endif

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#endif

namespace kolvane {
namespace files_tests {
namespace {

namespace fs = std::filesystem;

std::string u8(const fs::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}
fs::path from_u8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// A fresh folder under the system's temporary folder, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    auto name = "kv-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + std::to_string(counter++) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::temp_directory_path() / name;
    kolvane::testing::remove_tree(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    kolvane::testing::remove_tree(root_);
  }
  // A path under the test folder, as the steps receive it.
  std::string at(const std::string& rel) const { return join_path(u8(root_), rel); }
  void put(const std::string& rel, const std::string& bytes) {
    fs::path p = from_u8(at(rel));
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string get(const std::string& rel) const {
    std::ifstream in(from_u8(at(rel)), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool there(const std::string& rel) const { return fs::exists(from_u8(at(rel))); }
  // A link to a folder; false where the system does not let us make one.
  bool link_dir(const std::string& target, const std::string& link) {
    std::error_code ec;
    fs::create_directory_symlink(from_u8(at(target)), from_u8(at(link)), ec);
    return !ec && fsys::look(at(link)).reparse;
  }
  fs::path root_;
};

const char kSep = fsys::kWindows ? '\\' : '/';
std::string sep(std::string s) {
  for (char& c : s)
    if (c == '/') c = kSep;
  return s;
}

TEST(FilePaths, JoinParentAndName) {
  EXPECT_EQ(join_path("", "a.txt"), "a.txt");
  EXPECT_EQ(join_path(sep("/base"), "a.txt"), sep("/base/a.txt"));
  EXPECT_EQ(join_path(sep("/base/"), "a.txt"), sep("/base/a.txt"));
  EXPECT_TRUE(has_wildcard("a*.txt"));
  EXPECT_TRUE(has_wildcard("a?.txt"));
  EXPECT_FALSE(has_wildcard("a.txt"));

  struct Case {
    std::string path, name, parent;
  };
  for (const Case& c : std::vector<Case>{
           {"a.txt", "a.txt", ""},
           {"dir/a.txt", "a.txt", "dir"},
           {"dir/sub/", "sub", "dir"},
           {"dir/sub/.", "sub", "dir"},
           {"dir/..", "", "dir"},
           {"/", "", ""},
           {"/x", "x", "/"},
       }) {
    EXPECT_EQ(path_file_name(sep(c.path)), sep(c.name)) << c.path;
    EXPECT_EQ(path_parent(sep(c.path)), sep(c.parent)) << c.path;
  }
}

TEST(FilePaths, AbsolutePathsAreKept) {
  if (fsys::kWindows) {
    for (const char* p : {"C:\\x", "c:/x", "\\\\server\\share\\x", "\\\\?\\C:\\x"})
      EXPECT_EQ(join_path("C:\\base", p), p) << p;
    // A drive without a root, or a root without a drive, is relative to the base.
    EXPECT_EQ(join_path("C:\\base", "C:x"), "C:\\base\\C:x");
    EXPECT_EQ(join_path("C:\\base", "\\x"), "C:\\base\\\\x");
    EXPECT_EQ(path_parent("C:\\x"), "C:\\");
    EXPECT_EQ(path_file_name("C:\\"), "");
    EXPECT_EQ(path_parent("\\\\server\\share\\x"), "\\\\server\\share\\");
  } else {
    EXPECT_EQ(join_path("/base", "/x"), "/x");
    EXPECT_EQ(join_path("/base", "C:\\x"), "/base/C:\\x");
  }
}

TEST_F(FilesTest, ListingIsSortedFilesOnly) {
  put("B.txt", "b");
  put("a.txt", "a");
  put("c.log", "c");
  fs::create_directories(from_u8(at("d.txt")));
  auto r = list_matches(at("*.txt"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{at("a.txt"), at("B.txt")}));

  auto q = list_matches(at("?.LOG"));
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(*q, std::vector<std::string>{at("c.log")});

  // Without a wildcard the path itself, file or folder, when it exists.
  EXPECT_EQ(*list_matches(at("d.txt")), std::vector<std::string>{at("d.txt")});
  EXPECT_TRUE(list_matches(at("none.txt"))->empty());

  auto bad = list_matches(at("missing/*.txt"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("cannot read folder " + at("missing") + ": ", 0), 0u) << bad.error();
}

TEST_F(FilesTest, ListingLeavesOutLinks) {
  put("real/x.txt", "x");
  if (!link_dir("real", "link.txt")) GTEST_SKIP() << "no folder links here";
  EXPECT_EQ(*list_matches(at("*.txt")), std::vector<std::string>{});
}

TEST_F(FilesTest, CopyWildcardDestinations) {
  put("src/one.txt", "1");
  put("src/two.txt", "2");
  put("src/other.log", "o");

  // Two matches and a missing target: the target becomes a folder.
  auto two = copy_or_move(at("src/*.txt"), at("out"), false, true);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(*two, 2u);
  EXPECT_EQ(get("out/one.txt"), "1");
  EXPECT_EQ(get("out/two.txt"), "2");

  // One match: copied to a file named like the target, unless the target
  // ends with a separator.
  ASSERT_TRUE(copy_or_move(at("src/o*.txt"), at("single"), false, true));
  EXPECT_EQ(get("single"), "1");
  ASSERT_TRUE(copy_or_move(at("src/o*.txt"), at("folder") + kSep, false, true));
  EXPECT_EQ(get("folder/one.txt"), "1");

  // No matches: nothing copied, the target's folder still made.
  auto none = copy_or_move(at("src/*.none"), at("deep/er/file"), false, true);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, 0u);
  EXPECT_TRUE(fs::is_directory(from_u8(at("deep/er"))));
  EXPECT_FALSE(there("deep/er/file"));
}

TEST_F(FilesTest, CopyOverwriteAndMissingSource) {
  put("a.txt", "new");
  put("b.txt", "old");
  auto kept = copy_or_move(at("a.txt"), at("b.txt"), false, false);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), at("b.txt") + " already exists");
  EXPECT_EQ(get("b.txt"), "old");

  ASSERT_TRUE(copy_or_move(at("a.txt"), at("b.txt"), false, true));
  EXPECT_EQ(get("b.txt"), "new");

  auto missing = copy_or_move(at("nope.txt"), at("b.txt"), false, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), at("nope.txt") + " does not exist");
}

TEST_F(FilesTest, MoveFilesAndFolders) {
  put("a.txt", "a");
  put("target.txt", "old");
  ASSERT_TRUE(copy_or_move(at("a.txt"), at("target.txt"), true, true));
  EXPECT_FALSE(there("a.txt"));
  EXPECT_EQ(get("target.txt"), "a");

  put("tree/sub/x.txt", "x");
  put("dest/keep", "k");
  auto moved = copy_or_move(at("tree"), at("dest"), true, true);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_FALSE(there("tree"));
  EXPECT_EQ(get("dest/tree/sub/x.txt"), "x");
}

TEST_F(FilesTest, CopyFolderTree) {
  put("tree/a.txt", "a");
  put("tree/sub/b.txt", "b");
  put("copy/a.txt", "stale");
  auto r = copy_or_move(at("tree"), at("copy"), false, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(get("copy/tree/a.txt"), "a");
  EXPECT_EQ(get("copy/tree/sub/b.txt"), "b");
  EXPECT_TRUE(there("tree/sub/b.txt"));

  // Files inside an existing target folder are replaced.
  put("copy/tree/a.txt", "stale");
  ASSERT_TRUE(copy_folder(at("tree"), at("copy/tree")));
  EXPECT_EQ(get("copy/tree/a.txt"), "a");
}

TEST_F(FilesTest, CopyIntoItselfIsRefused) {
  put("tree/a.txt", "a");
  auto st = copy_folder(at("tree"), at("tree/inner/copy"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "cannot copy " + at("tree") + " into itself (" + at("tree/inner/copy") + ")");
  EXPECT_FALSE(there("tree/inner/copy/a.txt"));

  // The same through copy_or_move into the source folder itself.
  auto r = copy_or_move(at("tree"), at("tree") + kSep, false, true);
  ASSERT_FALSE(r);
  EXPECT_FALSE(there("tree/tree/a.txt"));
}

// The refusal comes before anything is created.
TEST_F(FilesTest, RefusedCopyIntoItselfCreatesNothing) {
  put("tree/a.txt", "a");
  struct Case {
    std::string to;
    std::string made;  // what must not appear
  };
  const Case cases[] = {
      {"tree/inner/copy", "tree/inner"},
      {"tree/new", "tree/new"},
      {std::string("tree/dest") + kSep, "tree/dest"},
  };
  for (const Case& c : cases) {
    auto st = copy_folder(at("tree"), at(c.to));
    ASSERT_FALSE(st) << c.to;
    EXPECT_FALSE(there(c.made)) << c.to;
    auto r = copy_or_move(at("tree"), at(c.to), false, true);
    ASSERT_FALSE(r) << c.to;
    EXPECT_EQ(r.error().rfind("cannot copy " + at("tree") + " into itself (", 0), 0u) << r.error();
    EXPECT_FALSE(there(c.made)) << c.to;
  }
  // A target beside the source is still made and filled.
  ASSERT_TRUE(copy_folder(at("tree"), at("treecopy/x")));
  EXPECT_TRUE(there("treecopy/x/a.txt"));
}

TEST_F(FilesTest, CopyThroughLinkLoopIsRefused) {
  put("tree/a.txt", "a");
  if (!link_dir("tree", "tree/loop")) GTEST_SKIP() << "no folder links here";
  auto st = copy_folder(at("tree"), at("out"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "cannot copy " + at("tree/loop") + ": it leads back into the folder being copied");
  // A link to a folder outside the tree is followed and copied.
  put("other/o.txt", "o");
  put("tree2/t.txt", "t");
  if (!link_dir("other", "tree2/other")) GTEST_SKIP() << "no folder links here";
  ASSERT_TRUE(copy_folder(at("tree2"), at("out2")));
  EXPECT_EQ(get("out2/other/o.txt"), "o");
}

TEST_F(FilesTest, DeleteItems) {
  auto none = delete_paths(at("nothing"), false);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, 0u);

  put("full/a.txt", "a");
  auto kept = delete_paths(at("full"), false);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().rfind("cannot delete " + at("full") + ": ", 0), 0u) << kept.error();
  EXPECT_TRUE(there("full/a.txt"));

  put("full/sub/b.txt", "b");
  auto gone = delete_paths(at("full"), true);
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_EQ(*gone, 1u);
  EXPECT_FALSE(there("full"));

  fs::create_directories(from_u8(at("empty")));
  EXPECT_EQ(*delete_paths(at("empty"), false), 1u);
  EXPECT_FALSE(there("empty"));

  // A wildcard takes files only: sub-folders stay.
  put("mixed/a.txt", "a");
  put("mixed/b.log", "b");
  put("mixed/sub/c.txt", "c");
  EXPECT_EQ(*delete_paths(at("mixed/*"), true), 2u);
  EXPECT_FALSE(there("mixed/a.txt"));
  EXPECT_TRUE(there("mixed/sub/c.txt"));
}

TEST_F(FilesTest, DeleteRemovesLinksNotTheirTargets) {
  put("outside/precious.txt", "p");
  put("tree/a.txt", "a");
  if (!link_dir("outside", "tree/link")) GTEST_SKIP() << "no folder links here";
  auto r = delete_paths(at("tree"), true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(there("tree"));
  EXPECT_EQ(get("outside/precious.txt"), "p");

  // A link given as the item itself goes, its target's contents stay.
  ASSERT_TRUE(link_dir("outside", "top"));
  ASSERT_TRUE(delete_paths(at("top"), true));
  EXPECT_FALSE(fsys::look(at("top")).exists);
  EXPECT_EQ(get("outside/precious.txt"), "p");
}

TEST_F(FilesTest, ReadAndWriteText) {
  put("bom.txt", "\xEF\xBB\xBF\xEF\xBB\xBFhi \xFF there");
  auto r = read_text_file(at("bom.txt"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "hi \xEF\xBF\xBD there");

  auto missing = read_text_file(at("none.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("cannot read " + at("none.txt") + ": ", 0), 0u);

  // Append to a missing file in a missing folder creates both.
  ASSERT_TRUE(write_text_file(at("new/dir/log.txt"), "one\n", true));
  ASSERT_TRUE(write_text_file(at("new/dir/log.txt"), "two\r\n", true));
  EXPECT_EQ(get("new/dir/log.txt"), "one\ntwo\r\n");
  ASSERT_TRUE(write_text_file(at("new/dir/log.txt"), "\xC3\xA9", false));
  EXPECT_EQ(get("new/dir/log.txt"), "\xC3\xA9");

  put("blocker", "file");
  auto st = write_text_file(at("blocker/x.txt"), "x", false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().rfind("cannot create " + at("blocker") + ": ", 0), 0u) << st.error();
}

#ifndef _WIN32
// An append that the disk cannot take whole leaves the file as it was: its
// old bytes, its old length, and no file at all where the append made it.
// A full disk is a small tmpfs where one can be mounted (as root); the limit
// on a file's size fails a write midway in the same way everywhere.
TEST_F(FilesTest, AFailedAppendLeavesTheFileAsItWas) {
  struct Disk {
    std::string name;
    std::function<bool(const fs::path&)> fill;  // false: cannot be had here
    std::function<void()> undo;
  };
  const fs::path full = root_ / "full";
  fs::create_directories(full);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  const std::vector<Disk> disks = {
      {"full tmpfs",
       [&](const fs::path& d) {
         if (::mount("tmpfs", d.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
         // Fill what is left after the old file, leaving less than the append.
         std::ofstream(d / "old.txt", std::ios::binary) << "old text\n";
         std::ofstream filler(d / "filler", std::ios::binary);
         std::string block(1024, 'f');
         while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
         return true;
       },
       [&] { ::umount2(full.c_str(), MNT_DETACH); }},
      {"file size limit",
       [&](const fs::path& d) {
         std::ofstream(d / "old.txt", std::ios::binary) << "old text\n";
         ::signal(SIGXFSZ, SIG_IGN);
         rlimit small = old_limit;
         small.rlim_cur = 4096;
         return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
       },
       [&] { ::setrlimit(RLIMIT_FSIZE, &old_limit); }},
  };
  const std::string more(64 * 1024, 'n');
  for (const Disk& disk : disks) {
    SCOPED_TRACE(disk.name);
    if (!disk.fill(full)) {
      std::printf("skipped: %s cannot be had here\n", disk.name.c_str());
      continue;
    }
    auto st = write_text_file(u8(full / "old.txt"), more, true);
    auto made = write_text_file(u8(full / "new.txt"), more, true);
    const std::string kept = get("full/old.txt");
    const bool left_new = fs::exists(full / "new.txt");
    for (const char* name : {"old.txt", "new.txt", "filler"}) fs::remove(full / name);
    disk.undo();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().rfind("cannot write " + u8(full / "old.txt") + ": ", 0), 0u) << st.error();
    EXPECT_EQ(kept, "old text\n");
    EXPECT_FALSE(made);
    EXPECT_FALSE(left_new);
  }
}
#endif

// Whoever looks at a target while it is written or copied over (or after the
// runner was killed at that moment) finds the old file or the new, whole.
TEST_F(FilesTest, ReplacedFilesAreNeverSeenHalfWritten) {
  const std::string old_text = "old content";
  const std::string big(std::size_t{32} << 20, 'n');
  put("big.src", big);
  struct Case {
    const char* name;
    std::function<bool()> work;
  };
  const Case cases[] = {
      {"write", [&] { return bool(write_text_file(at("t.txt"), big, false)); }},
      {"copy", [&] { return bool(copy_or_move(at("big.src"), at("t.txt"), false, true)); }},
  };
  for (const Case& c : cases) {
    put("t.txt", old_text);
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread worker([&] {
      ok = c.work();
      done = true;
    });
    std::set<std::uintmax_t> sizes;
    while (!done) {
      std::error_code ec;
      std::uintmax_t n = fs::file_size(from_u8(at("t.txt")), ec);
      if (!ec) sizes.insert(n);
    }
    worker.join();
    ASSERT_TRUE(ok) << c.name;
    for (std::uintmax_t n : sizes) EXPECT_TRUE(n == old_text.size() || n == big.size()) << c.name << " " << n;
    EXPECT_EQ(get("t.txt"), big) << c.name;
    // Nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(u8(e.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.src", "t.txt"})) << c.name;
  }
}

// A write that cannot take the target's place leaves the target as it was
// and no new file beside it.
TEST_F(FilesTest, FailedReplaceLeavesTheTargetAndNoTrace) {
  fs::create_directories(from_u8(at("dir/sub")));
  put("dir/sub/inside.txt", "x");
  auto st = write_text_file(at("dir/sub"), "text", false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().rfind("cannot write " + at("dir/sub") + ": ", 0), 0u) << st.error();
  EXPECT_EQ(get("dir/sub/inside.txt"), "x");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(from_u8(at("dir")))) names.push_back(u8(e.path().filename()));
  EXPECT_EQ(names, (std::vector<std::string>{"sub"}));
}

// Whatever step of a replacement fails, a full disk in the middle of the
// write included, the target stays as it was and the temporary file goes.
TEST_F(FilesTest, ReplacementThroughATemporaryFileLeavesNoTrace) {
  struct Case {
    const char* name;
    std::function<Status(fsys::Replacement&)> fill;
    bool target_is_folder = false;
    bool ok = false;
  };
  const Case cases[] = {
      {"write ok", [](fsys::Replacement& r) { return r.write("new"); }, false, true},
      {"partial write, then full disk",
       [](fsys::Replacement& r) {
         (void)r.write("ne");
         return Status(fail("There is not enough space on the disk. (os error 112)"));
       }},
      {"nothing written", [](fsys::Replacement&) { return Status(fail("cannot")); }},
      {"rename refused", [](fsys::Replacement& r) { return r.write("new"); }, true},
  };
  for (const Case& c : cases) {
    kolvane::testing::remove_tree(root_ / "t");
    if (c.target_is_folder) fs::create_directories(root_ / "t" / "inside");
    else put("t", "old");
    Status st = replace_file(at("t"), c.fill);
    EXPECT_EQ(st.ok(), c.ok) << c.name;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(u8(e.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"t"}) << c.name;
    if (c.target_is_folder) {
      EXPECT_TRUE(there("t/inside")) << c.name;
    } else {
      EXPECT_EQ(get("t"), c.ok ? "new" : "old") << c.name;
    }
  }
}

// A temporary name belongs to one target and one slot: the same name in
// another letter case where the system ignores case, never another name.
TEST(FilePaths, TemporaryNamesKnowTheirTarget) {
  const std::string target = sep("dir/Report.txt");
  const std::string temp = path_file_name(temp_beside(target, 0));
  EXPECT_EQ(path_parent(temp_beside(target, 0)), "dir");
  EXPECT_EQ(temp.size(), 23u);
  EXPECT_TRUE(temp.starts_with("~kv") && temp.ends_with(".tmp")) << temp;
  EXPECT_EQ(temp, path_file_name(temp_beside(target, 0)));
  std::set<std::string> slots;
  for (unsigned slot = 0; slot < kTempSlots; ++slot) {
    const std::string name = path_file_name(temp_beside(target, slot));
    EXPECT_EQ(name.size(), 23u) << name;
    EXPECT_TRUE(is_temp_of(name, target)) << name;
    slots.insert(fsys::kWindows ? to_lower(name) : name);
  }
  EXPECT_EQ(slots.size(), std::size_t{kTempSlots});
  EXPECT_TRUE(is_temp_of(temp, target));
  EXPECT_TRUE(is_temp_of(temp, sep("elsewhere/Report.txt")));
  EXPECT_EQ(is_temp_of(temp, sep("dir/report.TXT")), fsys::kWindows);
  EXPECT_FALSE(is_temp_of(temp, sep("dir/Report.txt2")));
  const std::string other = path_file_name(temp_beside("other.txt", 0));
  EXPECT_FALSE(is_temp_of(other, target));
  for (std::string bad : {temp + "x", temp.substr(0, 22), temp.substr(0, 11) + "zzzzzzzz.tmp",
                          temp.substr(0, 19) + ".bak"})
    EXPECT_FALSE(is_temp_of(bad, target)) << bad;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(u8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// A name near the system's limit for one name still has room for the
// temporary file that replaces it, and nothing of that is left behind.
TEST_F(FilesTest, LongNamesAreWrittenAndCopied) {
  const std::string name = std::string(236, 'n') + ".txt";
  const std::string copy = std::string(236, 'c') + ".txt";
  for (const char* text : {"first", "second"}) {  // a new file, then a replaced one
    ASSERT_TRUE(write_text_file(at(name), text, false)) << text;
    EXPECT_EQ(get(name), text);
    auto copied = copy_or_move(at(name), at("to/" + copy), false, true);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(get("to/" + copy), text);
  }
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{name, "to"}));
  EXPECT_EQ(names_in(root_ / "to"), std::vector<std::string>{copy});
}

// A copy or move that the system refuses says so about the source, with the
// system's own text; a write names its target.
TEST_F(FilesTest, FailedCopiesAndMovesGiveTheSystemsText) {
  put("a.txt", "a");
  const std::string bad = at(std::string(300, 'x') + ".txt");  // past any system's limit for one name
  auto copied = copy_or_move(at("a.txt"), bad, false, true);
  ASSERT_FALSE(copied);
  auto written = write_text_file(bad, "text", false);
  ASSERT_FALSE(written);
  const std::string prefix = "cannot write " + bad + ": ";
  ASSERT_EQ(written.error().rfind(prefix, 0), 0u) << written.error();
  const std::string system_text = written.error().substr(prefix.size());
  EXPECT_NE(system_text.find("(os error "), std::string::npos) << system_text;
  EXPECT_EQ(copied.error(), "cannot copy " + at("a.txt") + ": " + system_text);
  auto moved = copy_or_move(at("a.txt"), bad, true, true);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "cannot move " + at("a.txt") + ": " + system_text);
  // a file inside a copied folder is named by its own path, followed by the
  // system's text alone (here: a folder holds the name it would take)
  put("tree/inner.txt", "i");
  put("dest/tree/inner.txt/x", "x");
  auto tree = copy_or_move(at("tree"), at("dest"), false, true);
  ASSERT_FALSE(tree);
  const std::string entry = "cannot copy " + at(sep("tree/inner.txt")) + ": ";
  ASSERT_EQ(tree.error().rfind(entry, 0), 0u) << tree.error();
  EXPECT_EQ(tree.error().find("cannot", entry.size()), std::string::npos) << tree.error();
  EXPECT_NE(tree.error().find("(os error "), std::string::npos) << tree.error();
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"a.txt", "dest", "tree"}));
  EXPECT_EQ(names_in(root_ / "dest" / "tree"), std::vector<std::string>{"inner.txt"});
  EXPECT_EQ(get("a.txt"), "a");
}

constexpr const char* kHeldTargetVar = "KOLVANE_TEST_HELD_TARGET";
constexpr std::string_view kHeldMark = "KV-HELD";

// Run by the test below in a process of its own: a write of the target
// named by the variable that stops half-way and waits to be killed.
TEST(FilesChild, DISABLED_StopsHalfWayThroughAWrite) {
  auto target = get_env_var(kHeldTargetVar);
  ASSERT_TRUE(target);
  Status st = replace_file(*target, [](fsys::Replacement& r) {
    if (auto w = r.write(std::string(1 << 20, 'h')); !w) return w;
    std::printf("%s\n", std::string(kHeldMark).c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return Status(fail("not killed"));
  });
  EXPECT_FALSE(st);
}

// Reads the child's output until the mark; false when it ends first.
bool await_mark(proc::ChildProcess& child) {
  std::string out;
  char buf[4096];
  while (out.find(kHeldMark) == std::string::npos) {
    auto n = child.read(buf, sizeof buf);
    if (!n || *n == 0) return false;
    out.append(buf, *n);
  }
  return true;
}

void kill_process(std::uint32_t pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  ASSERT_NE(h, nullptr);
  TerminateProcess(h, 9);
  CloseHandle(h);
#else
  ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// A writer killed half-way leaves its temporary file; the next write of the
// same target removes it, while a live writer's stays, and so does another
// target's.
TEST_F(FilesTest, AKilledWriteLeavesNothingForTheNextWrite) {
  put("t.txt", "old");
#ifdef _WIN32
  ASSERT_EQ(_putenv_s(kHeldTargetVar, at("t.txt").c_str()), 0);
#else
  ASSERT_EQ(::setenv(kHeldTargetVar, at("t.txt").c_str(), 1), 0);
#endif
  auto child = proc::start_child(proc::own_exe_path(),
                                 {"--gtest_also_run_disabled_tests",
                                  "--gtest_filter=FilesChild.DISABLED_StopsHalfWayThroughAWrite"},
                                 false);
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(await_mark(*child->process));
  auto temps = [&] {
    std::vector<std::string> out;
    for (const auto& n : names_in(root_))
      if (n != "t.txt" && n != "other.txt") out.push_back(n);
    return out;
  };
  const std::vector<std::string> held = temps();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(is_temp_of(held[0], at("t.txt"))) << held[0];

  ASSERT_TRUE(write_text_file(at("t.txt"), "beside a live writer", false));
  EXPECT_EQ(temps(), held) << "a live writer's file was taken";
  EXPECT_EQ(get("t.txt"), "beside a live writer");

  kill_process(child->process->id());
  (void)child->process->wait();
  ASSERT_TRUE(write_text_file(at("other.txt"), "another target", false));
  EXPECT_EQ(temps(), held);

  ASSERT_TRUE(write_text_file(at("t.txt"), "after the kill", false));
  EXPECT_EQ(temps(), std::vector<std::string>{});
  EXPECT_EQ(get("t.txt"), "after the kill");
}

// A file that is rewritten or copied over is still the file it was, as the
// system's own replace leaves it: its hidden and system marks (its owner
// and permission bits natively), its creation time and its security, where
// the system keeps them at all. A copy takes its source's marks.
TEST_F(FilesTest, RewrittenFilesKeepTheirMarks) {
  put("t.txt", "old");
  put("src.txt", "copied");
  const std::string t = at("t.txt");
#ifdef _WIN32
  const std::wstring w = widen(t);
  ASSERT_TRUE(SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  const DWORD marks = GetFileAttributesW(w.c_str());  // what the system keeps of them
  ASSERT_TRUE(marks & FILE_ATTRIBUTE_HIDDEN) << std::hex << marks;
  // A creation time and a security descriptor of their own, each checked
  // where the system keeps it (Wine keeps neither).
  const FILETIME created{0x12345600, 0x01c00000};
  {
    HANDLE h = CreateFileW(w.c_str(), FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetFileTime(h, &created, nullptr, nullptr);
    CloseHandle(h);
  }
  auto creation_time = [&] {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &d);
    return (std::uint64_t{d.ftCreationTime.dwHighDateTime} << 32) | d.ftCreationTime.dwLowDateTime;
  };
  const std::uint64_t wanted_time = (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
  const bool keeps_times = creation_time() == wanted_time;
  auto dacl = [&] {
    DWORD need = 0;
    GetFileSecurityW(w.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &need);
    std::vector<char> sd(need ? need : 1);
    if (!GetFileSecurityW(w.c_str(), DACL_SECURITY_INFORMATION, sd.data(), need, &need)) return std::wstring();
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr))
      return std::wstring();
    std::wstring out = text;
    LocalFree(text);
    return out;
  };
  const std::wstring given = L"D:P(A;;FA;;;WD)(A;;FR;;;BU)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(given.c_str(), SDDL_REVISION_1, &sd, nullptr));
  SetFileSecurityW(w.c_str(), DACL_SECURITY_INFORMATION, sd);
  LocalFree(sd);
  const std::wstring security = dacl();
  const bool keeps_security = security == given;
  if (!keeps_times || !keeps_security)
    std::printf("the system keeps no %s here; not checked\n", keeps_times ? "security" : "creation times");

  ASSERT_TRUE(write_text_file(t, "new", false));
  EXPECT_EQ(get("t.txt"), "new");
  EXPECT_EQ(GetFileAttributesW(w.c_str()), marks);
  if (keeps_times) {
    EXPECT_EQ(creation_time(), wanted_time);
  }
  if (keeps_security) {
    EXPECT_EQ(dacl(), security);
  }

  ASSERT_TRUE(copy_or_move(at("src.txt"), t, false, true));
  EXPECT_EQ(get("t.txt"), "copied");
  EXPECT_EQ(GetFileAttributesW(w.c_str()), GetFileAttributesW(widen(at("src.txt")).c_str()));
  if (keeps_times) {
    EXPECT_EQ(creation_time(), wanted_time);
  }
  if (keeps_security) {
    EXPECT_EQ(dacl(), security);
  }
#else
  struct stat st {};
  ASSERT_EQ(::chmod(t.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(at("src.txt").c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) ASSERT_EQ(::chown(t.c_str(), 4242, 4343), 0);
  else std::printf("not root: the owner is not checked\n");

  ASSERT_TRUE(write_text_file(t, "new", false));
  EXPECT_EQ(get("t.txt"), "new");
  ASSERT_EQ(::stat(t.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
  }

  ASSERT_TRUE(copy_or_move(at("src.txt"), t, false, true));
  EXPECT_EQ(get("t.txt"), "copied");
  ASSERT_EQ(::stat(t.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4242u);
  }
#endif
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"src.txt", "t.txt"}));
}

// Every name of a file with more than one hard link sees what a write or a
// copy put there: the file is written in place, and stays one file.
TEST_F(FilesTest, HardLinkedTargetsAreWrittenInPlace) {
  put("a.txt", "old");
  put("src.txt", "copied");
  std::error_code ec;
  fs::create_hard_link(from_u8(at("a.txt")), from_u8(at("b.txt")), ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  ASSERT_TRUE(write_text_file(at("a.txt"), "a longer text than before", false));
  EXPECT_EQ(get("b.txt"), "a longer text than before");
  ASSERT_TRUE(copy_or_move(at("src.txt"), at("b.txt"), false, true));
  EXPECT_EQ(get("a.txt"), "copied");
  EXPECT_TRUE(same_file(at("a.txt"), at("b.txt")));
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"a.txt", "b.txt", "src.txt"}));
}

// A copy or a move onto the file it comes from, reached by another name,
// leaves that file as it is and succeeds, as a move onto itself by its own
// name does. The paths: the same one, a hard link, a link to its folder.
TEST_F(FilesTest, CopyOrMoveOntoTheSameFileLeavesIt) {
  put("dir/a.txt", "only copy");
  std::error_code ec;
  fs::create_hard_link(from_u8(at("dir/a.txt")), from_u8(at("dir/hard.txt")), ec);
  std::vector<std::pair<std::string, std::string>> others = {{"the same path", at("dir/a.txt")}};
  if (!ec) others.emplace_back("a hard link", at("dir/hard.txt"));
  if (link_dir("dir", "link")) others.emplace_back("a link to its folder", at("link/a.txt"));
  for (const auto& [name, other] : others) {
    for (bool move : {false, true}) {
      SCOPED_TRACE(name + (move ? ", moved" : ", copied"));
      auto r = copy_or_move(at("dir/a.txt"), other, move, true);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, 1u);
      EXPECT_EQ(get("dir/a.txt"), "only copy");
      EXPECT_TRUE(same_file(at("dir/a.txt"), other));
    }
  }
  EXPECT_FALSE(same_file(at("dir/a.txt"), at("dir/none.txt")));
}

#ifndef _WIN32
// A folder mounted a second time elsewhere: a move between the two paths
// cannot rename (they are two mounts), and the copy that follows would be
// a copy onto itself, after which the source, the only copy, would go.
TEST_F(FilesTest, MoveOntoItselfThroughABindMountKeepsTheFile) {
  put("dir/a.txt", "only copy");
  fs::create_directories(root_ / "again");
  if (::mount(at("dir").c_str(), at("again").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "a bind mount cannot be made here (it needs root and mount): " << std::strerror(errno);
  auto moved = copy_or_move(at("dir/a.txt"), at("again/a.txt"), true, true);
  auto copied = copy_or_move(at("again/a.txt"), at("dir/a.txt"), false, true);
  const std::string left = get("dir/a.txt");
  const bool there_too = there("again/a.txt");
  ::umount2(at("again").c_str(), MNT_DETACH);
  ASSERT_TRUE(moved) << moved.error();
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(left, "only copy");
  EXPECT_TRUE(there_too);
  EXPECT_EQ(names_in(root_ / "dir"), std::vector<std::string>{"a.txt"});
}
#endif

#ifdef _WIN32
// Another program that holds a file open until its input ends.
class Holder {
 public:
  Holder(const std::string& path, const std::string& share) {
    std::string exe = proc::own_exe_path();
    exe = exe.substr(0, exe.find_last_of('\\') + 1) + "kolvane-test-hold-file.exe";
    auto started = proc::start_child(exe, {path, share}, true);
    if (!started) {
      said_ = started.error();
      return;
    }
    child_ = std::move(*started);
    char buf[256];
    while (said_.find('\n') == std::string::npos) {
      auto n = child_.process->read(buf, sizeof buf);
      if (!n || *n == 0) break;
      said_.append(buf, *n);
    }
  }
  ~Holder() { release(); }
  bool holds() const { return said_ == "held\n" || said_ == "held\r\n"; }
  const std::string& said() const { return said_; }
  void release() {
    child_.input.reset();
    if (child_.process) (void)child_.process->wait();
    child_.process.reset();
  }

 private:
  proc::StartedChild child_;
  std::string said_;
};

// A target that another program holds open is written, copied and moved
// onto exactly where the system's own calls (CopyFileW, CreateFileW with
// CREATE_ALWAYS) write it: where the holder shares writing. Where it does
// not, the step fails with the system's text and names the cause, and
// every file stays as it was.
TEST_F(FilesTest, HeldTargetsAreWrittenWhereTheSystemWritesThem) {
  struct Case {
    const char* share;
    bool writable;
  };
  for (const Case c : {Case{"rw", true}, Case{"rwd", true}, Case{"r", false}, Case{"-", false}}) {
    SCOPED_TRACE(std::string("the holder shares ") + c.share);
    kolvane::testing::remove_tree(root_);
    fs::create_directories(root_);
    put("t.txt", "old");
    put("src.txt", "copied");
    put("mv.txt", "moved");
    const std::string t = at("t.txt");
    Holder holder(t, c.share);
    ASSERT_TRUE(holder.holds()) << holder.said();

    const bool system_copies = CopyFileW(widen(at("src.txt")).c_str(), widen(t).c_str(), FALSE);
    HANDLE h = CreateFileW(widen(t).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool system_creates = h != INVALID_HANDLE_VALUE;
    if (system_creates) CloseHandle(h);
    auto written = write_text_file(t, "written", false);
    auto copied = copy_or_move(at("src.txt"), t, false, true);
    auto moved = copy_or_move(at("mv.txt"), t, true, true);
    holder.release();
    const std::string content = get("t.txt");  // a holder that shares nothing lets no one read

    EXPECT_EQ(system_copies, c.writable);
    EXPECT_EQ(system_creates, c.writable);
    if (c.writable) {
      EXPECT_TRUE(written) << written.error();
      EXPECT_TRUE(copied) << copied.error();
      EXPECT_TRUE(moved) << moved.error();
      EXPECT_EQ(content, "moved");
      EXPECT_EQ(names_in(root_), (std::vector<std::string>{"src.txt", "t.txt"}));
      continue;
    }
    const std::string cause = "is open in another program";
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().rfind("cannot write " + t + ": ", 0), 0u) << written.error();
    EXPECT_NE(written.error().find("(os error 32); " + t + " " + cause), std::string::npos) << written.error();
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().rfind("cannot copy " + at("src.txt") + ": ", 0), 0u) << copied.error();
    EXPECT_NE(copied.error().find(cause), std::string::npos) << copied.error();
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().rfind("cannot move " + at("mv.txt") + ": ", 0), 0u) << moved.error();
    EXPECT_NE(moved.error().find(cause), std::string::npos) << moved.error();
    EXPECT_EQ(content, "old");
    EXPECT_EQ(names_in(root_), (std::vector<std::string>{"mv.txt", "src.txt", "t.txt"}));
  }
}
#endif

TEST(FilePaths, WindowsDeviceNames) {
  for (const char* device : {"NUL", "nul", "C:\\x\\CON", "com1", "COM9", "LPT1", "aux", "prn", "NUL.txt", "nul ",
                             "COM1:", "\\\\.\\pipe\\x", "c:/dir/Nul"})
    EXPECT_TRUE(fsys::is_windows_device_name(device)) << device;
  for (const char* file : {"null", "COM0", "COM10", "a.nul", "C:\\NUL\\a.txt", "console", "lpt", "", "C:\\"})
    EXPECT_FALSE(fsys::is_windows_device_name(file)) << file;
}

// A device takes the bytes directly: it cannot be replaced by a rename.
TEST_F(FilesTest, WritesAndCopiesToADevice) {
  const std::string device = fsys::kWindows ? "NUL" : "/dev/null";
  put("a.txt", "text");
  EXPECT_TRUE(write_text_file(device, "x", false));
  EXPECT_TRUE(write_text_file(device, "x", true));
  auto copied = copy_or_move(at("a.txt"), device, false, true);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, 1u);
  EXPECT_EQ(get("a.txt"), "text");
  EXPECT_TRUE(fsys::is_device(device));
  EXPECT_FALSE(fsys::is_device(at("a.txt")));
}

TEST_F(FilesTest, ExistsWithAndWithoutWildcards) {
  put("a.txt", "a");
  fs::create_directories(from_u8(at("dir.log")));
  EXPECT_TRUE(*exists_or_matches(at("a.txt")));
  EXPECT_TRUE(*exists_or_matches(at("dir.log")));
  EXPECT_TRUE(*exists_or_matches(at("*.TXT")));
  EXPECT_FALSE(*exists_or_matches(at("*.log")));  // folders are not listed
  EXPECT_FALSE(*exists_or_matches(at("b.txt")));
  EXPECT_FALSE(exists_or_matches(at("no/*.txt")));
}

}  // namespace
}  // namespace files_tests
}  // namespace kolvane
