#include "core/os/files.h"

namespace kolvane::fsys {

Result<std::string> read_file(const std::string& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return file.take_error();
  return file->read_to_end();
}

std::string path_join(std::string base, std::string_view rel) {
  if (kWindows) {
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    base.append(rel);
    return base;
  }
  if (!base.empty() && base.back() != '/') base += '/';
  for (char c : rel) base += c == '\\' ? '/' : c;
  return base;
}

}  // namespace kolvane::fsys
