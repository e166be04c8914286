// The file steps' operations on the file system: wildcard listings, copy,
// move, delete, read and write. Paths are UTF-8 texts, already resolved
// against the script's base folder; error texts name them in full.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/files.h"
#include "core/result.h"

namespace kolvane {

// Replaces the file at `target` (for a link, the file it leads to) by the
// one that `fill` writes into a Replacement beside it, in one rename once
// that is flushed to the disk; Replacement::commit says what the replaced
// file keeps and when it is written in place instead. Any failure, a failed
// write included, removes the new file. The new file takes the first of the
// target's temporary names that is free: one that a writer killed before
// its rename left is removed on the way and its name taken, while a live
// process's stays. Errors are the system's text alone.
Status replace_file(const std::string& target, const std::function<Status(fsys::Replacement&)>& fill);

// How many temporary names a target has: as many writers of one target at
// once, each under a name of its own.
inline constexpr unsigned kTempSlots = 64;

// The name in the folder of `target` for the temporary file that will
// replace it, one for each slot below kTempSlots: "~kv", eight hex digits
// of the target's name, eight of the slot, and ".tmp"; the same length for
// any target.
std::string temp_beside(const std::string& target, unsigned slot);
// Whether a file name is one that temp_beside gives for `target`.
bool is_temp_of(std::string_view name, const std::string& target);

// Whether two paths lead to one file (the same volume and file index; the
// same device and inode natively), however they are spelt: through a link,
// a mapped drive, a share or a bind mount.
bool same_file(const std::string& a, const std::string& b);

// True when the text holds "*" or "?".
bool has_wildcard(std::string_view text);

// True when a path is absolute: on Windows it has a drive and a root, or is
// a network or device path ("\\server\share", "\\?\..."); natively it begins
// with "/".
bool is_absolute_path(std::string_view path);

// The path unchanged when the base is empty or the path is absolute,
// otherwise the base with the path appended after one separator.
std::string join_path(std::string_view base, std::string_view path);

// The last component of a path ("" for a root or a path ending in ".."),
// and the path without it ("" when there is no parent).
std::string path_file_name(std::string_view path);
std::string path_parent(std::string_view path);

// True when anything is at the path, links followed; a failure to look
// counts as nothing.
bool path_exists(const std::string& path);

// The ordering of list_matches: by lower-cased file name, byte by byte.
bool compare_file_names(const std::string& a, const std::string& b);

// The files (no folders, no links to folders) in the path's folder whose
// names match its last component, sorted with compare_file_names; without a
// wildcard in that component, the path itself when it exists.
Result<std::vector<std::string>> list_matches(const std::string& path);

// file.copy and file.move: the number of source items.
Result<std::size_t> copy_or_move(const std::string& from, const std::string& to, bool move,
                                 bool overwrite);

// A whole folder tree into a target folder, replacing files there. Refuses
// a target inside the source and links that lead back into the tree.
Status copy_folder(const std::string& source, const std::string& target);

// file.delete: the number of items deleted. Links are removed as links and
// never followed into.
Result<std::size_t> delete_paths(const std::string& path, bool recursive);

// file.read: the file's text, invalid UTF-8 replaced by U+FFFD, leading
// byte-order marks dropped.
Result<std::string> read_text_file(const std::string& path);

// file.write: creates missing parent folders; no byte-order mark is added.
Status write_text_file(const std::string& path, std::string_view text, bool append);

// file.exists: a wildcard path exists when it lists at least one file.
Result<bool> exists_or_matches(const std::string& path);

}  // namespace kolvane
