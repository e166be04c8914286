/*
 * Moves window selectors and element targets between JSON and structs, and describes them in a few
 * words. One set of record readers serves both sources, a parsed Value and the text of a file; the
 * *_from_* functions only choose the source. Writing leaves out what holds its default, so that
 * reading the result back gives an equal struct. The describe functions show just the most telling
 * part.
 */
#include "core/script/target.h"

#include "core/script/script_read.h"

namespace kolvane {
namespace {

// The position of a name here is the `k` its reader switches on, and also the place of the field
// in the positional array form. Reorder a table and its switch together.
constexpr RecordField kWinSelFields[] = {{"title"}, {"process"}, {"class"}};
constexpr RecordField kPathSegFields[] = {{"type"}, {"name"}, {"aid"}, {"cls"}, {"idx"}};
// `true` makes a field required: {"y": 2} is refused with a missing `x`, whereas the fields of the
// other records may be left out.
constexpr RecordField kPtFields[] = {{"x", true}, {"y", true}};
constexpr RecordField kTargetFields[] = {{"window"}, {"path"}, {"point"}};

// An omitted text reads back as empty, so nothing is lost by skipping it.
void put_text(Value& v, const char* name, const std::string& text) {
  if (!text.empty()) v[name] = text;
}

}  // namespace

bool read_winsel(RecordReader& r, WinSel& out) {
  return r.read_struct("struct WinSel", kWinSelFields, [&](std::size_t k) {
    switch (k) {
      case 0: return r.read_string(out.title);
      case 1: return r.read_string(out.process);
      default: return r.read_string(out.class_);
    }
  });
}

bool read_path_seg(RecordReader& r, PathSeg& out) {
  return r.read_struct("struct PathSeg", kPathSegFields, [&](std::size_t k) {
    switch (k) {
      case 0: return r.read_string(out.type);
      case 1: return r.read_string(out.name);
      case 2: return r.read_string(out.aid);
      case 3: return r.read_string(out.cls);
      default: return r.read_u32(out.idx);
    }
  });
}

bool read_pt(RecordReader& r, Pt& out) {
  return r.read_struct("struct Pt", kPtFields, [&](std::size_t k) {
    return k == 0 ? r.read_i32(out.x) : r.read_i32(out.y);
  });
}

bool read_target(RecordReader& r, Target& out) {
  return r.read_struct("struct Target", kTargetFields, [&](std::size_t k) {
    switch (k) {
      case 0: return read_winsel(r, out.window);
      // Cleared first, so that the segments read replace those `out` already held.
      case 1: out.path.clear(); return read_list(r, out.path, read_path_seg);
      default: {
        // The point is read into a local, so a failed read leaves out.point as it was. A null sets
        // it to no value.
        Pt pt;
        bool present = false;
        if (!r.read_option(present, [&] { return read_pt(r, pt); })) return false;
        out.point = present ? std::optional<Pt>(pt) : std::nullopt;
        return true;
      }
    }
  });
}

Result<WinSel> winsel_from_value(const Value& value) {
  return read_record_value<WinSel>(value, read_winsel);
}

Result<Target> target_from_value(const Value& value) {
  return read_record_value<Target>(value, read_target);
}

Result<Target> target_from_json(std::string_view text) {
  return read_record_text<Target>(text, read_target);
}

Value winsel_to_value(const WinSel& w) {
  Value v = Value::object();
  put_text(v, "title", w.title);
  put_text(v, "process", w.process);
  put_text(v, "class", w.class_);
  return v;
}

Value target_to_value(const Target& t) {
  Value v = Value::object();
  // The window is written even when it is empty, as {}.
  v["window"] = winsel_to_value(t.window);
  if (!t.path.empty()) {
    Value path = Value::array();
    // A segment with nothing set is still written, as {}, because its place in the path counts as
    // a level.
    for (const auto& s : t.path) {
      Value seg = Value::object();
      put_text(seg, "type", s.type);
      put_text(seg, "name", s.name);
      put_text(seg, "aid", s.aid);
      put_text(seg, "cls", s.cls);
      if (s.idx != 0) seg["idx"] = s.idx;
      path.push_back(std::move(seg));
    }
    v["path"] = std::move(path);
  }
  // Both coordinates are written even when 0, since read_pt requires them.
  if (t.point) {
    Value pt = Value::object();
    pt["x"] = t.point->x;
    pt["y"] = t.point->y;
    v["point"] = std::move(pt);
  }
  return v;
}

// The class shows only when process and title are both empty.
std::string describe_window(const WinSel& w) {
  std::string out = w.process;
  if (!w.title.empty()) {
    if (!out.empty()) out += " \u00b7 ";
    out += '"';
    out += w.title;
    out += '"';
  }
  if (!out.empty()) return out;
  if (!w.class_.empty()) return "[" + w.class_ + "]";
  return "foreground window";
}

// A path goes before a point, and a point before the bare window. Only the last segment is
// described, by its name or else its aid; the window is not mentioned with a path.
std::string describe_target(const Target& t) {
  if (!t.path.empty()) {
    const PathSeg& last = t.path.back();
    std::string out = last.type.empty() ? "Element" : last.type;
    if (!last.name.empty()) return out + " \"" + last.name + "\"";
    if (!last.aid.empty()) return out + " #" + last.aid;
    return out;
  }
  if (t.point) {
    return std::to_string(t.point->x) + ", " + std::to_string(t.point->y) + " \u00b7 " +
           describe_window(t.window);
  }
  return describe_window(t.window);
}

}  // namespace kolvane
