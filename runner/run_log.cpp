#include "runner/run_log.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace kolvane {
namespace {

void create_parent_folders(const std::filesystem::path& file) {
  std::error_code ignored;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
}

}  // namespace

std::string log_time(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t.hour % 100, t.minute % 100,
                t.second % 100, t.millisecond % 1000);
  return text;
}

void write_fatal_log(const std::string& path, std::string_view message) {
  std::filesystem::path file = path_from_utf8(path);
  create_parent_folders(file);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return;
  out << log_time(local_time()) << " ERROR " << message << '\n';
}

}  // namespace kolvane
