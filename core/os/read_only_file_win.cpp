// Reading an open file on Windows: every read names its offset, so that a
// file read in pieces never depends on a shared file position.
#include <windows.h>

#include <algorithm>

#include "core/os/error.h"
#include "core/os/files.h"
#include "core/os/path_win.h"
#include "core/os/text.h"

namespace kolvane {
namespace {

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

Error os_error(DWORD code) { return fail(os_error_text(code)); }

// One read at an absolute offset; 0 bytes at the end of the file.
Result<DWORD> read_handle_at(HANDLE h, std::uint64_t offset, char* buf, DWORD count) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(h, buf, count, &got, &at)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return DWORD{0};
    return os_error(code);
  }
  return got;
}

constexpr DWORD kChunk = 1 << 20;

}  // namespace

void fsys::NativeFileTraits::close(std::intptr_t h) { CloseHandle(handle_of(h)); }

Result<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
  HANDLE h = CreateFileW(fsys::win_path(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return os_error(GetLastError());
  ReadOnlyFile file(reinterpret_cast<std::intptr_t>(h));
  // A device (COM1, CON) or a pipe would block a read; only files are read.
  if (GetFileType(h) != FILE_TYPE_DISK) return fail(kNotARegularFile);
  return file;
}

Result<std::uint64_t> ReadOnlyFile::size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_of(file_.get()), &size)) return os_error(GetLastError());
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result<std::string> ReadOnlyFile::read_exact_at(std::uint64_t offset, std::size_t count) const {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, kChunk));
    auto got = read_handle_at(handle_of(file_.get()), offset + done, out.data() + done, want);
    if (!got) return got.take_error();
    if (*got == 0) return fail(kUnexpectedEndOfFile);
    done += *got;
  }
  return out;
}

Result<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, char* buffer, std::size_t count) const {
  auto got = read_handle_at(handle_of(file_.get()), offset, buffer,
                              static_cast<DWORD>(std::min<std::size_t>(count, kChunk)));
  if (!got) return got.take_error();
  return static_cast<std::size_t>(*got);
}

Result<std::string> ReadOnlyFile::read_to_end() const {
  std::string out;
  std::string buf(65536, '\0');
  std::uint64_t offset = 0;
  for (;;) {
    auto got = read_handle_at(handle_of(file_.get()), offset, buf.data(), static_cast<DWORD>(buf.size()));
    if (!got) return got.take_error();
    if (*got == 0) return out;
    out.append(buf.data(), *got);
    offset += *got;
  }
}

}  // namespace kolvane
