// The few file-system calls behind core/files.h, one implementation for
// Windows (wide-character Win32 calls, Windows error numbers) and one for
// the native build. Errors are the bare system text "... (os error N)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
Status copy_file(const std::string& from, const std::string& to);  // replaces `to`
Status rename(const std::string& from, const std::string& to);     // replaces a file at `to`
Status remove_file(const std::string& path);
Status remove_dir(const std::string& path);   // an empty folder
Status remove_link(const std::string& path, const Look& l);  // the link itself
Result<std::string> read_file(const std::string& path);
Status write_file(const std::string& path, std::string_view bytes, bool append);

}  // namespace kolvane::fsys
