// Paths handed to the Windows file calls, for the Windows files of core/os.
#pragma once

#include <string>

namespace kolvane::fsys {

// The UTF-16 form of a path. One too long for the plain calls (past
// MAX_PATH, or a folder past the 248 characters that CreateDirectoryW
// takes) is made absolute and given the "\\?\" prefix ("\\?\UNC\" for a
// network path), which lifts the limit; shorter paths, and paths that
// already carry a "\\?\" or "\\.\" prefix, go unchanged, so that the
// system's usual reading of names (trailing dots, "/" separators, devices)
// stays.
std::wstring win_path(const std::string& path);

}  // namespace kolvane::fsys
