// The file-system calls of the native build, for testing the file steps'
// logic on real files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// The lock is what tells a file that is being written from one whose
// writer died: the system drops it with the writer's last descriptor. A
// cleaner that took the file between its creation and its lock, and so
// removed it, leaves it with no name: the writer then starts again.
Result<std::optional<Replacement>> Replacement::create_new(const std::string& path) {
  int fd;
  do {
    // readable for a write in place
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<Replacement>{};
    return last_error();
  }
  Replacement r(path, fd);
  struct stat st;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
    r.committed_ = true;  // not ours to remove: a cleaner has it
    return std::optional<Replacement>{};
  }
  return std::optional<Replacement>(std::move(r));
}

Replacement::~Replacement() {
  // Removed while the lock is still held, so no one else's file of the
  // same name can be taken.
  if (!committed_ && file_) ::unlink(path_.c_str());
}

Status Replacement::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(file_.get()), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status Replacement::keep_attributes_of(const std::string& source) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return last_error();
  attributes_ = static_cast<std::uint32_t>(st.st_mode & 07777);
  write_time_ = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return {};
}

namespace {

// A copy takes its source's time of the last change, as the system's copy
// gives it.
void set_write_time(int fd, std::int64_t ns) {
  timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
  (void)::futimens(fd, times);
}

}  // namespace

// The content over the target's own bytes, cut at the new length: every
// hard link of the target sees it.
Status Replacement::write_in_place(const std::string& target) {
  int from = static_cast<int>(file_.get());
  int raw = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (raw < 0) return last_error();
  NativeFile out(raw);
  std::string buf(std::size_t{1} << 20, '\0');
  off_t offset = 0;
  for (;;) {
    ssize_t got = ::pread(from, buf.data(), buf.size(), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t n = ::write(raw, buf.data() + done, static_cast<std::size_t>(got - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      done += n;
    }
    offset += got;
  }
  if (::ftruncate(raw, offset) != 0) return last_error();
  if (copied_) {
    if (::fchmod(raw, static_cast<mode_t>(attributes_)) != 0) return last_error();
    set_write_time(raw, write_time_);
  }
  if (::fsync(raw) != 0) return last_error();
  return {};  // the destructor removes the Replacement's own file
}

Status Replacement::commit(const std::string& target, bool target_exists) {
  int fd = static_cast<int>(file_.get());
  struct stat old {};
  const bool replaces = target_exists && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replaces && old.st_nlink > 1) return write_in_place(target);
  // The file that is replaced keeps its owner, where this process may give
  // it, and its permission bits unless this is a copy, which takes the
  // source's.
  if (replaces && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) (void)::fchown(fd, old.st_uid, old.st_gid);
  if (copied_ || replaces) {
    const mode_t mode = copied_ ? static_cast<mode_t>(attributes_) : old.st_mode & 07777;
    if (::fchmod(fd, mode) != 0) return last_error();
  }
  if (copied_) set_write_time(fd, write_time_);
  // The flush keeps a replaced file's old bytes from being lost to a rename
  // that reached the disk before the new ones; with nothing there it guards
  // nothing.
  if (replaces && ::fsync(fd) != 0) return last_error();
  if (std::rename(path_.c_str(), target.c_str()) != 0) return last_error();
  committed_ = true;
  file_.reset();
  return {};
}

bool remove_abandoned(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  NativeFile held(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  // Still the file of that name: a writer may have renamed it away since
  // it was opened, and the name may be a new writer's.
  struct stat open_st, named;
  if (::fstat(fd, &open_st) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  if (open_st.st_dev != named.st_dev || open_st.st_ino != named.st_ino || !S_ISREG(named.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

Result<bool> copy_new(const std::string& source, const std::string& target) {
  auto in = ReadOnlyFile::open(source);
  if (!in) return in.take_error();
  struct stat marks;
  if (::stat(source.c_str(), &marks) != 0) return last_error();
  int raw;
  do {
    raw = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == EEXIST) return false;
    return last_error();
  }
  NativeFile out(raw);
  auto failed = [&](int code) -> Result<bool> {
    ::unlink(target.c_str());
    return Error{os_error_text(code)};
  };
  std::string buf(std::size_t{1} << 20, '\0');
  for (std::uint64_t offset = 0;;) {
    auto got = in->read_at(offset, buf.data(), buf.size());
    if (!got) {
      ::unlink(target.c_str());
      return got.take_error();
    }
    if (*got == 0) break;
    for (std::size_t done = 0; done < *got;) {
      ssize_t n = ::write(raw, buf.data() + done, *got - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failed(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    offset += *got;
  }
  if (::fchmod(raw, marks.st_mode & 07777) != 0) return failed(errno);
  timespec times[2] = {{0, UTIME_OMIT}, marks.st_mtim};
  (void)::futimens(raw, times);
  return true;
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
