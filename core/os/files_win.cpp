// The file-system calls on Windows: wide-character Win32 calls, so that
// errors carry the Windows error number and links are seen as links.
#include <windows.h>

#include "core/os/error.h"
#include "core/os/files.h"
#include "core/os/handles_win.h"
#include "core/os/path_win.h"
#include "core/os/text.h"

#include <cstring>
#include <vector>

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

// The attributes alone answer for anything but a link, which is followed.
// (An open costs Wine a hundred times as much as a look at the attributes,
// and GetFileInformationByHandle, which asks the volume, more still.)
bool exists(const std::string& path) {
  std::wstring w = win_path(path);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  if (open_followed(w)) return true;
  // A file held open without sharing still exists.
  return GetLastError() == ERROR_SHARING_VIOLATION &&
         GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_dir(const std::string& path) {
  std::wstring w = win_path(path);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  UniqueHandle h = open_followed(w);
  if (!h) return false;
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &info, sizeof info)) return false;
  return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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

namespace {

// What a replaced file keeps: the marks of ReplaceFileW's list that a new
// file does not get by itself.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | kKeptAttributes;

// How long a holder of the target that blocks the rename is waited for
// before the target is written in place: long enough for another run's read
// or write of it, short beside a step's time.
constexpr ULONGLONG kHolderWaitMs = 500;

// One buffer for every copy of the thread: a folder copy of many small
// files would otherwise spend much of its time making and clearing it.
std::vector<char>& copy_buffer() {
  thread_local std::vector<char> buf(std::size_t{1} << 20);
  return buf;
}

// The file that a replacement takes the place of, as it is just before.
struct Replaced {
  bool exists = false;
  bool dir = false;
  DWORD attributes = 0;
  DWORD links = 1;
  std::int64_t created = 0;
  std::vector<char> security;  // its DACL, as a self-relative descriptor
};

Replaced replaced_file(const std::wstring& target) {
  Replaced r;
  UniqueHandle h(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) {
    // Held so that even its attributes cannot be read: still there.
    r.exists = GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND;
    return r;
  }
  r.exists = true;
  // The basic and standard classes, not GetFileInformationByHandle: that
  // one also asks the volume for its serial number, which costs Wine half a
  // millisecond.
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(h.get(), FileStandardInfo, &standard, sizeof standard))
    return r;
  r.dir = standard.Directory || (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  r.attributes = basic.FileAttributes;
  r.links = standard.NumberOfLinks;
  r.created = basic.CreationTime.QuadPart;
  DWORD need = 0;
  GetKernelObjectSecurity(h.get(), DACL_SECURITY_INFORMATION, nullptr, 0, &need);
  if (need > 0) {
    r.security.resize(need);
    if (!GetKernelObjectSecurity(h.get(), DACL_SECURITY_INFORMATION, r.security.data(), need, &need))
      r.security.clear();
  }
  return r;
}

std::int64_t quad(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// The rename through the file's own handle. With POSIX semantics (where the
// volume has them) a target that others hold open, sharing deletion, is
// still replaced; elsewhere the plain rename is asked.
bool rename_handle(HANDLE h, const std::wstring& to) {
  std::vector<char> buf(sizeof(FILE_RENAME_INFO) + (to.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), info->FileName);
  info->FileName[to.size()] = L'\0';
  // The first member is Flags for the extended class, ReplaceIfExists for
  // the plain one; the headers name only the one.
  const DWORD posix = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  std::memcpy(buf.data(), &posix, sizeof posix);
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  if (SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(buf.size()))) return true;
  DWORD err = GetLastError();
  if (err != ERROR_INVALID_PARAMETER && err != ERROR_NOT_SUPPORTED && err != ERROR_INVALID_FUNCTION)
    return false;
  std::memset(buf.data(), 0, sizeof posix);
  info->ReplaceIfExists = TRUE;
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buf.size()));
}

bool held_by_another(DWORD err) {
  return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

}  // namespace

// Open without delete sharing from its creation to its rename: no other
// process can delete or rename it meanwhile, and the system lets go of it
// with its writer however that ends. So the rename goes through the same
// handle, and so does the removal of one that is given up. It is readable
// for a write in place.
Result<std::optional<Replacement>> Replacement::create_new(const std::string& path) {
  HANDLE h = CreateFileW(win_path(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                         FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::optional<Replacement>{};
    return Error{os_error_text(err)};
  }
  return std::optional<Replacement>(Replacement(path, reinterpret_cast<std::intptr_t>(h)));
}

Replacement::~Replacement() {
  if (committed_ || !file_) return;
  HANDLE h = reinterpret_cast<HANDLE>(file_.get());
  if (marked_) {
    // A read-only file cannot be deleted.
    FILE_BASIC_INFO plain{};
    plain.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h, FileBasicInfo, &plain, sizeof plain);
  }
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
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
  attributes_ = info.dwFileAttributes & kCopiedAttributes;
  write_time_ = quad(info.ftLastWriteTime);
  return {};
}

// What CopyFileW and CreateFileW with CREATE_ALWAYS do to a file that is
// there: its own bytes are written over and cut at the new length, so that
// it stays the same file for every holder and every hard link. A copy
// gives it the source's marks. `open_error` tells why the target could not
// be opened.
Status Replacement::write_in_place(const std::string& target) {
  DWORD open_error = 0;
  return write_over(target, open_error);
}

Status Replacement::write_over(const std::string& target, DWORD& open_error) {
  HANDLE from = reinterpret_cast<HANDLE>(file_.get());
  UniqueHandle out(CreateFileW(win_path(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) {
    open_error = GetLastError();
    return Error{os_error_text(open_error)};
  }
  std::vector<char>& buf = copy_buffer();
  for (std::uint64_t offset = 0;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(from, buf.data(), static_cast<DWORD>(buf.size()), &got, &at)) {
      if (GetLastError() != ERROR_HANDLE_EOF) return last_error();
      got = 0;
    }
    if (got == 0) break;
    for (DWORD done = 0; done < got;) {
      DWORD n = 0;
      if (!WriteFile(out.get(), buf.data() + done, got - done, &n, nullptr)) return last_error();
      done += n;
    }
    offset += got;
  }
  if (!SetEndOfFile(out.get())) return last_error();
  if (copied_) {
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.QuadPart = write_time_;
    basic.FileAttributes = attributes_ ? attributes_ : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(out.get(), FileBasicInfo, &basic, sizeof basic);
  }
  if (!FlushFileBuffers(out.get())) return last_error();
  return {};  // the destructor removes the Replacement's own file
}

Status Replacement::commit(const std::string& target, bool target_exists) {
  HANDLE h = reinterpret_cast<HANDLE>(file_.get());
  std::wstring to = win_path(target);
  Replaced old = target_exists ? replaced_file(to) : Replaced{};
  if (old.exists && !old.dir && old.links > 1) return write_in_place(target);

  // Every mark is set before the rename, so that the file is let go the
  // moment it has the target's name: a holder of that name keeps another
  // run's rename out. What the system does not keep (Wine keeps neither
  // creation times nor security) leaves the content in place.
  FILE_BASIC_INFO basic{};
  if (old.exists) basic.CreationTime.QuadPart = old.created;
  DWORD attributes = copied_ ? attributes_ : old.attributes & kKeptAttributes;
  if (copied_) basic.LastWriteTime.QuadPart = write_time_;
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  if (old.exists || copied_) {
    SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    marked_ = true;
  }
  if (!old.security.empty()) SetKernelObjectSecurity(h, DACL_SECURITY_INFORMATION, old.security.data());
  // The flush keeps a replaced file's old bytes from being lost to a
  // rename that reached the disk before the new ones; with nothing there
  // it guards nothing, and the system's copy makes none.
  if (old.exists && !FlushFileBuffers(h)) return last_error();

  bool renamed = rename_handle(h, to);
  DWORD err = renamed ? 0 : GetLastError();
  // Another program holds the target: one that lets go soon (another run's
  // read or write) is waited for; one that stays is written past in place
  // where it shares writing, as the system's own calls would. A folder or a
  // read-only file refuses the rename for good.
  const bool waitable = old.exists && !old.dir && !(old.attributes & FILE_ATTRIBUTE_READONLY);
  if (!renamed && waitable && held_by_another(err)) {
    const ULONGLONG until = GetTickCount64() + kHolderWaitMs;
    for (DWORD pause = 1; !renamed && held_by_another(err) && GetTickCount64() < until;
         pause = pause < 8 ? pause * 2 : pause) {
      Sleep(pause);
      renamed = rename_handle(h, to);
      err = renamed ? 0 : GetLastError();
    }
    if (!renamed && held_by_another(err)) {
      DWORD open_err = 0;
      Status in_place = write_over(target, open_err);
      if (in_place || open_err == 0) return in_place;  // written, or failed part-way
      renamed = rename_handle(h, to);
      if (!renamed) {
        err = GetLastError();
        if (open_err == ERROR_SHARING_VIOLATION || open_err == ERROR_LOCK_VIOLATION)
          return Error{os_error_text(open_err) + open_elsewhere(target)};
      }
    }
  }
  if (!renamed) return Error{os_error_text(err)};
  committed_ = true;
  file_.reset();
  return {};
}

bool remove_abandoned(const std::string& path) {
  // A live writer holds its file without delete sharing: this open fails.
  UniqueHandle h(CreateFileW(win_path(path).c_str(), DELETE | FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return GetLastError() == ERROR_FILE_NOT_FOUND;
  // One killed after its marks were set may be read-only.
  FILE_BASIC_INFO plain{};
  plain.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(h.get(), FileBasicInfo, &plain, sizeof plain);
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  return SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone) != 0;
}

Result<bool> copy_new(const std::string& source, const std::string& target) {
  UniqueHandle in(CreateFileW(win_path(source).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return last_error();
  FILE_BASIC_INFO marks;
  if (!GetFileInformationByHandleEx(in.get(), FileBasicInfo, &marks, sizeof marks)) return last_error();
  if (GetFileType(in.get()) != FILE_TYPE_DISK) return Error{kNotARegularFile};
  HANDLE raw = CreateFileW(win_path(target).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
    return Error{os_error_text(err)};
  }
  UniqueHandle out(raw);
  auto failed = [&]() -> Result<bool> {
    Error e = last_error();
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    SetFileInformationByHandle(out.get(), FileDispositionInfo, &gone, sizeof gone);
    return e;
  };
  std::vector<char>& buf = copy_buffer();
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) return failed();
    if (got == 0) break;
    for (DWORD done = 0; done < got;) {
      DWORD n = 0;
      if (!WriteFile(out.get(), buf.data() + done, got - done, &n, nullptr)) return failed();
      done += n;
    }
  }
  FILE_BASIC_INFO basic{};
  basic.LastWriteTime = marks.LastWriteTime;
  DWORD attributes = marks.FileAttributes & kCopiedAttributes;
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(out.get(), FileBasicInfo, &basic, sizeof basic);
  return true;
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
