// Owners of the Windows resources (see core/os/owner.h), for the Windows
// files of core/os and core/win only. Sockets have theirs in
// core/os/socket.h, open files in core/os/files.h.
#pragma once

#include <windows.h>

#include <utility>

#include "core/os/owner.h"

namespace kolvane {

namespace owner_detail {

// Kernel handles: some calls answer null on failure, others
// INVALID_HANDLE_VALUE; neither is ever closed.
struct HandleTraits {
  using type = HANDLE;
  static type none() { return nullptr; }
  static bool valid(type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(type h) { CloseHandle(h); }
};

template <class T, auto Close>
struct PointerTraits {
  using type = T;
  static type none() { return nullptr; }
  static bool valid(type v) { return v != nullptr; }
  static void close(type v) { Close(v); }
};

struct FindTraits {
  using type = HANDLE;
  static type none() { return INVALID_HANDLE_VALUE; }
  static bool valid(type h) { return h != INVALID_HANDLE_VALUE; }
  static void close(type h) { FindClose(h); }
};

// A device context from GetDC, given back to its window.
struct WindowDc {
  HWND window = nullptr;
  HDC dc = nullptr;
};
struct WindowDcTraits {
  using type = WindowDc;
  static type none() { return {}; }
  static bool valid(type v) { return v.dc != nullptr; }
  static void close(type v) { ReleaseDC(v.window, v.dc); }
};

// An open clipboard: "held" is the whole state.
struct ClipboardTraits {
  using type = bool;
  static type none() { return false; }
  static bool valid(type v) { return v; }
  static void close(type) { CloseClipboard(); }
};

// A registered hot key: its window and id.
struct HotKey {
  HWND window = nullptr;
  int id = 0;
};
struct HotKeyTraits {
  using type = HotKey;
  static type none() { return {nullptr, -1}; }
  static bool valid(type v) { return v.id >= 0; }
  static void close(type v) { UnregisterHotKey(v.window, v.id); }
};

template <class T>
struct ComTraits {
  using type = T*;
  static type none() { return nullptr; }
  static bool valid(type p) { return p != nullptr; }
  static void close(type p) { p->Release(); }
};

inline void free_global(HGLOBAL m) { GlobalFree(m); }
inline void free_local(HLOCAL m) { LocalFree(m); }
inline void delete_gdi(HGDIOBJ o) { DeleteObject(o); }
inline void delete_dc(HDC dc) { DeleteDC(dc); }
inline void unhook(HHOOK h) { UnhookWindowsHookEx(h); }

}  // namespace owner_detail

using UniqueHandle = Owner<owner_detail::HandleTraits>;
using UniqueFind = Owner<owner_detail::FindTraits>;
using UniqueGlobal = Owner<owner_detail::PointerTraits<HGLOBAL, owner_detail::free_global>>;
using UniqueLocal = Owner<owner_detail::PointerTraits<HLOCAL, owner_detail::free_local>>;
using UniqueGdiObject = Owner<owner_detail::PointerTraits<HGDIOBJ, owner_detail::delete_gdi>>;
using UniqueMemoryDc = Owner<owner_detail::PointerTraits<HDC, owner_detail::delete_dc>>;
using UniqueWindowDc = Owner<owner_detail::WindowDcTraits>;
using UniqueHook = Owner<owner_detail::PointerTraits<HHOOK, owner_detail::unhook>>;
using UniqueHotKey = Owner<owner_detail::HotKeyTraits>;
using ClipboardOpener = Owner<owner_detail::ClipboardTraits>;
template <class T>
using ComPtr = Owner<owner_detail::ComTraits<T>>;

}  // namespace kolvane
