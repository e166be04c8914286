/*
 * Reads and writes clipboard text as UTF-16, converting from and to the program's own strings, and
 * opens targets through the shell. Both text functions get their lock from open_clipboard and keep
 * it until they return, so no other program can change the content halfway.
 */
#include "core/win/clipboard.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "core/win/text.h"

namespace kolvane {

Result<ClipboardOpener> open_clipboard() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (OpenClipboard(nullptr)) return ClipboardOpener(true);
    Sleep(25);
  }
  return fail("the clipboard is busy");
}

Result<std::string> clipboard_get_text() {
  auto lock = open_clipboard();
  if (!lock) return lock.take_error();
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return std::string();
  const wchar_t* units = static_cast<const wchar_t*>(GlobalLock(data));
  if (!units) return std::string();
  // Never read past the block, even when the text lacks its zero unit.
  size_t room = GlobalSize(data) / sizeof(wchar_t);
  size_t n = 0;
  while (n < room && units[n] != 0) ++n;
  std::string text = narrow(std::wstring_view(units, n));
  GlobalUnlock(data);
  return text;
}

Status clipboard_set_text(const std::string& text) {
  // Converted before the clipboard is opened, to hold it no longer than needed.
  std::wstring units = widen(text);
  auto lock = open_clipboard();
  if (!lock) return lock.take_error();
  EmptyClipboard();
  // The closing zero unit is part of the block: "ab" takes 3 units, 6 bytes, and an empty text
  // still takes 2.
  size_t bytes = (units.size() + 1) * sizeof(wchar_t);
  UniqueGlobal mem(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!mem) return fail(last_error_text());
  void* p = GlobalLock(mem.get());
  if (!p) return fail(last_error_text());
  std::memcpy(p, units.c_str(), bytes);
  GlobalUnlock(mem.get());
  // Until this succeeds mem still owns the block, so the failure path frees it.
  if (!SetClipboardData(CF_UNICODETEXT, mem.get())) return fail("cannot set the clipboard");
  mem.release();  // the clipboard owns it now
  return {};
}

Status shell_open(const std::string& target, const std::optional<std::string>& parameters) {
  std::wstring file = widen(target);
  std::wstring params;
  bool with_params = parameters && !parameters->empty();
  if (with_params) params = widen(*parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The first flag keeps the shell from showing its own error box, since the error is returned as
  // text. The second makes the call finish its work before returning, which a thread without a
  // message loop needs.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.hwnd = nullptr;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = with_params ? params.c_str() : nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    return fail("cannot open \"" + target + "\": " + last_error_text());
  }
  UniqueHandle started(info.hProcess);  // not waited for
  return {};
}

}  // namespace kolvane
