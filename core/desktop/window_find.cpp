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
  // The first listed window that matches, read once while listing: the
  // title (which the listing needs too) decides most windows, and what
  // costs more (the class, the process name, the cloaked attribute) is
  // read only for the windows that get that far.
  const WildcardPattern title(sel.title), cls(sel.class_),
      proc(sel.process.empty() ? std::string() : process_pattern(sel.process));
  const WindowHandle overlay = ws.overlay_window();
  auto matches = [&](WindowHandle h) {
    if (!ws.is_visible(h) || (overlay != 0 && h == overlay)) return false;
    const std::string t = ws.window_title(h);
    if (t.empty()) return false;
    if (!sel.title.empty() && !title.matches(t)) return false;
    if (!sel.class_.empty() && !cls.matches(ws.class_name(h))) return false;
    if (!sel.process.empty() && !proc.matches(ws.process_name(ws.process_id(h)))) return false;
    return !ws.is_cloaked(h);
  };
  // A title without wildcards narrows the search to the few windows that
  // bear it, each checked as a listed one would be; only they are read.
  WindowHandle found = 0;
  if (!sel.title.empty() && sel.title.find_first_of("*?") == std::string::npos &&
      ws.each_titled(sel.title, [&](WindowHandle h) {
        if (matches(h)) found = h;
        return found == 0;
      }))
    return found;
  for (WindowHandle h : ws.enum_windows())
    if (matches(h)) return h;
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
