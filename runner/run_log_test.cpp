// The run log where it meets a fatal error, on both systems: on Windows the
// open log admits no second writer.
#include "runner/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "runner/run_checks.h"
#include "core/testing/remove_tree.h"

namespace kolvane {
namespace run_log_tests {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fatal error after the log was opened (desktop automation that does not
// start) leaves the file holding just its ERROR line.
TEST(FatalLog, ErrorAfterTheLogWasOpenedIsTheWholeLog) {
  auto dir = std::filesystem::temp_directory_path() / ("kolvane-fatal-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::string path = path_to_utf8(dir / "run.log");
  RunnerOptions o;
  o.log = path;
  SharedStdout out;
  {
    RunLog log = open_run_log(o.log, "a", "a.brix");
    ASSERT_TRUE(log.is_open());
    log.line("Starting");
    report_fatal(o, out, "UI Automation is not available: no", log);
    EXPECT_FALSE(log.is_open());
    log.line("after");  // nothing more is written
  }
  std::string text = slurp(dir / "run.log");
  ASSERT_GT(text.size(), 13u) << text;
  EXPECT_EQ(text.substr(12), " ERROR UI Automation is not available: no\n");
  kolvane::testing::remove_tree(dir);
}

}  // namespace
}  // namespace run_log_tests
}  // namespace kolvane
