// Reading files for the script sources. A file is opened so that other
// processes may still read, write or delete it, and every failure carries
// the system's error text as "{message} (os error {code})".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.h"

namespace kolvane {

class ReadOnlyFile {
 public:
  // `path` is UTF-8; on Windows it is opened by its wide name.
  static Result<ReadOnlyFile> open(const std::string& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  Result<std::uint64_t> size() const;
  // Exactly `count` bytes from `offset`; fewer is an error.
  Result<std::string> read_exact_at(std::uint64_t offset, std::size_t count) const;
  // Everything from the start to the end of the file.
  Result<std::string> read_to_end() const;

 private:
  explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}
  void close() noexcept;

  // -1 is both an invalid descriptor and INVALID_HANDLE_VALUE.
  static constexpr std::intptr_t kNoFile = -1;
  std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
};

// The text of a short read, which has no system error code.
inline constexpr const char* kUnexpectedEndOfFile = "unexpected end of file";
// What opening a device, pipe or folder gives: they are never read.
inline constexpr const char* kNotARegularFile = "not a regular file";

}  // namespace kolvane
