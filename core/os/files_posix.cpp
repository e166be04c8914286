// The file-system calls of the native build, for testing the file steps'
// logic on real files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/os/error.h"
#include "core/os/files.h"

namespace kolvane::fsys {
namespace {

Error last_error() { return Error{last_os_error_text()}; }

Error from_code(const std::error_code& ec) { return Error{os_error_text(ec.value())}; }

}  // namespace

Look look(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  Look l;
  l.exists = true;
  if (S_ISLNK(st.st_mode)) {
    l.reparse = l.surrogate = true;
    struct stat target;
    l.dir = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  } else {
    l.dir = S_ISDIR(st.st_mode);
  }
  return l;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<FileId> file_id(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error();
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Result<std::string> real_path(const std::string& path) {
  char* p = ::realpath(path.c_str(), nullptr);
  if (!p) return last_error();
  std::string out(p);
  std::free(p);
  return out;
}

Result<std::vector<Entry>> read_dir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return last_error();
  std::vector<Entry> out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back(Entry{name, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
  }
  ::closedir(d);
  return out;
}

Status make_dirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return from_code(ec);
  if (!is_dir(path)) return Error{os_error_text(EEXIST)};
  return {};
}

Status copy_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return from_code(ec);
  return {};
}

Status rename(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

Status remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

Status remove_dir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return last_error();
  return {};
}

Status remove_link(const std::string& path, const Look&) { return remove_file(path); }

Status write_file(const std::string& path, std::string_view bytes, bool append) {
  int fd = -1;
  bool created = false;
  if (append) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      created = fd >= 0;
    }
  } else {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd < 0) return last_error();
  // What an append failed to finish is cut off again (a full disk takes
  // part of the text): the file keeps its old bytes, or goes again when
  // this append made it. Only a regular file has a length to go back to.
  struct stat st {};
  const bool restorable = append && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t old_length = restorable ? st.st_size : 0;
  auto undo = [&] {
    if (!restorable) return;
    if (created) {
      ::unlink(path.c_str());
    } else {
      while (::ftruncate(fd, old_length) != 0 && errno == EINTR) {
      }
    }
  };
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      undo();
      ::close(fd);
      return Error{os_error_text(code)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) {
    int code = errno;
    if (restorable) {
      if (created) {
        ::unlink(path.c_str());
      } else {
        (void)::truncate(path.c_str(), old_length);
      }
    }
    return Error{os_error_text(code)};
  }
  return {};
}

Status sync_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  int r = ::fsync(fd);
  int code = errno;
  ::close(fd);
  if (r != 0) return Error{os_error_text(code)};
  return {};
}

bool is_device(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode));
}

}  // namespace kolvane::fsys

namespace kolvane {

bool OutFile::create(const std::string& path, bool exclusive) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  file_.reset(fd);
  return true;
}

void OutFile::write(std::string_view bytes) {
  while (file_ && !bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(file_.get()), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kolvane
