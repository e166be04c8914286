/*
 * Code shared by both systems: device names are judged from the path's text alone, while
 * whole-file reads and copies go through ReadOnlyFile, and a copy feeds each piece to the
 * Replacement's own write.
 */
#include "core/os/files.h"

namespace kolvane::fsys {
namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_windows_device_name(std::string_view path) {
  if (path.starts_with("\\\\.\\") || path.starts_with("//./")) return true;
  if (path.ends_with(':')) path.remove_suffix(1);  // "COM1:"
  // A colon also ends the prefix, so "C:nul" gives "nul". "C:\x\COM1.txt" is cut to "COM1" and
  // matches; "COM10" fails the length test.
  std::size_t cut = path.find_last_of("\\/:");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // The system reads "nul.txt" and "NUL . " as the device too.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string lower;
  for (char c : name) lower += lower_ascii(c);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

Result<std::string> read_file(const std::string& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return file.take_error();
  return file->read_to_end();
}

Replacement::Replacement(Replacement&& o) noexcept
    : path_(std::move(o.path_)), file_(std::move(o.file_)), committed_(o.committed_), copied_(o.copied_),
      marked_(o.marked_), attributes_(o.attributes_), write_time_(o.write_time_) {
  // The moved-from object no longer has a file to remove, so it counts as committed.
  o.committed_ = true;
}

Status Replacement::copy_from(const std::string& source) {
  auto in = ReadOnlyFile::open(source);
  if (!in) return in.take_error();
  if (auto kept = keep_attributes_of(source); !kept) return kept;
  std::string buf(std::size_t{1} << 20, '\0');
  for (std::uint64_t offset = 0;;) {
    auto got = in->read_at(offset, buf.data(), buf.size());
    if (!got) return got.take_error();
    if (*got == 0) break;
    if (auto w = write(std::string_view(buf.data(), *got)); !w) return w;
    offset += *got;
  }
  // Set only once the whole source has been written; an earlier failure leaves it false.
  copied_ = true;
  return {};
}

std::string open_elsewhere(const std::string& target) {
  return "; " + target + " is open in another program";
}

std::string path_join(std::string base, std::string_view rel) {
  if (kWindows) {
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    base.append(rel);
    return base;
  }
  if (!base.empty() && base.back() != '/') base += '/';
  // Only rel is converted: base "/x" with "a\b" gives "/x/a/b", while a backslash in base stays.
  for (char c : rel) base += c == '\\' ? '/' : c;
  return base;
}

}  // namespace kolvane::fsys
