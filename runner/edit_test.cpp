/*
 * Walks the editor search through its order of preference in a temporary folder tree. Files are
 * added one at a time, from the least preferred place to the most preferred, so each new file must
 * take over from the one found before. The steps build on each other and cannot be reordered.
 */
#include "runner/edit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "runner/system.h"
#include "core/testing/remove_tree.h"

namespace kolvane {
namespace edit_tests {
namespace {

namespace fs = std::filesystem;

TEST(FindEditor, FirstThatExists) {
  // The clock count in the name keeps one run's folder apart from another's.
  fs::path root = fs::temp_directory_path() / ("kolvane-edit-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  kolvane::testing::remove_tree(root);
  fs::create_directories(root / "app");
  fs::create_directories(root / "local" / "Kolvane");
  const std::string own = path_to_utf8(root / "app" / "kolvane-run.exe");
  const std::string local = path_to_utf8(root / "local");
  auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };

  // The folders exist but hold no program yet, so nothing is found.
  EXPECT_EQ(find_editor_exe(own, local), std::nullopt);
  touch(root / "local" / "Kolvane" / "Kolvane.exe");
  EXPECT_EQ(find_editor_exe(own, local), path_to_utf8(root / "local" / "Kolvane" / "Kolvane.exe"));
  // The file is there, but with the local folder unset or empty it must not be found.
  EXPECT_EQ(find_editor_exe(own, std::nullopt), std::nullopt);
  EXPECT_EQ(find_editor_exe(own, ""), std::nullopt);
  touch(root / "app" / "kolvane.exe");
  std::optional<std::string> beside = find_editor_exe(own, local);
  ASSERT_TRUE(beside);
  // On a case-blind file system the two names beside the runner are one file.
  EXPECT_EQ(fs::path(*beside).parent_path(), root / "app");
  // With both names present the capitalized one is expected, on either kind of file system.
  touch(root / "app" / "Kolvane.exe");
  EXPECT_EQ(find_editor_exe(own, local), path_to_utf8(root / "app" / "Kolvane.exe"));
  // Without the runner's own path only the local folder is looked at.
  EXPECT_EQ(find_editor_exe("", local), path_to_utf8(root / "local" / "Kolvane" / "Kolvane.exe"));
  kolvane::testing::remove_tree(root);
}

}  // namespace
}  // namespace edit_tests
}  // namespace kolvane
