/*
 * Copies a screen rectangle into a memory bitmap with BitBlt, then reads the bits back through
 * GetDIBits and turns them into RGBA in place. Right and bottom edges are exclusive, so the width
 * is right minus left.
 */
#include "core/win/capture.h"

#include <windows.h>

#include "core/os/handles_win.h"
#include "core/desktop/png.h"

namespace kolvane {
namespace {

// A bitmap selected into a memory context for the copy, then taken out
// again so that its bits can be read.
struct Selected {
  HDC dc;
  HGDIOBJ old;
  Selected(HDC d, HGDIOBJ obj) : dc(d), old(SelectObject(d, obj)) {}
  ~Selected() {
    if (old) SelectObject(dc, old);
  }
};

}  // namespace

Rect virtual_screen_rect() {
  // The origin is negative when a display stands left of or above the primary one, so the far
  // edges are origin plus size.
  int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return Rect{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

Result<Capture> capture_screen(const Rect& area) {
  // Subtracted in 64 bits, so edges far apart cannot overflow a 32-bit int before the range check
  // below.
  long long w = static_cast<long long>(area.right) - area.left;
  long long h = static_cast<long long>(area.bottom) - area.top;
  if (w < 2) w = 1;
  if (h < 2) h = 1;
  if (w > 32767 || h > 32767) return fail("screen capture failed");
  Capture c;
  c.width = static_cast<std::uint32_t>(w);
  c.height = static_cast<std::uint32_t>(h);
  UniqueWindowDc screen(owner_detail::WindowDc{nullptr, GetDC(nullptr)});
  if (!screen) return fail("screen capture failed");
  HDC sdc = screen.get().dc;
  UniqueMemoryDc mem(CreateCompatibleDC(sdc));
  UniqueGdiObject bmp(CreateCompatibleBitmap(sdc, static_cast<int>(w), static_cast<int>(h)));
  if (!mem || !bmp) return fail("screen capture failed");
  {
    Selected sel(mem.get(), bmp.get());
    if (!sel.old || !BitBlt(mem.get(), 0, 0, static_cast<int>(w), static_cast<int>(h), sdc,
                            area.left, area.top, SRCCOPY | CAPTUREBLT))
      return fail("screen capture failed");
  }
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof bi;
  bi.biWidth = static_cast<LONG>(w);
  bi.biHeight = -static_cast<LONG>(h);  // rows top-down
  bi.biPlanes = 1;
  bi.biBitCount = 32;
  bi.biCompression = BI_RGB;
  // Rows of 32-bit pixels need no padding, so this size is exact: 3 by 2 pixels take 24 bytes.
  c.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  // The result is the number of rows copied, so a partial copy counts as a failure too.
  if (GetDIBits(sdc, static_cast<HBITMAP>(bmp.get()), 0, static_cast<UINT>(h), c.rgba.data(),
                reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS) != h)
    return fail("screen capture failed");
  bgrx_to_rgba(c.rgba.data(), c.rgba.size() / 4);
  return c;
}

}  // namespace kolvane
