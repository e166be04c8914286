#include "core/win/clipboard.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "core/os/handles_win.h"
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
  std::wstring units = widen(text);
  auto lock = open_clipboard();
  if (!lock) return lock.take_error();
  EmptyClipboard();
  size_t bytes = (units.size() + 1) * sizeof(wchar_t);
  UniqueGlobal mem(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!mem) return fail(last_error_text());
  void* p = GlobalLock(mem.get());
  if (!p) return fail(last_error_text());
  std::memcpy(p, units.c_str(), bytes);
  GlobalUnlock(mem.get());
  if (!SetClipboardData(CF_UNICODETEXT, mem.get())) return fail("cannot set the clipboard");
  mem.release();  // the clipboard owns it now
  return {};
}

namespace {

// Formats whose data is a GDI or metafile handle, not global memory.
bool handle_format(UINT f) {
  switch (f) {
    case CF_BITMAP:
    case CF_METAFILEPICT:
    case CF_PALETTE:
    case CF_ENHMETAFILE:
    case CF_OWNERDISPLAY:
    case CF_DSPBITMAP:
    case CF_DSPMETAFILEPICT:
    case CF_DSPENHMETAFILE:
      return true;
    default:
      return f >= CF_GDIOBJFIRST && f <= CF_GDIOBJLAST;
  }
}

}  // namespace

Result<ClipboardSaved> clipboard_save() {
  ClipboardSaved saved;
  {
    auto lock = open_clipboard();
    if (!lock) return lock.take_error();
    if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
      // read below, with the lock released
    } else if (CountClipboardFormats() == 0) {
      saved.was_empty_ = true;
      return saved;
    } else {
      for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) {
        if (handle_format(f)) continue;
        HANDLE data = GetClipboardData(f);
        if (!data) continue;
        SIZE_T size = GlobalSize(data);
        const void* p = GlobalLock(data);
        if (!p) continue;
        saved.formats_.push_back({f, std::string(static_cast<const char*>(p), size)});
        GlobalUnlock(data);
      }
      return saved;
    }
  }
  auto text = clipboard_get_text();
  if (!text) return text.take_error();
  saved.text_ = std::move(*text);
  return saved;
}

Status ClipboardSaved::restore() const {
  if (text_) return clipboard_set_text(*text_);
  if (!was_empty_ && formats_.empty()) return {};
  auto lock = open_clipboard();
  if (!lock) return lock.take_error();
  EmptyClipboard();
  for (const Format& f : formats_) {
    UniqueGlobal mem(GlobalAlloc(GMEM_MOVEABLE, f.bytes.empty() ? 1 : f.bytes.size()));
    if (!mem) continue;
    void* p = GlobalLock(mem.get());
    if (!p) continue;
    std::memcpy(p, f.bytes.data(), f.bytes.size());
    GlobalUnlock(mem.get());
    // The clipboard owns the memory once it has taken it.
    if (SetClipboardData(f.format, mem.get())) mem.release();
  }
  return {};
}

Status shell_open(const std::string& target, const std::optional<std::string>& parameters) {
  std::wstring file = widen(target);
  std::wstring params;
  bool with_params = parameters && !parameters->empty();
  if (with_params) params = widen(*parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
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
