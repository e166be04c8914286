/*
 * Turns values into display text and expands "{{name.segment}}" references in step parameters.
 * resolve_params walks a value and hands each string to interpolate, which looks up every
 * reference and appends its text. lookup_reference starts from a variable or the environment and
 * applies the segments left to right, each working on the result of the one before. A ValueRef may
 * borrow from the variable store, so the store must stay alive and unchanged while one is in use.
 */
#include "core/script/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/os/env.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

std::string float_to_text(double x) {
  // Whole numbers below this bound fit a long long and are exact in a double. Infinity and NaN
  // fail the first comparison and go on below.
  if (std::fabs(x) < 1e15 && x == std::trunc(x)) {
    return std::to_string(static_cast<long long>(x));  // also turns -0 into 0
  }
  // The shortest digits that read back, then written out without an
  // exponent. (The fixed form of to_chars is shortest in characters, which
  // for 1e23 is the exact binary value, 99999999999999991611392.)
  char buf[64];
  // At most 17 digits, a sign, a point and an exponent are written, so the buffer is large enough.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out = "-";
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  if (e == std::string_view::npos) return std::string(buf, r.ptr);  // inf, nan
  // The digits without their point: 2.5e-03 gives "25".
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  // std::from_chars accepts a minus but no plus, so a plus is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  // The decimal point goes after this many digits of `digits`.
  long point = 1L + exp;
  // For 2.5e-03 the exponent is -3 and `point` is -2: "0.", two zeros and "25" make 0.0025.
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // For 1e+23 `point` is 24 with one digit, so 23 zeros follow it.
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// A path read with the Windows rules: a drive prefix, a root separator and
// components, "\" and "/" both separating. Positions index into the text.
struct PathParts {
  // Only a view: the text must outlive this object and the views that last() and parent() return.
  std::string_view text;
  std::size_t prefix_len = 0;  // a drive such as "C:"
  bool rooted = false;         // a separator follows the prefix
  struct Part {
    // `end` is one past the last character.
    std::size_t begin, end;
  };
  std::vector<Part> parts;

  // "C:\dir\a.txt" gives a prefix of 2, rooted, and the parts 3 to 6 and 7 to 12. A run of
  // separators counts as one, and one at the end adds no part.
  explicit PathParts(std::string_view t) : text(t) {
    // Has no bounds check, so each use tests `i` against the size first.
    auto sep = [&](std::size_t i) { return t[i] == '\\' || t[i] == '/'; };
    if (t.size() >= 2 && t[1] == ':' &&
        ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'))) {
      prefix_len = 2;
    }
    std::size_t i = prefix_len;
    rooted = i < t.size() && sep(i);
    while (i < t.size() && sep(i)) ++i;
    while (i < t.size()) {
      std::size_t b = i;
      while (i < t.size() && !sep(i)) ++i;
      std::string_view piece = t.substr(b, i - b);
      // "." names the folder it is in, so it is no component; only a
      // relative path keeps a leading one.
      if (piece != "." || (parts.empty() && !rooted && prefix_len == 0)) parts.push_back({b, i});
      while (i < t.size() && sep(i)) ++i;
    }
  }

  // "." and ".." are components but not file names, so they give an empty name.
  std::string_view last() const {
    if (parts.empty()) return {};
    std::string_view name = text.substr(parts.back().begin, parts.back().end - parts.back().begin);
    return name == "." || name == ".." ? std::string_view() : name;
  }

  std::string_view parent() const {
    if (parts.empty()) return {};
    // With a single component the drive and one separator remain: "C:\a.txt" gives "C:\", and
    // "a.txt" gives an empty text.
    if (parts.size() == 1) return text.substr(0, prefix_len + (rooted ? 1 : 0));
    // Ends with the component before the last, without a separator: "C:\dir\a.txt" gives "C:\dir".
    return text.substr(0, parts[parts.size() - 2].end);
  }
};

// The extension is after the last "." of the file name, unless that dot is
// its first character.
std::size_t extension_dot(std::string_view name) {
  // "a.tar.gz" has its dot at 5, so the extension is "gz"; ".profile" has none.
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// No value means that the name is not a property, which lets the caller tell this from an empty
// result.
std::optional<Value> text_property(std::string_view prop, const std::string& t) {
  if (prop == "len") return Value(static_cast<std::uint64_t>(char_count(t)));
  if (prop == "upper") return Value(to_upper(t));
  if (prop == "lower") return Value(to_lower(t));
  if (prop == "trim") return Value(std::string(trim_white_space(t)));
  if (prop == "name") return Value(std::string(PathParts(t).last()));
  if (prop == "dir") return Value(std::string(PathParts(t).parent()));
  if (prop == "stem" || prop == "ext") {
    std::string_view name = PathParts(t).last();
    std::size_t dot = extension_dot(name);
    // Without an extension `dot` is npos, and substr then takes the whole name.
    if (prop == "stem") return Value(std::string(name.substr(0, dot)));
    // npos is tested first because npos + 1 wraps to 0, which would return the whole name as the
    // extension.
    return Value(dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1)));
  }
  return std::nullopt;
}

// A decimal index: digits only, optionally after one "+", within 64 bits.
std::optional<std::uint64_t> parse_index(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  std::uint64_t n;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  // Refuses overflow and anything after the digits, so a segment like "1a" is treated as a name
  // and not an index.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return n;
}

// Lines count from 0, and past the last one the result is null. A text ending in a line feed has
// an empty last line: "a\n" gives "a", "" and then null.
Value line_of(std::string_view t, std::uint64_t index) {
  std::size_t begin = 0;
  for (std::uint64_t k = 0;; ++k) {
    std::size_t lf = t.find('\n', begin);
    if (k == index) {
      if (lf == std::string_view::npos) return Value(std::string(t.substr(begin)));
      // Drops the CR of a CR LF pair. The comparison with `begin` keeps the look back inside this
      // line.
      std::size_t end = lf > begin && t[lf - 1] == '\r' ? lf - 1 : lf;
      return Value(std::string(t.substr(begin, end - begin)));
    }
    if (lf == std::string_view::npos) return Value();
    begin = lf + 1;
  }
}

// The display text of a value, without a copy when the value is a text.
class DisplayText {
 public:
  explicit DisplayText(const Value& v) {
    if (v.is_string()) {
      view_ = v.get_ref<const std::string&>();
    } else {
      own_ = value_to_text(v);
      view_ = own_;
    }
  }
  std::string_view view() const { return view_; }
  std::string str() const { return std::string(view_); }

 private:
  std::string own_;
  std::string_view view_;
};

// A part of the current value (an element, a member) is borrowed from the
// store whenever the whole was; a held value is a computed text or number,
// so in practice only stored values have parts.
ValueRef part_of(const ValueRef& whole, const Value& part) {
  // A held value goes away with `whole`, so its part is copied.
  return whole.borrowed() ? ValueRef(part) : ValueRef(Value(part));
}

// The order of the checks decides what a segment means. A number is always an index, even on an
// object. A member of an object comes before a property, so a member named "len" hides the length.
Result<ValueRef> apply_segment(ValueRef v, std::string_view seg) {
  // Refers into `v` or the store, so `v` must stay in place until the result is built.
  const Value& cur = v.get();
  if (auto index = parse_index(seg)) {
    if (cur.is_array()) {
      // An index past the end is no error; it gives null, which displays as nothing.
      if (*index >= cur.size()) return ValueRef(Value());
      return part_of(v, cur[static_cast<std::size_t>(*index)]);
    }
    // Anything but an array is indexed by the lines of its display text.
    return ValueRef(line_of(DisplayText(cur).view(), *index));
  }
  if (cur.is_object()) {
    auto it = cur.find(seg);
    if (it != cur.end()) return part_of(v, *it);
  }
  // Arrays count their elements here; further down, "len" would count the characters of the joined
  // text.
  if (seg == "len" && cur.is_array()) return ValueRef(Value(static_cast<std::uint64_t>(cur.size())));
  if (auto p = text_property(seg, DisplayText(cur).str())) return ValueRef(std::move(*p));
  return fail("unknown property \"." + std::string(seg) + "\"");
}

}  // namespace

// Appends, so nested arrays and interpolate can build one string. Null adds nothing.
void append_value_text(std::string& out, const Value& value) {
  switch (value.type()) {
    case Value::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::number_unsigned: {
      // The longest 64-bit number takes 20 characters, sign included.
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, value.get<std::uint64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case Value::value_t::number_integer: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, value.get<std::int64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case Value::value_t::number_float:
      out += float_to_text(value.get<double>());
      return;
    case Value::value_t::string:
      out += value.get_ref<const std::string&>();
      return;
    // One element per line, at every depth: [[1,2],3] gives three lines.
    case Value::value_t::array:
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i) out += '\n';
        append_value_text(out, value[i]);
      }
      return;
    case Value::value_t::object:
      // Compact JSON. The replace handler matters because the default one throws on invalid UTF-8.
      out += value.dump(-1, ' ', false, Value::error_handler_t::replace);
      return;
    default:
      return;
  }
}

std::string value_to_text(const Value& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  std::string out;
  append_value_text(out, value);
  return out;
}

// A stored variable named "env" comes before the environment. As the dot separates segments, a
// variable with a dot in its name cannot be reached.
Result<ValueRef> lookup_reference(std::string_view reference, const VarStore& vars) {
  // The name and the segments, each trimmed, taken one at a time.
  std::size_t next = 0;
  bool more = true;
  // Moves `next` past the segment and clears `more` after the last one. "a . len" gives "a", then
  // "len"; "a." still gives one more, empty segment.
  auto take_segment = [&] {
    std::size_t dot = reference.find('.', next);
    std::string_view seg = reference.substr(next, dot == std::string_view::npos ? dot : dot - next);
    more = dot != std::string_view::npos;
    next = more ? dot + 1 : reference.size();
    return trim_white_space(seg);
  };
  std::string_view name = take_segment();
  std::optional<ValueRef> v;
  if (auto it = vars.find(name); it != vars.end()) {
    // Borrowed from `vars`, not copied.
    v.emplace(it->second);
  } else if (name == "env") {
    // The segment after "env" names the variable; the ones after that apply to its text.
    std::string_view env_name = more ? take_segment() : std::string_view();
    auto value = get_env_var(env_name);
    if (!value) return fail("environment variable \"" + std::string(env_name) + "\" is not set");
    v.emplace(Value(std::move(*value)));
  } else {
    return fail("variable \"" + std::string(name) + "\" has no value");
  }
  while (more) {
    // `*v` is moved from here, and the emplace below gives it the new result before the next
    // round.
    auto r = apply_segment(std::move(*v), take_segment());
    if (!r) return r.take_error();
    v.emplace(std::move(r).value());
  }
  return std::move(*v);
}

// Gives the caller a Value of its own, which no longer depends on `vars`.
Result<Value> resolve_reference(std::string_view reference, const VarStore& vars) {
  auto r = lookup_reference(reference, vars);
  if (!r) return r.take_error();
  return std::move(r).value().take();
}

// Inserted text goes to `out` and is not scanned again, so a variable holding "{{b}}" shows up as
// just that.
Result<std::string> interpolate(std::string_view text, const VarStore& vars) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, open - pos));
    // The first "}}" closes the reference, since braces do not nest.
    std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      return fail("unclosed \"{{\" in \"" + std::string(text) + "\"");
    }
    auto v = lookup_reference(trim_white_space(text.substr(open + 2, close - open - 2)), vars);
    if (!v) return v.take_error();
    append_value_text(out, v->get());
    pos = close + 2;
  }
}

// Works on a copy and stops at the first error. A string stays a string: "{{n}}" with n = 5
// becomes the text "5", not a number.
Result<Value> resolve_params(const Value& value, const VarStore& vars) {
  if (value.is_string()) {
    auto text = interpolate(value.get_ref<const std::string&>(), vars);
    if (!text) return text.take_error();
    return Value(std::move(text).value());
  }
  if (value.is_array()) {
    Value out = Value::array();
    for (const Value& element : value) {
      auto r = resolve_params(element, vars);
      if (!r) return r;
      out.push_back(std::move(r).value());
    }
    return out;
  }
  if (value.is_object()) {
    Value out = Value::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      auto r = resolve_params(it.value(), vars);
      if (!r) return r;
      // Only the values are expanded; the keys are kept as written.
      out[it.key()] = std::move(r).value();
    }
    return out;
  }
  // Numbers, booleans and null hold no references and are returned unchanged.
  return value;
}

}  // namespace kolvane
