/*
 * Carries out the file and process services with POSIX calls, passing paths on as the bytes they
 * are. Failures that carry a reason go through one helper that turns an error number into text;
 * the existence check and the file read just report that there is no result. Starting a program
 * prepares the child's descriptors first and then spawns it without waiting.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/browser_os.h"

extern char** environ;

namespace kolvane::browser_os {
namespace {
std::string os_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}
}  // namespace

std::string system_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

std::string path_join(std::string base, std::string_view rel) {
  if (!base.empty() && base.back() != '/') base += '/';
  for (char c : rel) base += c == '\\' ? '/' : c;
  return base;
}

Status create_dirs(const std::string& path) {
  // Parents are made first: "/a/b" tries "/a", then "/a/b". Starting at 1 skips the empty prefix
  // before a leading '/'.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return fail(os_text(errno));
  }
  // EEXIST is also what mkdir gives for a plain file, so the finished path is checked to be a
  // directory.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(os_text(errno));
  if (!S_ISDIR(st.st_mode)) return fail(os_text(ENOTDIR));
  return {};
}

bool path_exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> read_file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  // An empty file sets the fail state of `ss`, not of `f`, and so still reads as an empty string.
  ss << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return ss.str();
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

Status start_detached(const std::string& exe, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // The pointers borrow from `exe` and `args`, which outlive the spawn; the list must end in a
  // null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) return fail(os_text(rc));
  return {};
}

}  // namespace kolvane::browser_os
