/*
 * Fills variable references into script parameters. resolve_params walks a parameter tree and
 * hands each string to interpolate, which finds the {{...}} parts; resolve_reference looks up the
 * first name and applies the remaining dotted segments in turn, each to the result of the one
 * before. value_to_text makes the final text and also lets segments treat other values as text.
 * The first error ends the work and is returned without partial output.
 */
#include "core/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/os/env.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

std::string float_to_text(double x) {
  // The bound keeps the cast within the range of long long. NaN fails the comparison and infinity
  // the bound, so both go on to to_chars.
  if (std::fabs(x) < 1e15 && x == std::trunc(x)) {
    return std::to_string(static_cast<long long>(x));  // also turns -0 into 0
  }
  // The shortest digits that read back, then written out without an
  // exponent. (The fixed form of to_chars is shortest in characters, which
  // for 1e23 is the exact binary value, 99999999999999991611392.)
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out = "-";
    sci.remove_prefix(1);
  }
  // Neither "inf" nor "nan" contains an "e", so a missing exponent marks them; `buf` still has the
  // sign that was removed from `sci`.
  std::size_t e = sci.find('e');
  if (e == std::string_view::npos) return std::string(buf, r.ptr);  // inf, nan
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars accepts "-" but not "+", so a plus sign is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  // The decimal point goes after this many digits of `digits`.
  long point = 1L + exp;
  // Three places for the point: 1.5e-07 has digits "15" and point -6, giving "0.00000015"; 1e+23
  // has "1" and 24, giving a 1 with 23 zeros; 1.25e+01 has "125" and 2, giving "12.5".
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// A path read with the Windows rules: a drive prefix, a root separator and
// components, "\" and "/" both separating. Positions index into the text.
struct PathParts {
  // Only a view, as are the results of last() and parent(): they outlive the PathParts but not the
  // text it was made from.
  std::string_view text;
  std::size_t prefix_len = 0;  // a drive such as "C:"
  bool rooted = false;         // a separator follows the prefix
  struct Part {
    std::size_t begin, end;
  };
  std::vector<Part> parts;

  explicit PathParts(std::string_view t) : text(t) {
    auto sep = [&](std::size_t i) { return t[i] == '\\' || t[i] == '/'; };
    if (t.size() >= 2 && t[1] == ':' &&
        ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'))) {
      prefix_len = 2;
    }
    std::size_t i = prefix_len;
    rooted = i < t.size() && sep(i);
    while (i < t.size() && sep(i)) ++i;
    // Runs of separators count as one, and trailing ones add no component. "C:\a\.\b.txt" gives
    // the components "a" and "b.txt".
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

  std::string_view last() const {
    if (parts.empty()) return {};
    std::string_view name = text.substr(parts.back().begin, parts.back().end - parts.back().begin);
    // "." and ".." name folders by position, so they give no file name.
    return name == "." || name == ".." ? std::string_view() : name;
  }

  std::string_view parent() const {
    if (parts.empty()) return {};
    // A single component leaves just the drive and root: "C:\a.txt" gives "C:\", and "a.txt" gives
    // an empty text. With more, the text is cut where the last but one ends, so "C:\a\b.txt" gives
    // "C:\a".
    if (parts.size() == 1) return text.substr(0, prefix_len + (rooted ? 1 : 0));
    return text.substr(0, parts[parts.size() - 2].end);
  }
};

// The extension is after the last "." of the file name, unless that dot is
// its first character.
std::size_t extension_dot(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// Returns nullopt for an unknown name and leaves the error message to apply_segment.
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
    // Without a dot, `dot` is npos and substr gives the whole name. "a.tar.gz" has the stem
    // "a.tar" and the extension "gz".
    if (prop == "stem") return Value(std::string(name.substr(0, dot)));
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
  // Trailing characters or overflow mean this is no index; apply_segment then tries the segment as
  // a key or property.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return n;
}

Value line_of(const std::string& t, std::uint64_t index) {
  std::size_t begin = 0;
  for (std::uint64_t k = 0;; ++k) {
    std::size_t lf = t.find('\n', begin);
    if (k == index) {
      if (lf == std::string::npos) return Value(t.substr(begin));
      // Drops the CR of a CRLF. The check against `begin` keeps an empty line from looking at the
      // byte before it.
      std::size_t end = lf > begin && t[lf - 1] == '\r' ? lf - 1 : lf;
      return Value(t.substr(begin, end - begin));
    }
    if (lf == std::string::npos) return Value();
    begin = lf + 1;
  }
}

Result<Value> apply_segment(Value v, std::string_view seg) {
  // The index is tried first, so digits never look up an object's key: on anything but an array
  // they pick a line of its text.
  if (auto index = parse_index(seg)) {
    if (v.is_array()) return *index < v.size() ? v[*index] : Value();
    return line_of(value_to_text(v), *index);
  }
  // An object's own key goes before a built-in property of the same name; without such a key,
  // "len" counts the characters of its JSON text.
  if (v.is_object()) {
    auto it = v.find(std::string(seg));
    if (it != v.end()) return Value(*it);
  }
  if (seg == "len" && v.is_array()) return Value(static_cast<std::uint64_t>(v.size()));
  if (auto p = text_property(seg, value_to_text(v))) return std::move(*p);
  return fail("unknown property \"." + std::string(seg) + "\"");
}

}  // namespace

std::string value_to_text(const Value& value) {
  switch (value.type()) {
    case Value::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Value::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Value::value_t::number_float:
      return float_to_text(value.get<double>());
    case Value::value_t::string:
      return value.get_ref<const std::string&>();
    case Value::value_t::array: {
      std::string out;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i) out += '\n';
        // Nested arrays flatten into lines: [[1,2],3] gives "1", "2" and "3".
        out += value_to_text(value[i]);
      }
      return out;
    }
    case Value::value_t::object:
      // The replace handler puts U+FFFD for invalid UTF-8, where the default one would throw.
      return value.dump(-1, ' ', false, Value::error_handler_t::replace);
    default:
      // Null becomes an empty text.
      return {};
  }
}

Result<Value> resolve_reference(std::string_view reference, const VarStore& vars) {
  std::vector<std::string_view> segs;
  for (std::size_t b = 0;;) {
    std::size_t dot = reference.find('.', b);
    // Blanks around each dot are dropped. On the last piece `dot` is npos and substr stops at the
    // end of the text. At least one segment is always added, so segs[0] exists.
    segs.push_back(trim_white_space(reference.substr(b, dot - b)));
    if (dot == std::string_view::npos) break;
    b = dot + 1;
  }
  std::size_t next = 1;
  Value v;
  auto it = vars.find(std::string(segs[0]));
  // Variables come first, so one named "env" hides the environment.
  if (it != vars.end()) {
    v = it->second;
  } else if (segs[0] == "env") {
    std::string_view name = segs.size() > 1 ? segs[1] : std::string_view();
    auto value = get_env_var(name);
    if (!value) return fail("environment variable \"" + std::string(name) + "\" is not set");
    v = std::move(*value);
    // The variable's name was the second segment; the rest apply to its value, as in env.PATH.len.
    next = 2;
  } else {
    return fail("variable \"" + std::string(segs[0]) + "\" has no value");
  }
  for (; next < segs.size(); ++next) {
    auto r = apply_segment(std::move(v), segs[next]);
    if (!r) return r;
    v = std::move(r).value();
  }
  return v;
}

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
    std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      // An opening without its end fails, while a stray "}}" is copied as ordinary text.
      return fail("unclosed \"{{\" in \"" + std::string(text) + "\"");
    }
    auto v = resolve_reference(trim_white_space(text.substr(open + 2, close - open - 2)), vars);
    if (!v) return v.take_error();
    out += value_to_text(*v);
    // Goes on after the reference in the source text, so a "{{" inside an inserted value is not
    // expanded again.
    pos = close + 2;
  }
}

Result<Value> resolve_params(const Value& value, const VarStore& vars) {
  if (value.is_string()) {
    auto text = interpolate(value.get_ref<const std::string&>(), vars);
    if (!text) return text.take_error();
    // The result stays a string even when the text is one reference: "{{n}}" with n at 5 gives
    // "5", not the number.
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
      // Only the values are resolved; keys are copied as written.
      out[it.key()] = std::move(r).value();
    }
    return out;
  }
  return value;
}

}  // namespace kolvane
