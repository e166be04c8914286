// The run confirmation window's content and behaviour, apart from the
// window itself: its groups, its layout for a client width (measured through
// the given function) and what a click or a key does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/desktop/draw.h"
#include "core/lang.h"
#include "core/script/scan.h"

namespace kolvane {

enum class ConfirmHitKind : std::uint8_t { Run = 0, Edit = 1, Cancel = 2, DontAsk = 3 };

// The user's answer; Closed when the window went away without one, which
// the run mode treats as Cancel.
enum class ConfirmChoice : std::uint8_t { Run = 0, RunForgetMark = 1, Edit = 2, Cancel = 3, Closed = 255 };

struct ConfirmGroup {
  std::string label;
  std::vector<std::string> items;
  friend bool operator==(const ConfirmGroup&, const ConfirmGroup&) = default;
};

struct ConfirmHit {
  PixRect rect;
  ConfirmHitKind kind = ConfirmHitKind::Run;
  friend bool operator==(const ConfirmHit&, const ConfirmHit&) = default;
};

inline constexpr std::uint8_t kNoHover = 255;

struct ConfirmView {
  std::string name;  // the script's file name
  std::vector<ConfirmGroup> groups;
  std::vector<ConfirmHit> hits;  // as painted last
  std::uint64_t step_count = 0;
  std::int32_t height = 0;  // client height measured at creation
  bool downloaded = false;
  bool dont_ask = false;
  Lang lang = Lang::en;
  std::uint8_t hover = kNoHover;  // a ConfirmHitKind, or kNoHover
  ConfirmChoice choice = ConfirmChoice::Closed;
};

// The non-empty lists of the scan, in the order apps, commands, web, files,
// scripts, labelled in the language.
std::vector<ConfirmGroup> confirm_groups(const ScriptScan& scan, Lang lang);

struct ConfirmLayout {
  std::int32_t height = 0;  // the client height the content needs
  std::vector<ConfirmHit> hits;
};
// Lays the content out for client width `width`; with `ops` also gives the
// drawing. Hits are in the order DontAsk (when shown), Cancel, Edit, Run.
ConfirmLayout layout_confirm(const ConfirmView& view, std::int32_t width, float scale, const MeasureFn& measure,
                             DrawList* ops);

// Client width of the window at a DPI.
std::int32_t confirm_width(std::uint32_t dpi);

// The first hit rectangle holding the point.
std::uint8_t confirm_hit_at(const std::vector<ConfirmHit>& hits, std::int32_t x, std::int32_t y);

// A button release at a client point: true when a choice was made and the
// window must close (otherwise it repaints).
bool confirm_on_click(ConfirmView& view, std::int32_t x, std::int32_t y);
// A key press: Enter runs, Esc cancels (true: close); others do nothing.
bool confirm_on_key(ConfirmView& view, std::uint32_t vk);
// A mouse move: true when the hover changed and the window must repaint.
bool confirm_on_move(ConfirmView& view, std::int32_t x, std::int32_t y);

}  // namespace kolvane
