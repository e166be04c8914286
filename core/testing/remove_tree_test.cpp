#include "core/testing/remove_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kolvane::testing {
namespace remove_tree_tests {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const char* name) {
  fs::path p = fs::temp_directory_path() / (std::string("kolvane-remove-tree-") + name);
  remove_tree(p);
  fs::create_directories(p);
  return p;
}

TEST(RemoveTree, RemovesNestedFoldersAndAnswersTrueForWhatIsNotThere) {
  fs::path root = scratch("nested");
  fs::create_directories(root / "a" / "b" / "c");
  std::ofstream(root / "a" / "one.txt") << "1";
  std::ofstream(root / "a" / "b" / "c" / "two.txt") << "2";
  EXPECT_TRUE(remove_tree(root));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(remove_tree(root)) << "a folder that is already gone";
  fs::path file = fs::temp_directory_path() / "kolvane-remove-tree-file.txt";
  std::ofstream(file) << "x";
  EXPECT_TRUE(remove_tree(file)) << "a plain file";
  EXPECT_FALSE(fs::exists(file));
}

// What the removal races in a browser test: entries that come and go while
// it walks. It must end either way, and the folder is gone once the churn
// stops.
TEST(RemoveTree, EndsWhileEntriesComeAndGoUnderIt) {
  fs::path root = scratch("churn");
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (int i = 0; !stop; ++i) {
      std::error_code ec;
      fs::path p = root / ("f" + std::to_string(i % 50));
      if (i % 2) std::ofstream(p) << "x";
      else fs::remove(p, ec);
    }
  });
  remove_tree(root, 3);
  stop = true;
  churn.join();
  EXPECT_TRUE(remove_tree(root));
  EXPECT_FALSE(fs::exists(root));
}

#ifndef _WIN32
TEST(RemoveTree, RemovesALinkButNotWhatItPointsAt) {
  fs::path root = scratch("link");
  fs::path outside = scratch("link-target");
  std::ofstream(outside / "keep.txt") << "k";
  fs::create_directory_symlink(outside, root / "to-outside");
  EXPECT_TRUE(remove_tree(root));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  remove_tree(outside);
}
#else
// A file held open without delete sharing cannot go: the removal gives up,
// keeps the rest of what it could not remove, and answers false.
TEST(RemoveTree, LeavesWhatCannotBeRemovedAndSaysSo) {
  fs::path root = scratch("held");
  fs::create_directories(root / "sub");
  std::ofstream(root / "sub" / "loose.txt") << "l";
  std::ofstream(root / "held.txt") << "h";
  HANDLE held = CreateFileW((root / "held.txt").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(remove_tree(root, 2));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("could not remove all of"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(root / "held.txt"));
  EXPECT_FALSE(fs::exists(root / "sub")) << "what could go went";
  CloseHandle(held);
  EXPECT_TRUE(remove_tree(root));
}
#endif

}  // namespace
}  // namespace remove_tree_tests
}  // namespace kolvane::testing
