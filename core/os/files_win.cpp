// The file-system calls on Windows: wide-character Win32 calls, so that
// errors carry the Windows error number and links are seen as links.
#include <windows.h>

#include "core/os/error.h"
#include "core/os/files.h"
#include "core/os/handles_win.h"
#include "core/os/path_win.h"
#include "core/os/text.h"

namespace kolvane::fsys {
namespace {

Error last_error() { return Error{last_os_error_text()}; }

// Opens whatever the path leads to, links followed, without asking for
// read or write access (folders need the backup-semantics flag).
UniqueHandle open_followed(const std::wstring& w) {
  return UniqueHandle(CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The reparse tag of a reparse point, from its folder entry.
DWORD reparse_tag(const std::wstring& w) {
  WIN32_FIND_DATAW fd;
  UniqueFind f(FindFirstFileW(w.c_str(), &fd));
  if (!f) return 0;
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? fd.dwReserved0 : 0;
}

bool name_surrogate(DWORD tag) { return (tag & 0x20000000) != 0; }

}  // namespace

std::wstring win_path(const std::string& path) {
  std::wstring w = widen(path);
  constexpr std::size_t kShortEnough = MAX_PATH - 12;
  if (w.size() < kShortEnough || w.starts_with(L"\\\\?\\") || w.starts_with(L"\\\\.\\")) return w;
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return w;
  full.resize(n);
  // A device name ("C:\dir\NUL") comes back as "\\.\NUL".
  if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

Look look(const std::string& path) {
  std::wstring w = win_path(path);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return {};
  Look l;
  l.exists = true;
  l.dir = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  l.reparse = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  l.surrogate = l.reparse && name_surrogate(reparse_tag(w));
  return l;
}

bool exists(const std::string& path) {
  std::wstring w = win_path(path);
  if (open_followed(w)) return true;
  // A file held open without sharing still exists.
  return GetLastError() == ERROR_SHARING_VIOLATION &&
         GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_dir(const std::string& path) {
  std::wstring w = win_path(path);
  UniqueHandle h = open_followed(w);
  if (!h) {
    DWORD a = GetFileAttributesW(w.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
           !(a & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<FileId> file_id(const std::string& path) {
  UniqueHandle h = open_followed(win_path(path));
  if (!h) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info)) return last_error();
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

Result<std::string> real_path(const std::string& path) {
  UniqueHandle h = open_followed(win_path(path));
  if (!h) return last_error();
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED);
    if (n == 0) return last_error();
    if (n < buf.size()) {
      buf.resize(n);
      return narrow(buf);
    }
    buf.resize(n + 1);
  }
}

Result<std::vector<Entry>> read_dir(const std::string& path) {
  std::wstring pattern = win_path(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  UniqueFind f(FindFirstFileW(pattern.c_str(), &fd));
  if (!f) {
    // An existing empty folder has no entries at all, not even "."
    if (GetLastError() == ERROR_FILE_NOT_FOUND && is_dir(path)) return std::vector<Entry>{};
    return last_error();
  }
  std::vector<Entry> out;
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    bool reparse = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    out.push_back(Entry{narrow(name), (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                        reparse && name_surrogate(fd.dwReserved0)});
  } while (FindNextFileW(f.get(), &fd));
  DWORD err = GetLastError();
  f.reset();
  if (err != ERROR_NO_MORE_FILES) return Error{os_error_text(err)};
  return out;
}

Status make_dirs(const std::string& path) {
  if (is_dir(path)) return {};
  std::wstring w = win_path(path);
  if (CreateDirectoryW(w.c_str(), nullptr)) return {};
  DWORD err = GetLastError();
  if (err == ERROR_PATH_NOT_FOUND) {
    // Make the parent first, then try again.
    std::wstring::size_type cut = w.find_last_of(L"\\/");
    while (cut != std::wstring::npos && cut > 0 && (w[cut - 1] == L'\\' || w[cut - 1] == L'/')) --cut;
    if (cut != std::wstring::npos && cut > 0) {
      if (auto up = make_dirs(narrow(w.substr(0, cut))); !up) return up;
      if (CreateDirectoryW(w.c_str(), nullptr)) return {};
      err = GetLastError();
    }
  }
  if (err == ERROR_ALREADY_EXISTS && is_dir(path)) return {};
  return Error{os_error_text(err)};
}

Status rename(const std::string& from, const std::string& to) {
  if (!MoveFileExW(win_path(from).c_str(), win_path(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return last_error();
  return {};
}

Status remove_file(const std::string& path) {
  if (!DeleteFileW(win_path(path).c_str())) return last_error();
  return {};
}

Status remove_dir(const std::string& path) {
  if (!RemoveDirectoryW(win_path(path).c_str())) return last_error();
  return {};
}

// A link to a folder or a junction carries the folder attribute and is
// removed like an empty folder, which removes the link, never the target's
// contents.
Status remove_link(const std::string& path, const Look& l) {
  return l.dir ? remove_dir(path) : remove_file(path);
}

Status write_file(const std::string& path, std::string_view bytes, bool append) {
  UniqueHandle h(CreateFileW(win_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return last_error();
  // What an append failed to finish is cut off again (a full disk takes
  // part of the text): the file keeps its old bytes, or goes again when
  // this append made it. Only a disk file has a length to go back to.
  const bool created = append && GetLastError() != ERROR_ALREADY_EXISTS;
  LARGE_INTEGER old_length{};
  const bool restorable = append && GetFileType(h.get()) == FILE_TYPE_DISK &&
                          SetFilePointerEx(h.get(), LARGE_INTEGER{}, &old_length, FILE_END);
  auto failed = [&]() -> Status {
    Status err = last_error();
    if (restorable) {
      if (created) {
        h.reset();
        DeleteFileW(win_path(path).c_str());
      } else if (SetFilePointerEx(h.get(), old_length, nullptr, FILE_BEGIN)) {
        SetEndOfFile(h.get());
      }
    }
    return err;
  };
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!WriteFile(h.get(), bytes.data(), chunk, &n, nullptr)) return failed();
    bytes.remove_prefix(n);
  }
  return {};
}

Result<std::vector<std::string>> names_starting(const std::string& dir, std::string_view prefix) {
  std::wstring pattern = win_path(dir.empty() ? std::string(".") : dir);
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  // The system filters by the pattern; the prefix holds no wildcard.
  pattern += widen(prefix) + L"*";
  WIN32_FIND_DATAW fd;
  UniqueFind f(FindFirstFileW(pattern.c_str(), &fd));
  std::vector<std::string> out;
  if (!f) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return out;
    return last_error();
  }
  do {
    std::wstring name = fd.cFileName;
    if (name != L"." && name != L"..") out.push_back(narrow(name));
  } while (FindNextFileW(f.get(), &fd));
  return out;
}

// Open without delete sharing from its creation to its rename: no other
// process can delete or rename it meanwhile, and the system lets go of it
// with its writer however that ends. So the rename goes through the same
// handle, and so does the removal of one that is given up.
Result<std::optional<Replacement>> Replacement::create_new(const std::string& path) {
  HANDLE h = CreateFileW(win_path(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::optional<Replacement>{};
    return Error{os_error_text(err)};
  }
  return std::optional<Replacement>(Replacement(path, reinterpret_cast<std::intptr_t>(h)));
}

Replacement::~Replacement() {
  if (committed_ || !file_) return;
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  SetFileInformationByHandle(reinterpret_cast<HANDLE>(file_.get()), FileDispositionInfo, &gone, sizeof gone);
}

Status Replacement::write(std::string_view bytes) {
  HANDLE h = reinterpret_cast<HANDLE>(file_.get());
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!WriteFile(h, bytes.data(), chunk, &n, nullptr)) return last_error();
    bytes.remove_prefix(n);
  }
  return {};
}

Status Replacement::keep_attributes_of(const std::string& source) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExW(win_path(source).c_str(), GetFileExInfoStandard, &info)) return last_error();
  attributes_ = info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_ARCHIVE);
  write_time_ = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                          info.ftLastWriteTime.dwLowDateTime);
  return {};
}

Status Replacement::commit(const std::string& target) {
  HANDLE h = reinterpret_cast<HANDLE>(file_.get());
  if (!FlushFileBuffers(h)) return last_error();
  std::wstring to = win_path(target);
  std::vector<char> buf(sizeof(FILE_RENAME_INFO) + (to.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), info->FileName);
  info->FileName[to.size()] = L'\0';
  if (!SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buf.size()))) return last_error();
  committed_ = true;
  // The copy's marks come after the rename: a read-only file that is still
  // a temporary one could not be removed when given up. What fails here
  // leaves the content in place.
  if (copied_) {
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.QuadPart = write_time_;
    basic.FileAttributes = attributes_ ? attributes_ : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  }
  file_.reset();
  return {};
}

bool remove_abandoned(const std::string& path) {
  // Held by a live writer, the file cannot be deleted (a sharing violation).
  if (DeleteFileW(win_path(path).c_str())) return true;
  return GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool is_device(const std::string& path) { return is_windows_device_name(path); }

}  // namespace kolvane::fsys

namespace kolvane {

bool OutFile::create(const std::string& path, bool exclusive) {
  HANDLE h = CreateFileW(fsys::win_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, exclusive ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  file_.reset(reinterpret_cast<std::intptr_t>(h));
  return true;
}

void OutFile::write(std::string_view bytes) {
  HANDLE h = reinterpret_cast<HANDLE>(file_.get());
  while (file_ && !bytes.empty()) {
    DWORD written = 0;
    DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace kolvane
