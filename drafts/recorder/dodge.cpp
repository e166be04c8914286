// Hands the overlay's rectangle, the point, the work area and the DPI to overlay_dodge_top; a
// returned top moves the window vertically, without resizing or activating it.
void dodge_overlay(std::int32_t x, std::int32_t y) {
  HWND overlay = overlay_window_handle.load();
  RECT r{};
  if (!overlay || !GetWindowRect(overlay, &r)) return;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  UINT dpi = GetDpiForWindow(overlay);
  std::optional<std::int32_t> top = overlay_dodge_top({r.left, r.top, r.right, r.bottom}, x, y,
                                                      {work.left, work.top, work.right, work.bottom}, dpi);
  if (top) SetWindowPos(overlay, HWND_TOPMOST, r.left, *top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}
