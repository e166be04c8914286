/*
 * Shows the file, folder and message dialogs with the Windows common dialogs, shell and message
 * box. Text is widened on the way in and chosen paths are narrowed on the way out. A folder
 * request goes to the shell's browser, everything else to the open or save dialog, and both look
 * up their owner window from the process id in the request. Cancelling and failing both come back
 * as no path.
 */
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include "core/os/text.h"
#include "editor/dialogs.h"

namespace kolvane::editor {
namespace {

// The filter text of the common dialogs: "Name\0*.a;*.b\0...\0\0".
std::wstring filter_text(const std::vector<FileFilter>& filters) {
  // A filter "Scripts" with brix and json becomes "Scripts\0*.brix;*.json\0", and one more null
  // ends the list. The nulls are added as single characters because a literal would stop at the
  // first one.
  std::wstring out;
  for (const auto& f : filters) {
    out += widen(f.name);
    out += L'\0';
    std::wstring pattern;
    for (const auto& e : f.extensions) {
      if (!pattern.empty()) pattern += L';';
      pattern += L"*." + widen(e);
    }
    // A filter without extensions shows all files.
    out += pattern.empty() ? L"*.*" : pattern;
    out += L'\0';
  }
  // No filters leave the text empty, which the caller passes on as a null pointer.
  if (!out.empty()) out += L'\0';
  return out;
}

// The visible top-level window of the process that is not owned by another
// one, topmost first. The editor's window is the browser's, in another
// process: under Wine the browser is a program of the host system and has
// no window here, and the dialog stays without an owner.
HWND owner_window(std::uint32_t pid) {
  if (pid == 0) return nullptr;
  struct Search {
    DWORD pid;
    HWND found = nullptr;
  } search{pid};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        // TRUE goes on to the next window and FALSE ends the search, so the first window that fits
        // is kept.
        if (owner != s->pid || !IsWindowVisible(w) || GetWindow(w, GW_OWNER)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<std::string> pick_folder(const FileDialog& d) {
  BROWSEINFOW bi{};
  bi.hwndOwner = owner_window(d.owner_process);
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  if (!pidl) return std::nullopt;
  wchar_t path[MAX_PATH * 4] = {};
  bool ok = SHGetPathFromIDListW(pidl, path);
  // The caller owns the item list, so it is freed before the result is checked, on both paths.
  CoTaskMemFree(pidl);
  if (!ok) return std::nullopt;
  return narrow(path);
}

}  // namespace

std::optional<std::string> system_file_dialog(const FileDialog& d) {
  if (d.directory) {
    // The new dialog style of the folder browser needs COM set up as a single-threaded apartment
    // on the calling thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto r = pick_folder(d);
    CoUninitialize();
    return r;
  }
  std::wstring filters = filter_text(d.filters);
  // Used both ways: it carries the suggested file name in and the chosen path out.
  std::wstring buf(32768, L'\0');
  std::wstring initial = widen(d.default_path);
  std::wstring dir;
  if (!initial.empty()) {
    // "C:\scripts\a.brix" is split into the folder "C:\scripts" and the name "a.brix"; a path
    // without a separator is only a name.
    std::size_t cut = initial.find_last_of(L"\\/");
    if (cut != std::wstring::npos) {
      dir = initial.substr(0, cut);
      initial = initial.substr(cut + 1);
    }
    // Copies one character less than the buffer holds at most, which keeps the terminating null.
    initial.copy(buf.data(), std::min(initial.size(), buf.size() - 1));
  }
  // The first extension of the first filter is added when the user types a name without one.
  std::wstring def_ext = d.filters.empty() || d.filters[0].extensions.empty() ? L"" : widen(d.filters[0].extensions[0]);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner_window(d.owner_process);
  // The structure only points into these local strings, so they must live until the dialog
  // returns.
  ofn.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buf.data();
  ofn.nMaxFile = static_cast<DWORD>(buf.size());
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  ofn.lpstrDefExt = def_ext.empty() ? nullptr : def_ext.c_str();
  ofn.Flags = OFN_NOCHANGEDIR | OFN_EXPLORER |
              (d.save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
  BOOL ok = d.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!ok) return std::nullopt;
  // Goes through c_str to stop at the first null; the string itself is always 32768 characters
  // long.
  return narrow(buf.c_str());
}

void system_message(std::string_view caption, std::string_view text) {
  MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

bool system_confirm(std::string_view caption, std::string_view text) {
  // Closing the box or pressing Escape counts as Cancel and gives false.
  return MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(),
                     MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND) == IDOK;
}

}  // namespace kolvane::editor
