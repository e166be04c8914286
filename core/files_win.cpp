// The file-system calls on Windows: wide-character Win32 calls, so that
// errors carry the Windows error number and links are seen as links.
#include <windows.h>

#include "core/files_sys.h"
#include "core/winapi.h"

namespace kolvane::fsys {
namespace {

// Call it straight after the failing call, before another system call on this thread can replace
// the code.
Error last_error() { return Error{os_error_text(GetLastError())}; }

// Sole owner of a system handle, closed on destruction. Both null and INVALID_HANDLE_VALUE count
// as no handle, so a failed open closes nothing. Copying is deleted because two owners would close
// the same handle twice.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// Opens whatever the path leads to, links followed, without asking for
// read or write access (folders need the backup-semantics flag).
Handle open_followed(const std::wstring& w) {
  // Links are followed because FILE_FLAG_OPEN_REPARSE_POINT is absent; adding it would make
  // exists, is_dir, file_id and real_path describe the link itself.
  return Handle(CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The reparse tag of a reparse point, from its folder entry.
DWORD reparse_tag(const std::wstring& w) {
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(w.c_str(), &fd);
  if (f == INVALID_HANDLE_VALUE) return 0;
  FindClose(f);
  // dwReserved0 holds the tag only when the reparse attribute is set. The 0 given otherwise, or
  // when the entry can't be found, makes name_surrogate answer false.
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? fd.dwReserved0 : 0;
}

bool name_surrogate(DWORD tag) { return (tag & 0x20000000) != 0; }

}  // namespace

// GetFileAttributesW reports on a link itself, not its target. Any failure to read the attributes
// gives a Look with exists false. The tag costs a second lookup, so it is fetched only for reparse
// points.
Look look(const std::string& path) {
  std::wstring w = widen(path);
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
  std::wstring w = widen(path);
  // When the open fails, the temporary Handle has nothing to close, so GetLastError below still
  // reports the open's own error.
  if (open_followed(w).ok()) return true;
  // A file held open without sharing still exists.
  return GetLastError() == ERROR_SHARING_VIOLATION &&
         GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_dir(const std::string& path) {
  std::wstring w = widen(path);
  Handle h = open_followed(w);
  // Without a handle only the path's own attributes are left. They answer for a plain folder, but
  // for a reparse point they describe the link and not where it leads, so that case gives false.
  if (!h.ok()) {
    DWORD a = GetFileAttributesW(w.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
           !(a & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.h, &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<FileId> file_id(const std::string& path) {
  Handle h = open_followed(widen(path));
  if (!h.ok()) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.h, &info)) return last_error();
  // The index is unique only within its volume, so both are needed to compare files. The two
  // halves form one 64-bit number: high 1 and low 2 give 0x100000002.
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

Result<std::string> real_path(const std::string& path) {
  Handle h = open_followed(widen(path));
  if (!h.ok()) return last_error();
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    // The result carries the "\\?\" prefix, which is kept. If the buffer is too small, n is the
    // size needed with the NUL: a 300-character result answers 301, the buffer becomes 302, and
    // the next call answers 300.
    DWORD n = GetFinalPathNameByHandleW(h.h, buf.data(), static_cast<DWORD>(buf.size()),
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
  std::wstring pattern = widen(path);
  // Both "C:\a" and "C:\a\" become "C:\a\*". An empty path becomes "*", which lists the current
  // folder.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(pattern.c_str(), &fd);
  if (f == INVALID_HANDLE_VALUE) {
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
  } while (FindNextFileW(f, &fd));
  // Saved before FindClose, which may replace it. Any code but ERROR_NO_MORE_FILES means the
  // listing broke off early, so the partial list is dropped and the error returned.
  DWORD err = GetLastError();
  FindClose(f);
  if (err != ERROR_NO_MORE_FILES) return Error{os_error_text(err)};
  return out;
}

// Creates the folder and its missing parents by recursion on the parent path. With only "a"
// present, "a\b\c" fails at first, the recursive call makes "a\b", and the second attempt makes
// "c".
Status make_dirs(const std::string& path) {
  if (is_dir(path)) return {};
  std::wstring w = widen(path);
  if (CreateDirectoryW(w.c_str(), nullptr)) return {};
  DWORD err = GetLastError();
  if (err == ERROR_PATH_NOT_FOUND) {
    // Make the parent first, then try again.
    std::wstring::size_type cut = w.find_last_of(L"\\/");
    while (cut != std::wstring::npos && cut > 0 && (w[cut - 1] == L'\\' || w[cut - 1] == L'/')) --cut;
    // The loop above steps back over a run of separators, so "a\\b" gives the parent "a". With no
    // separator, or only leading ones, there is no parent to make and the first error stands.
    if (cut != std::wstring::npos && cut > 0) {
      if (auto up = make_dirs(narrow(w.substr(0, cut))); !up) return up;
      if (CreateDirectoryW(w.c_str(), nullptr)) return {};
      err = GetLastError();
    }
  }
  // The folder may have appeared since the first check, made by another process or by the
  // recursion: for "a\b\" the parent step already makes "a\b". A file of that name remains an
  // error.
  if (err == ERROR_ALREADY_EXISTS && is_dir(path)) return {};
  return Error{os_error_text(err)};
}

Status copy_file(const std::string& from, const std::string& to) {
  // FALSE switches off the fail-if-exists option, so an existing target is overwritten.
  if (!CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE)) return last_error();
  return {};
}

Status rename(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED a move of a file to another volume fails instead of turning into
  // a copy and delete.
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return last_error();
  return {};
}

Status remove_file(const std::string& path) {
  if (!DeleteFileW(widen(path).c_str())) return last_error();
  return {};
}

Status remove_dir(const std::string& path) {
  if (!RemoveDirectoryW(widen(path).c_str())) return last_error();
  return {};
}

// A link to a folder or a junction carries the folder attribute and is
// removed like an empty folder, which removes the link, never the target's
// contents.
Status remove_link(const std::string& path, const Look& l) {
  return l.dir ? remove_dir(path) : remove_file(path);
}

Result<std::string> read_file(const std::string& path) {
  // Delete sharing is not granted, so others can't delete or rename the file while it is being
  // read.
  Handle h(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return last_error();
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.h, buf, sizeof buf, &n, nullptr)) return last_error();
    // A successful read of 0 bytes marks the end of the file.
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Status write_file(const std::string& path, std::string_view bytes, bool append) {
  // FILE_APPEND_DATA without general write access puts each write at the current end of the file,
  // so no seek is needed. Otherwise CREATE_ALWAYS empties the file first, even when there are no
  // bytes to write.
  DWORD access = append ? FILE_APPEND_DATA : GENERIC_WRITE;
  Handle h(CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ, nullptr,
                       append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return last_error();
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so larger content goes out in pieces of at most 1 GiB; n,
    // the count really written, moves the view on.
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!WriteFile(h.h, bytes.data(), chunk, &n, nullptr)) return last_error();
    bytes.remove_prefix(n);
  }
  return {};
}

}  // namespace kolvane::fsys
