#include "core/engine/files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "core/os/files.h"
#include "core/unicode.h"
#include "core/wildcard.h"

namespace kolvane {
namespace {

bool is_sep(char c) { return c == '/' || (fsys::kWindows && c == '\\'); }

constexpr char kSep = fsys::kWindows ? '\\' : '/';

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the path's root ("C:\", "\\server\share\", "/"), which is
// never split off as a component.
std::size_t root_length(std::string_view p) {
  if (fsys::kWindows) {
    if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':')
      return (p.size() >= 3 && is_sep(p[2])) ? 3 : 2;
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
      // \\server\share\ or \\?\C:\ : the first two names after the slashes.
      std::size_t i = 2;
      for (int names = 0; names < 2 && i < p.size(); ++names) {
        while (i < p.size() && !is_sep(p[i])) ++i;
        if (i < p.size()) ++i;
      }
      return i;
    }
  }
  return (!p.empty() && is_sep(p[0])) ? 1 : 0;
}

// The path without trailing separators and "." components.
std::string_view trim_tail(std::string_view p) {
  std::size_t root = root_length(p);
  for (;;) {
    while (p.size() > root && is_sep(p.back())) p.remove_suffix(1);
    if (p.size() > root + 1 && p.back() == '.' && is_sep(p[p.size() - 2])) {
      p.remove_suffix(1);
      continue;
    }
    if (p.size() == root + 1 && p.back() == '.' && root > 0) {
      p.remove_suffix(1);
      continue;
    }
    return p;
  }
}

// Position just after the last separator of a trimmed path (its last
// component starts there).
std::size_t last_component_start(std::string_view p) {
  std::size_t root = root_length(p);
  std::size_t i = p.size();
  while (i > root && !is_sep(p[i - 1])) --i;
  return i;
}

std::string cannot(std::string_view what, const std::string& path, const std::string& err) {
  return std::string(what) + " " + path + ": " + err;
}

// A file is replaced by a whole new one: the bytes go to a new file in the
// same folder, which then takes the target's name in one rename. A run ended
// half-way (killed, power cut) leaves the old file or the new, never a
// truncated one. A link as the target keeps leading where it led. The one
// look at the target also tells whether anything is there.
struct ReplaceTarget {
  std::string path;
  bool exists = false;
};

ReplaceTarget replace_target(const std::string& target) {
  fsys::Look l = fsys::look(target);
  if (l.reparse) {
    if (auto real = fsys::real_path(target)) return {*real, true};
  }
  return {target, l.exists};
}

}  // namespace

namespace {

constexpr std::string_view kTempMark = "~kv";
constexpr std::string_view kTempEnd = ".tmp";

std::uint32_t name_hash(const std::string& target) {
  std::string name = path_file_name(target);
  if (fsys::kWindows) name = to_lower(name);
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

std::string hex8(std::uint32_t v) {
  char out[9];
  std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(v));
  return out;
}

// What every temporary file of `target` begins with.
std::string temp_prefix(const std::string& target) { return std::string(kTempMark) + hex8(name_hash(target)); }

bool is_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The temporary name has a fixed length whatever the target's, so that a
// target whose name is near the system's limit for one name still gets a
// temporary beside it. Its first eight digits come from the target's name
// (in lower case where the system ignores the case of names), and the next
// eight are the slot: a later write of the same target asks for these names
// directly, never reading the folder, whose size would then set the cost of
// every write.
std::string temp_beside(const std::string& target, unsigned slot) {
  std::string name = temp_prefix(target) + hex8(slot) + std::string(kTempEnd);
  std::string dir = path_parent(target);
  return dir.empty() ? name : join_path(dir, name);
}

bool is_temp_of(std::string_view name, const std::string& target) {
  const std::string n = fsys::kWindows ? to_lower(name) : std::string(name);
  const std::string prefix = temp_prefix(target);
  return n.size() == prefix.size() + 8 + kTempEnd.size() && n.starts_with(prefix) && n.ends_with(kTempEnd) &&
         is_hex(std::string_view(n).substr(prefix.size(), 8));
}

namespace {

// A device (NUL, CON, COM1) cannot be renamed over: it takes the bytes
// directly.
Status copy_replacing(const std::string& from, const std::string& to) {
  if (fsys::is_device(to)) {
    auto bytes = fsys::read_file(from);
    if (!bytes) return bytes.take_error();
    return fsys::write_file(to, *bytes, false);
  }
  return replace_file(to, [&](fsys::Replacement& r) { return r.copy_from(from); });
}

// A folder copy's file: one under a new name is made under that name, as
// CopyFileW makes it (the folder is being filled, and no older file is there
// to be kept whole); one that is there is replaced.
Status copy_entry(const std::string& from, const std::string& to) {
  if (!fsys::is_device(to)) {
    auto made = fsys::copy_new(from, to);
    if (!made) return made.take_error();
    if (*made) return {};
  }
  return copy_replacing(from, to);
}

// A target of a folder copy must not lie inside the source: the copy would
// read what it writes and grow until the disk is full.
// Checked before anything is created: the part of the target that does not
// exist yet holds no links, so its nearest existing folder decides.
Status refuse_copy_into_itself(const std::string& source, const std::string& target) {
  auto src = fsys::file_id(source);
  if (!src) return {};
  std::string existing = target;
  while (!existing.empty() && !fsys::exists(existing)) {
    std::string up = path_parent(existing);
    if (up == existing) break;
    existing = std::move(up);
  }
  if (existing.empty()) existing = ".";
  auto real = fsys::real_path(existing);
  if (!real) return {};
  std::string p = *real;
  while (!p.empty()) {
    auto id = fsys::file_id(p);
    if (id && *id == *src) return fail("cannot copy " + source + " into itself (" + target + ")");
    std::string up = path_parent(p);
    if (up == p) break;
    p = up;
  }
  return {};
}

// `open` holds the folders on the current copy path, sources and targets;
// a folder entry leading back to one of them would recurse without end.
Status copy_tree(const std::string& source, const std::string& target,
                 std::vector<fsys::FileId>& open) {
  if (auto made = fsys::make_dirs(target); !made)
    return fail(cannot("cannot create", target, made.error()));
  auto entries = fsys::read_dir(source);
  if (!entries) return entries.take_error();
  std::size_t depth = open.size();
  if (auto id = fsys::file_id(source)) open.push_back(*id);
  if (auto id = fsys::file_id(target)) open.push_back(*id);
  for (const auto& e : *entries) {
    std::string from = join_path(source, e.name);
    std::string to = join_path(target, e.name);
    // A link is followed: one to a folder is copied as that folder.
    if (e.surrogate ? fsys::is_dir(from) : e.dir) {
      auto id = fsys::file_id(from);
      if (id && std::find(open.begin(), open.end(), *id) != open.end()) {
        open.resize(depth);
        return fail("cannot copy " + from + ": it leads back into the folder being copied");
      }
      if (auto st = copy_tree(from, to, open); !st) {
        open.resize(depth);
        return st;
      }
    } else if (auto st = copy_entry(from, to); !st) {
      open.resize(depth);
      return fail(cannot("cannot copy", from, st.error()));
    }
  }
  open.resize(depth);
  return {};
}

// Everything inside a folder, then the folder. Links and other reparse
// points are removed as themselves: what they lead to is not ours to delete.
Status remove_tree(const std::string& dir) {
  auto entries = fsys::read_dir(dir);
  if (!entries) return fail(cannot("cannot delete", dir, entries.error()));
  for (const auto& e : *entries) {
    std::string p = join_path(dir, e.name);
    fsys::Look l = fsys::look(p);
    Status st;
    if (l.reparse) st = fsys::remove_link(p, l);
    else if (l.dir) {
      if (auto sub = remove_tree(p); !sub) return sub;
      continue;
    } else st = fsys::remove_file(p);
    if (!st) return fail(cannot("cannot delete", p, st.error()));
  }
  if (auto st = fsys::remove_dir(dir); !st) return fail(cannot("cannot delete", dir, st.error()));
  return {};
}

}  // namespace

Status replace_file(const std::string& target, const std::function<Status(fsys::Replacement&)>& fill) {
  const ReplaceTarget real = replace_target(target);
  for (unsigned slot = 0; slot < kTempSlots; ++slot) {
    const std::string temp = temp_beside(real.path, slot);
    // A name that is taken is a killed writer's leftover, removed and taken
    // here, or a live writer's, passed over for the next.
    for (int take = 0; take < 2; ++take) {
      auto made = fsys::Replacement::create_new(temp);
      if (!made) return made.take_error();
      if (*made) {
        // A failed write (a full disk) removes the partial file with the
        // Replacement.
        if (auto st = fill(**made); !st) return st;
        return (*made)->commit(real.path, real.exists);
      }
      if (!fsys::remove_abandoned(temp)) break;
    }
  }
  return fail("no free name for a temporary file beside " + real.path);
}

bool same_file(const std::string& a, const std::string& b) {
  // A file's identity costs Wine a question to the volume's service, which
  // a busy prefix was seen to leave unanswered for minutes; a copy or move
  // to a new name, the common case, needs no such question.
  if (!fsys::exists(b)) return false;
  auto x = fsys::file_id(a);
  if (!x) return false;
  auto y = fsys::file_id(b);
  return y && *x == *y;
}

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool is_absolute_path(std::string_view p) {
  if (!fsys::kWindows) return !p.empty() && p[0] == '/';
  if (p.size() >= 3 && is_letter(p[0]) && p[1] == ':' && is_sep(p[2])) return true;
  return p.size() >= 2 && is_sep(p[0]) && is_sep(p[1]);
}

std::string join_path(std::string_view base, std::string_view path) {
  if (base.empty() || is_absolute_path(path)) return std::string(path);
  std::string out(base);
  if (!is_sep(out.back())) out += kSep;
  out += path;
  return out;
}

std::string path_file_name(std::string_view path) {
  std::string_view p = trim_tail(path);
  std::size_t start = last_component_start(p);
  std::string_view name = p.substr(start);
  if (name == "..") return "";
  return std::string(name);
}

std::string path_parent(std::string_view path) {
  std::string_view p = trim_tail(path);
  std::size_t root = root_length(p);
  std::size_t start = last_component_start(p);
  if (start == p.size()) return "";  // a root, or nothing
  std::string_view up = p.substr(0, start);
  while (up.size() > root && is_sep(up.back())) up.remove_suffix(1);
  return std::string(up);
}

bool path_exists(const std::string& path) { return fsys::exists(path); }

bool compare_file_names(const std::string& a, const std::string& b) {
  return to_lower(path_file_name(a)) < to_lower(path_file_name(b));
}

Result<std::vector<std::string>> list_matches(const std::string& path) {
  std::string pattern = path_file_name(path);
  std::vector<std::string> out;
  if (!has_wildcard(pattern)) {
    if (path_exists(path)) out.push_back(path);
    return out;
  }
  std::string folder = path_parent(path);
  if (folder.empty()) folder.assign(1, '.');
  auto entries = fsys::read_dir(folder);
  if (!entries) return fail(cannot("cannot read folder", folder, entries.error()));
  for (const auto& e : *entries) {
    if (e.dir || e.surrogate) continue;
    if (wildcard_match(pattern, e.name)) out.push_back(join_path(folder, e.name));
  }
  std::stable_sort(out.begin(), out.end(), compare_file_names);
  return out;
}

Status copy_folder(const std::string& source, const std::string& target) {
  if (auto st = refuse_copy_into_itself(source, target); !st) return st;
  if (auto made = fsys::make_dirs(target); !made)
    return fail(cannot("cannot create", target, made.error()));
  std::vector<fsys::FileId> open;
  return copy_tree(source, target, open);
}

Result<std::size_t> copy_or_move(const std::string& from, const std::string& to, bool move,
                                 bool overwrite) {
  std::vector<std::string> sources;
  if (has_wildcard(from)) {
    auto found = list_matches(from);
    if (!found) return found.take_error();
    sources = std::move(*found);
  } else {
    if (!path_exists(from)) return fail(from + " does not exist");
    sources.push_back(from);
  }

  bool to_folder = fsys::is_dir(to) || sources.size() > 1 || (!to.empty() && is_sep(to.back()));
  // A folder copied into itself is refused before the destination is made.
  if (!move) {
    for (const auto& src : sources) {
      if (!fsys::is_dir(src)) continue;
      std::string target = to_folder ? join_path(to, path_file_name(src)) : to;
      if (auto st = refuse_copy_into_itself(src, target); !st) return st.take_error();
    }
  }
  if (to_folder) {
    if (auto made = fsys::make_dirs(to); !made) return fail(cannot("cannot create", to, made.error()));
  } else if (std::string parent = path_parent(to); !parent.empty()) {
    if (auto made = fsys::make_dirs(parent); !made)
      return fail(cannot("cannot create", parent, made.error()));
  }

  for (const auto& src : sources) {
    std::string target = to_folder ? join_path(to, path_file_name(src)) : to;
    if (!overwrite && path_exists(target)) return fail(target + " already exists");
    bool dir = fsys::is_dir(src);
    // The same file reached by another path (a link, a mapped drive, a
    // share, a bind mount) is left as it is: a copy onto itself would be
    // followed by the removal of the only copy.
    if (!dir && same_file(src, target)) continue;
    if (dir && !move) {
      if (auto st = copy_folder(src, target); !st) return st.take_error();
    } else if (dir) {
      if (auto st = fsys::rename(src, target); !st) return fail(cannot("cannot move", src, st.error()));
    } else if (move) {
      if (fsys::rename(src, target)) continue;
      if (auto st = copy_replacing(src, target); !st)
        return fail(cannot("cannot move", src, st.error()));
      if (auto st = fsys::remove_file(src); !st)
        return fail(cannot("copied but cannot remove", src, st.error()));
    } else if (auto st = copy_replacing(src, target); !st) {
      return fail(cannot("cannot copy", src, st.error()));
    }
  }
  return sources.size();
}

Result<std::size_t> delete_paths(const std::string& path, bool recursive) {
  std::vector<std::string> items;
  if (has_wildcard(path)) {
    auto found = list_matches(path);
    if (!found) return found.take_error();
    items = std::move(*found);
  } else if (fsys::look(path).exists) {
    items.push_back(path);
  }
  for (const auto& item : items) {
    fsys::Look l = fsys::look(item);
    Status st;
    if (l.reparse) st = fsys::remove_link(item, l);
    else if (l.dir && recursive) {
      if (auto tree = remove_tree(item); !tree) return tree.take_error();
      continue;
    } else if (l.dir) st = fsys::remove_dir(item);
    else st = fsys::remove_file(item);
    if (!st) return fail(cannot("cannot delete", item, st.error()));
  }
  return items.size();
}

Result<std::string> read_text_file(const std::string& path) {
  auto bytes = fsys::read_file(path);
  if (!bytes) return fail(cannot("cannot read", path, bytes.error()));
  std::string text = utf8_lossy(*bytes);
  std::size_t skip = 0;
  while (text.compare(skip, 3, "\xEF\xBB\xBF") == 0) skip += 3;
  return text.substr(skip);
}

Status write_text_file(const std::string& path, std::string_view text, bool append) {
  if (std::string parent = path_parent(path); !parent.empty()) {
    if (auto made = fsys::make_dirs(parent); !made)
      return fail(cannot("cannot create", parent, made.error()));
  }
  // Appending keeps what is there, so it writes in place, as does a device.
  Status st = append || fsys::is_device(path) ? fsys::write_file(path, text, append)
                     : replace_file(path, [&](fsys::Replacement& r) { return r.write(text); });
  if (!st) return fail(cannot("cannot write", path, st.error()));
  return {};
}

Result<bool> exists_or_matches(const std::string& path) {
  if (!has_wildcard(path)) return path_exists(path);
  auto found = list_matches(path);
  if (!found) return found.take_error();
  return !found->empty();
}

}  // namespace kolvane
