// Files and folders: the calls behind the file steps, the script sources,
// the browser's profile and the run log. One implementation for Windows
// (wide-character Win32 calls, Windows error numbers) and one for the native
// build. Paths are UTF-8; errors are the bare system text "... (os error N)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/owner.h"
#include "core/result.h"

namespace kolvane::fsys {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// What is at a path itself, links not followed.
struct Look {
  bool exists = false;
  bool dir = false;        // a folder, or a link that is marked as one
  bool reparse = false;    // a link, junction or other reparse point: never descended into
  bool surrogate = false;  // a symbolic link or junction
};

struct Entry {
  std::string name;
  bool dir = false;
  bool surrogate = false;
};

// Identity of what a path leads to (links followed).
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

Look look(const std::string& path);
bool exists(const std::string& path);  // links followed
bool is_dir(const std::string& path);  // links followed
Result<FileId> file_id(const std::string& path);
// The path with every link resolved; the path must exist.
Result<std::string> real_path(const std::string& path);

Result<std::vector<Entry>> read_dir(const std::string& path);
Status make_dirs(const std::string& path);
Status rename(const std::string& from, const std::string& to);     // replaces a file at `to`
Status remove_file(const std::string& path);
Status remove_dir(const std::string& path);   // an empty folder
Status remove_link(const std::string& path, const Look& l);  // the link itself
// The whole file; others may read, write or delete it meanwhile.
Result<std::string> read_file(const std::string& path);
Status write_file(const std::string& path, std::string_view bytes, bool append);

// A copy of the file at `source` under a name where nothing is yet, made
// under that name as the system's own copy makes it: no temporary name and
// no flush, the source's attributes (permission bits natively; the
// read-only, hidden, system and archive marks on Windows) and time of the
// last change. False, with nothing done, when something is at `target`; a
// copy that fails removes what it made.
Result<bool> copy_new(const std::string& source, const std::string& target);

// A device rather than a file (NUL, CON, COM1, "\\.\..." on Windows; a
// character device, block device or pipe natively): it is written directly,
// never replaced through a temporary file and a rename.
bool is_device(const std::string& path);
// The Windows rule for device names: the last component, without trailing
// blanks and dots, is CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9 in any
// letter case, or the path begins with "\\.\".
bool is_windows_device_name(std::string_view path);

// `rel` is written with "\" separators; each becomes the system's own.
std::string path_join(std::string base, std::string_view rel);

}  // namespace kolvane::fsys

namespace kolvane {

namespace fsys {
// An open file: a descriptor, or a Windows HANDLE (-1 is both an invalid
// descriptor and INVALID_HANDLE_VALUE).
struct NativeFileTraits {
  using type = std::intptr_t;
  static type none() { return -1; }
  static bool valid(type v) { return v != -1; }
  static void close(type v);
};
using NativeFile = Owner<NativeFileTraits>;
}  // namespace fsys

// A file opened for reading, such as a script source. Other processes may
// still read, write or delete it, and every failure carries the system's
// error text as "{message} (os error {code})".
class ReadOnlyFile {
 public:
  static Result<ReadOnlyFile> open(const std::string& path);

  Result<std::uint64_t> size() const;
  // Exactly `count` bytes from `offset`; fewer is an error.
  Result<std::string> read_exact_at(std::uint64_t offset, std::size_t count) const;
  // Up to `count` bytes from `offset`; 0 at the end of the file.
  Result<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t count) const;
  // Everything from the start to the end of the file.
  Result<std::string> read_to_end() const;

 private:
  explicit ReadOnlyFile(std::intptr_t handle) : file_(handle) {}
  fsys::NativeFile file_;
};

namespace fsys {

// A new file that is to take another's place: made beside it under a name
// of its own and held from its creation to the rename that puts it in the
// target's place, so that a clean-up by another process (remove_abandoned)
// never takes it while it is being written. On Windows it is open without
// delete sharing, so that no one can delete it; natively it holds an
// advisory lock. One destroyed before its commit removes its file.
class Replacement {
 public:
  // None when something is at the path already.
  static Result<std::optional<Replacement>> create_new(const std::string& path);
  Replacement(Replacement&& o) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  ~Replacement();

  const std::string& path() const { return path_; }
  Status write(std::string_view bytes);
  // The bytes of the file at `source`; the target takes the source's
  // attributes (permission bits natively; the read-only, hidden, system and
  // archive marks and the time of the last change on Windows) at the commit.
  Status copy_from(const std::string& source);
  // Puts the content in the place of `target`, as the system's replace
  // does: a file there keeps its creation time, its security (its owner
  // natively) and, unless this is a copy, its attributes. The content is
  // flushed to the disk and renamed over the target, and the file let go at
  // once. A target with other hard links, and one that another program
  // holds open where it shares writing (after a brief wait for holders that
  // let go soon), is written in place instead. `target_exists` false says
  // that nothing was there a moment before: nothing is asked of it.
  Status commit(const std::string& target, bool target_exists = true);

 private:
  Replacement(std::string path, std::intptr_t file) : path_(std::move(path)), file_(file) {}
  // What the target takes of `source` at the commit.
  Status keep_attributes_of(const std::string& source);
  // The content written over the target's own bytes; the Replacement's
  // file is then removed.
  Status write_in_place(const std::string& target);
#ifdef _WIN32
  Status write_over(const std::string& target, unsigned long& open_error);
#endif
  std::string path_;
  NativeFile file_;
  bool committed_ = false;
  bool copied_ = false;
  bool marked_ = false;  // its attributes were set (it may be read-only)
  std::uint32_t attributes_ = 0;
  std::int64_t write_time_ = 0;
};

// The text that follows the system's where a target cannot be written
// because another program holds it open without sharing writing.
std::string open_elsewhere(const std::string& target);

// Removes the file at `path` unless a live process holds it as a
// Replacement; true when it is gone.
bool remove_abandoned(const std::string& path);

}  // namespace fsys

// A file written unbuffered, so that a process that is killed leaves every
// byte written before it (the run log).
class OutFile {
 public:
  // Creates the file, emptying one that exists; with `exclusive` an
  // existing file is left alone and the creation fails.
  bool create(const std::string& path, bool exclusive);
  bool is_open() const { return static_cast<bool>(file_); }
  // Errors are ignored.
  void write(std::string_view bytes);

 private:
  fsys::NativeFile file_;
};

// The text of a short read, which has no system error code.
inline constexpr const char* kUnexpectedEndOfFile = "unexpected end of file";
// What opening a device, pipe or folder gives: they are never read.
inline constexpr const char* kNotARegularFile = "not a regular file";

}  // namespace kolvane
