// Element targets: the window selector and the element target that desktop
// steps carry in their `window` and `target` parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/script/value.h"

namespace kolvane {

class RecordReader;

// Wildcard patterns; all empty means the foreground window.
struct WinSel {
  std::string title;
  std::string process;
  std::string class_;  // "class" in JSON
  friend bool operator==(const WinSel&, const WinSel&) = default;
};

// One step down the UI Automation tree; an empty text matches anything.
struct PathSeg {
  std::string type;
  std::string name;
  std::string aid;
  std::string cls;
  std::uint32_t idx = 0;
  friend bool operator==(const PathSeg&, const PathSeg&) = default;
};

// Physical pixels from the top-left corner of the window's frame.
struct Pt {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};

struct Target {
  WinSel window;
  std::vector<PathSeg> path;  // outermost first; empty means the window itself
  std::optional<Pt> point;
  friend bool operator==(const Target&, const Target&) = default;
};

Result<WinSel> winsel_from_value(const Value& value);
Result<Target> target_from_value(const Value& value);
// From the text of a target file, with line and column in the messages.
Result<Target> target_from_json(std::string_view text);

Value winsel_to_value(const WinSel& window);
Value target_to_value(const Target& target);

// One-line descriptions for messages, summaries and labels.
std::string describe_window(const WinSel& window);
std::string describe_target(const Target& target);

// The record readers, for either kind of source (core/script_read.h).
bool read_winsel(RecordReader& r, WinSel& out);
bool read_path_seg(RecordReader& r, PathSeg& out);
bool read_pt(RecordReader& r, Pt& out);
bool read_target(RecordReader& r, Target& out);

}  // namespace kolvane
