#include "core/desktop/window_find.h"

#include "core/unicode.h"
#include "core/wildcard.h"

namespace kolvane {

std::vector<WindowHandle> list_windows(WindowSystem& ws) {
  std::vector<WindowHandle> out;
  const WindowHandle overlay = ws.overlay_window();
  for (WindowHandle h : ws.enum_windows()) {
    if (!ws.is_visible(h) || ws.is_cloaked(h)) continue;
    if (overlay != 0 && h == overlay) continue;
    if (ws.window_title(h).empty()) continue;
    out.push_back(h);
  }
  return out;
}

std::string process_pattern(std::string_view pattern) {
  std::string p(trim_white_space(pattern));
  if (p.find('.') == std::string::npos) p += ".exe";
  return p;
}

WindowHandle find_window(WindowSystem& ws, const WinSel& sel) {
  if (sel.title.empty() && sel.process.empty() && sel.class_.empty()) return ws.foreground_window();
  const std::string proc = sel.process.empty() ? std::string() : process_pattern(sel.process);
  for (WindowHandle h : list_windows(ws)) {
    if (!sel.title.empty() && !wildcard_match(sel.title, ws.window_title(h))) continue;
    if (!sel.class_.empty() && !wildcard_match(sel.class_, ws.class_name(h))) continue;
    if (!sel.process.empty() && !wildcard_match(proc, ws.process_name(ws.process_id(h)))) continue;
    return h;
  }
  return 0;
}

std::string title_pattern_for(std::string_view title) {
  size_t at = title.rfind(" - ");
  if (at == std::string_view::npos || at == 0) return std::string(title);
  std::string pattern = "*";
  pattern.append(title.substr(at));
  return pattern;
}

WinSel winsel_for_window(WindowSystem& ws, WindowHandle h) {
  WinSel sel;
  sel.title = title_pattern_for(ws.window_title(h));
  sel.process = ws.process_name(ws.process_id(h));
  return sel;
}

}  // namespace kolvane
