// Removal of a test's scratch folders that always ends.
//
// libstdc++'s std::filesystem::remove_all can loop for ever under Wine when
// an entry vanishes during its walk (a browser still shutting down removes
// files of its profile while the test cleans up). This walk reads each
// folder once per pass, into a list of its own, never follows links, and
// makes a bounded number of passes; what it cannot remove it leaves, and
// says so on standard error, so that a clean-up never hangs a test run.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kolvane::testing {

namespace remove_tree_detail {

// Folders deeper than this are left: nothing a test makes goes near it, and
// the bound keeps a cycle of junctions from recursing without end.
inline constexpr int kMaxDepth = 64;

// One pass over `path`; answers whether it is gone.
inline bool remove_once(const std::filesystem::path& path, int depth) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (st.type() == fs::file_type::not_found) return true;
  if (ec) return false;  // cannot tell now; the next pass looks again
  if (fs::is_directory(st) && depth < kMaxDepth) {
    std::vector<fs::path> entries;
    fs::directory_iterator it(path, ec), end;
    // a bounded read: a folder that keeps growing under the walk is taken
    // as far as this many entries, and the next pass takes the rest
    for (std::size_t n = 0; !ec && it != end && n < 100000; ++n) {
      entries.push_back(it->path());
      it.increment(ec);
    }
    for (const fs::path& e : entries) remove_once(e, depth + 1);
  }
  ec.clear();
  fs::remove(path, ec);  // a file, a link or an emptied folder; a vanished one is fine
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

}  // namespace remove_tree_detail

// Removes `path` and everything under it. Answers true when it is gone (or
// was never there); after a few passes with short pauses between them it
// gives up, prints what is left on stderr and answers false.
inline bool remove_tree(const std::filesystem::path& path, int passes = 5) {
  for (int i = 0; i < passes; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100 * i));
    if (remove_tree_detail::remove_once(path, 0)) return true;
  }
  std::fprintf(stderr, "remove_tree: could not remove all of %s; left in place\n", path.string().c_str());
  return false;
}

}  // namespace kolvane::testing
