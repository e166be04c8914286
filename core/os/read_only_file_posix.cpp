// Reading an open file natively: every read names its offset (pread).
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/os/error.h"
#include "core/os/files.h"

namespace kolvane {
namespace {

// Carries out ReadOnlyFile's calls on POSIX: open accepts a descriptor only once fstat has shown a
// regular file, and size and the reads then work on that descriptor. pread takes its offset as an
// argument and leaves the file position alone, so the reads need no order among themselves. A
// failed call becomes an Error with the system's text, but an open or read that a signal
// interrupts is tried again.
Error os_error(int code) { return fail(os_error_text(static_cast<std::uint32_t>(code))); }

int fd_of(std::intptr_t h) { return static_cast<int>(h); }

}  // namespace

void fsys::NativeFileTraits::close(std::intptr_t h) { ::close(fd_of(h)); }

Result<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
  int fd;
  // Not blocking: opening a FIFO would wait for a writer.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  // Owns the descriptor from here on, so the failing returns below need no close of their own.
  ReadOnlyFile file(fd);
  // A device, pipe or folder would block or fail a read; only files are read.
  struct stat st;
  if (::fstat(fd, &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return fail(kNotARegularFile);
  return file;
}

Result<std::uint64_t> ReadOnlyFile::size() const {
  struct stat st;
  if (::fstat(fd_of(file_.get()), &st) != 0) return os_error(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

Result<std::string> ReadOnlyFile::read_exact_at(std::uint64_t offset, std::size_t count) const {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_of(file_.get()), out.data() + done, count - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    // The file ended before offset + count: a short result is an error here, unlike in read_at.
    if (n == 0) return fail(kUnexpectedEndOfFile);
    done += static_cast<std::size_t>(n);
  }
  return out;
}

Result<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, char* buffer, std::size_t count) const {
  for (;;) {
    ssize_t n = ::pread(fd_of(file_.get()), buffer, count, static_cast<off_t>(offset));
    // May be less than count; for a count above 0, a result of 0 means the end of the file.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error(errno);
  }
}

Result<std::string> ReadOnlyFile::read_to_end() const {
  std::string out;
  char buf[65536];
  std::uint64_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd_of(file_.get()), buf, sizeof buf, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

}  // namespace kolvane
