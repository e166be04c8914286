/*
 * Reads records and free-form JSON from two sources behind the RecordReader interface: TextReader
 * parses bytes at the index i_, ValueReader looks at the in-memory value cur_ points to. The
 * shared number conversions ask the source for a Number and check kind and range themselves, so
 * both sources word those errors alike. read_struct matches members to a field table and calls
 * back with the field's index; the callback must then read the value at the current place. The
 * first error is the one kept, and TextReader adds line and column when the message is asked for.
 */
#include "core/script/script_read.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/ascii.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";

// For a value of the wrong kind. invalid_value is for the right kind with an unusable content: for
// a u32, 1.5 is an invalid type and -1 an invalid value.
std::string invalid_type(std::string_view found, std::string_view expecting) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expecting);
}

std::string invalid_value(std::string_view found, std::string_view expecting) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expecting);
}

// A real number the way messages show it: every digit written out, always
// with a decimal point.
std::string real_text(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  char buf[64];
  // Scientific form gives the shortest digits and an exponent in one fixed shape, from which the
  // plain notation is built below.
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  std::string_view es = sci.substr(e + 1);
  // from_chars does not accept a leading plus sign, which to_chars writes for exponents of zero
  // and above.
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  // Three cases follow. 0.05 has digits "5" and point -1, giving "0." plus one zero plus "5". 1500
  // has digits "15" and point 4, giving "1500.0". 12.5 has digits "125" and point 2, giving
  // "12.5".
  long point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// A text in double quotes with quotes, backslashes and control characters
// escaped, as messages show found strings.
std::string quoted_text(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string unknown_variant(std::string_view name, std::initializer_list<std::string_view> names) {
  std::string out = "unknown variant `";
  out += name;
  out += "`, expected ";
  if (names.size() == 0) return out + "there are no variants";
  // Two names read "`stop` or `continue`", while three or more become "one of `a`, `b`, `c`".
  if (names.size() > 2) out += "one of ";
  std::size_t k = 0;
  for (auto n : names) {
    if (k > 0) out += names.size() == 2 ? " or " : ", ";
    out += '`';
    out += n;
    out += '`';
    ++k;
  }
  return out;
}

std::string invalid_length(std::size_t given, std::string_view expecting, std::size_t fields) {
  return "invalid length " + std::to_string(given) + ", expected " + std::string(expecting) +
         " with " + std::to_string(fields) + " elements";
}

// Gives the place of the name in the list, which callers map to their own enum. On a miss `out` is
// left as it was.
bool find_variant(std::string_view name, std::initializer_list<std::string_view> names,
                  std::size_t& out) {
  std::size_t k = 0;
  for (auto n : names) {
    if (n == name) {
      out = k;
      return true;
    }
    ++k;
  }
  return false;
}

int find_field(std::span<const RecordField> fields, std::string_view name) {
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (fields[k].name == name) return static_cast<int>(k);
  return -1;
}

// The first required field at or after `from`, or none.
const RecordField* required_from(std::span<const RecordField> fields, std::size_t from) {
  for (std::size_t k = from; k < fields.size(); ++k)
    if (fields[k].required) return &fields[k];
  return nullptr;
}

// Whether a JSON number text too large or too small for a double is too
// large (rather than too close to zero).
bool overflows(std::string_view text) {
  std::size_t k = text.front() == '-' ? 1 : 0;
  long long lead = 0;  // decimal exponent of the first non-zero digit, before the exponent
  bool seen = false;
  long long int_digits = 0;
  for (; k < text.size() && is_ascii_digit(text[k]); ++k) {
    if (!seen && text[k] != '0') seen = true;
    if (seen) ++int_digits;
  }
  if (seen) {
    // The first digit of a number with n digits before the point stands for 10 to the power n - 1,
    // so "123" starts at 2.
    lead = int_digits - 1;
  } else if (k < text.size() && text[k] == '.') {
    long long zeros = 0;
    for (++k; k < text.size() && text[k] == '0'; ++zeros, ++k) {
    }
    // Each zero after the point moves the first non-zero digit one place further down: "0.001" has
    // two such zeros and gives -3.
    lead = -(zeros + 1);
  }
  while (k < text.size() && text[k] != 'e' && text[k] != 'E') ++k;
  long long exp = 0;
  if (k < text.size()) {
    ++k;
    bool neg = false;
    if (text[k] == '+' || text[k] == '-') neg = text[k++] == '-';
    // The cap keeps an exponent of many digits from overflowing the counter; anything near it is
    // far beyond a double's range anyway.
    for (; k < text.size(); ++k) exp = std::min<long long>(exp * 10 + (text[k] - '0'), 1LL << 40);
    if (neg) exp = -exp;
  }
  return lead + exp > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared conversions

std::string RecordReader::describe(const Number& n) {
  switch (n.kind) {
    case Number::unsigned_: return "integer `" + std::to_string(n.u) + "`";
    case Number::signed_: return "integer `" + std::to_string(n.i) + "`";
    case Number::real: break;
  }
  return "floating point `" + real_text(n.f) + "`";
}

bool RecordReader::read_string(std::string& out) { return read_text(out, "a string"); }

bool RecordReader::read_bool(bool& out) { return read_boolean(out, "a boolean"); }

bool RecordReader::read_u64(std::uint64_t& out) {
  Number n;
  if (!read_number(n, "u64")) return false;
  // A number written with a point or an exponent is refused even when it is whole, so 3.0 is no
  // u64. The text -0 counts as real too and fails here.
  if (n.kind == Number::real) return fail(invalid_type(describe(n), "u64"));
  // Both sources use signed_ for negative numbers alone and give zero and above as unsigned_, so
  // this kind can be refused without looking at the number.
  if (n.kind == Number::signed_) return fail(invalid_value(describe(n), "u64"));
  out = n.u;
  return true;
}

bool RecordReader::read_u32(std::uint32_t& out) {
  Number n;
  if (!read_number(n, "u32")) return false;
  if (n.kind == Number::real) return fail(invalid_type(describe(n), "u32"));
  if (n.kind == Number::signed_ || n.u > std::numeric_limits<std::uint32_t>::max())
    return fail(invalid_value(describe(n), "u32"));
  out = static_cast<std::uint32_t>(n.u);
  return true;
}

bool RecordReader::read_i32(std::int32_t& out) {
  Number n;
  if (!read_number(n, "i32")) return false;
  if (n.kind == Number::real) return fail(invalid_type(describe(n), "i32"));
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // Non-negative numbers arrive as unsigned_, so the upper bound is compared in unsigned
  // arithmetic before the cast; the other branch receives the negative ones.
  if (n.kind == Number::unsigned_) {
    if (n.u > static_cast<std::uint64_t>(hi)) return fail(invalid_value(describe(n), "i32"));
    out = static_cast<std::int32_t>(n.u);
  } else {
    if (n.i < lo || n.i > hi) return fail(invalid_value(describe(n), "i32"));
    out = static_cast<std::int32_t>(n.i);
  }
  return true;
}

// Takes integers as well, so a timeout may be written as 10 or 10.0. Integers beyond 2^53 may be
// rounded by the conversion.
bool RecordReader::read_f64(double& out) {
  Number n;
  if (!read_number(n, "f64")) return false;
  switch (n.kind) {
    case Number::unsigned_: out = static_cast<double>(n.u); break;
    case Number::signed_: out = static_cast<double>(n.i); break;
    case Number::real: out = n.f; break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Text

int TextReader::peek() const {
  // Going through unsigned char keeps bytes from 0x80 up positive, so none of them can be mistaken
  // for the -1 that marks the end.
  return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1;
}

int TextReader::next() {
  return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : -1;
}

// Returns the byte it stopped at without consuming it, so a caller that accepts the byte must
// advance i_ itself.
int TextReader::skip_ws() {
  while (i_ < s_.size()) {
    char c = s_[i_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++i_;
  }
  return peek();
}

// Later errors are dropped, which lets the closing checks run after a failure without replacing
// its message. The constant false result lets callers fail and return in one statement.
bool TextReader::error_at(std::size_t index, std::string message) {
  if (!failed_) {
    failed_ = true;
    positioned_ = true;
    err_index_ = index;
    err_ = std::move(message);
  }
  return false;
}

bool TextReader::error(std::string message) { return error_at(i_, std::move(message)); }

// For a byte that was looked at but not consumed. A position is the count of bytes up to and
// including the faulty one, hence the extra 1, capped at the end of the text.
bool TextReader::peek_error(std::string message) {
  return error_at(std::min(i_ + 1, s_.size()), std::move(message));
}

// Errors of a whole record (missing, repeated, too few) are placed where
// reading the record stopped.
bool TextReader::fail(std::string message) { return error(std::move(message)); }

// Places an error that was recorded without a position. It runs after the closing bracket has been
// looked for, and the innermost array or record does it first, so the outer ones leave the
// position alone.
void TextReader::fix_position() {
  if (failed_ && !positioned_) {
    positioned_ = true;
    err_index_ = i_;
  }
}

// Lines count from 1 and the column is the number of bytes since the last line break, so a
// two-byte character moves it by two. The text is walked here, once per message, instead of
// tracking lines during parsing.
std::string TextReader::message() const {
  std::size_t index = positioned_ ? err_index_ : i_;
  std::size_t line = 1, column = 0;
  for (std::size_t k = 0; k < index && k < s_.size(); ++k) {
    if (s_[k] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return err_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The limit counts the levels the reader descends into: an empty array or
// object holds nothing to descend into, so it is no level of its own. The
// writer gives every step a "params" object, empty or not; a step that the
// reader took without one must still read back once written.
bool TextReader::enter() {
  // closes_at_once looks at the bracket under i_, so callers must call this before stepping over
  // it. If one level is left, "[1]" brings the count to 0 and is refused, while "[ ]" is let
  // through.
  if (--depth_left_ <= 0 && !closes_at_once()) return peek_error(std::string(kNestingError));
  return true;
}

bool TextReader::closes_at_once() const {
  if (i_ >= s_.size()) return false;
  char close = s_[i_] == '[' ? ']' : '}';
  for (std::size_t k = i_ + 1; k < s_.size(); ++k) {
    char c = s_[k];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c == close;
  }
  return false;
}

bool TextReader::finish() {
  if (skip_ws() >= 0) return peek_error("trailing characters");
  return true;
}

// The caller has already consumed the first letter and passes the rest of the word, such as "ull"
// for null.
bool TextReader::parse_ident(std::string_view rest) {
  for (char want : rest) {
    int c = next();
    if (c < 0) return error(std::string(kEofValue));
    if (c != static_cast<unsigned char>(want)) return error("expected ident");
  }
  return true;
}

bool TextReader::parse_hex4(unsigned& out) {
  // With fewer than four bytes left the text ends inside the escape, so the index moves to the end
  // and the error is placed there.
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    return error(std::string(kEofString));
  }
  out = 0;
  for (int k = 0; k < 4; ++k) {
    int c = next();
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return error("invalid escape");
    out = out * 16 + d;
  }
  return true;
}

bool TextReader::parse_unicode_escape(std::string* out) {
  unsigned n;
  if (!parse_hex4(n)) return false;
  // A trailing half with no leading half before it stands for no character and cannot be written
  // as UTF-8.
  if (n >= 0xDC00 && n <= 0xDFFF) return error("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    if (out) append_utf8(*out, n);
    return true;
  }
  // A leading surrogate: its trailing half must follow as another escape.
  for (char want : std::string_view("\\u")) {
    int c = next();
    if (c < 0) return error(std::string(kEofString));
    if (c != want) return error("unexpected end of hex escape");
  }
  unsigned n2;
  if (!parse_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
  if (out) append_utf8(*out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// After the opening quote.
bool TextReader::parse_string(std::string* out) {
  for (;;) {
    if (i_ >= s_.size()) return error(std::string(kEofString));
    auto c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c == '\\') {
      ++i_;
      int e = next();
      char plain;
      switch (e) {
        case -1: return error(std::string(kEofString));
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u':
          if (!parse_unicode_escape(out)) return false;
          // The character has been appended already and `plain` holds no value, so the shared
          // append below must be skipped.
          continue;
        default: return error("invalid escape");
      }
      if (out) *out += plain;
      continue;
    }
    if (c < 0x20) {
      // Stepping over the byte first makes the reported column that of the control character
      // itself.
      ++i_;
      return error("control character (\\u0000-\\u001F) found while parsing a string");
    }
    std::size_t len = 1;
    if (c >= 0x80) {
      // Whole characters are checked and copied at once. Text that is not valid UTF-8 is refused
      // here, so it cannot reach a script's strings.
      Utf8Char ch = decode_utf8(s_, i_);
      len = ch.size;
      if (!ch.valid) {
        ++i_;
        return error("invalid unicode code point");
      }
    }
    if (out) out->append(s_.substr(i_, len));
    i_ += len;
  }
}

// At the first digit (after any minus sign). With no `out` the number is
// only checked for its form.
bool TextReader::parse_number(bool negative, Number* out) {
  // The minus sign was consumed by the caller, so the start steps back to include it in the text
  // handed to from_chars.
  std::size_t start = negative ? i_ - 1 : i_;
  int c = next();
  if (c < 0) return error(std::string(kEofValue));
  if (!is_ascii_digit(c)) return error("invalid number");
  if (c == '0') {
    // A zero may not be followed by another digit, so "01" is an error while "0" and "0.5" are
    // fine.
    if (is_ascii_digit(peek())) return peek_error("invalid number");
  } else {
    while (is_ascii_digit(peek())) ++i_;
  }
  bool real = false;
  if (peek() == '.') {
    ++i_;
    if (!is_ascii_digit(peek())) return peek_error(peek() < 0 ? std::string(kEofValue) : "invalid number");
    while (is_ascii_digit(peek())) ++i_;
    real = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++i_;
    if (peek() == '+' || peek() == '-') ++i_;
    c = next();
    if (c < 0) return error(std::string(kEofValue));
    if (!is_ascii_digit(c)) return error("invalid number");
    while (is_ascii_digit(peek())) ++i_;
    real = true;
  }
  // Range is not looked at without `out`, so 1e999 passes in a member that is being skipped.
  if (!out) return true;
  std::string_view text = s_.substr(start, i_ - start);
  if (!real) {
    std::string_view digits = negative ? text.substr(1) : text;
    std::uint64_t v = 0;
    // The text holds nothing but digits at this point, so the conversion can fail only because the
    // number exceeds 64 bits.
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec == std::errc()) {
      if (!negative) {
        *out = Number{Number::unsigned_, v, 0, 0};
        return true;
      }
      // -0 is the real number -0.0, as the integer zero has no sign.
      if (v == 0) {
        *out = Number{Number::real, 0, 0, -0.0};
        return true;
      }
      // The magnitude may reach 2^63, one more than the largest positive value, so that
      // -9223372036854775808 stays an integer. Subtracting from 0 in unsigned arithmetic gives the
      // right bit pattern for the cast without signed overflow.
      if (v <= (std::uint64_t{1} << 63)) {
        *out = Number{Number::signed_, 0, static_cast<std::int64_t>(0 - v), 0};
        return true;
      }
    }
    // Too large for a 64-bit integer: read as a real number.
  }
  // Reached by real numbers and by integers that did not fit: 18446744073709551616 is one past the
  // unsigned range and becomes a double.
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Infinity is no JSON value, and nothing written as one could be read
    // back, so a number too large is refused; one too small is zero.
    if (overflows(text)) return error("number out of range");
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || !std::isfinite(d)) {
    return error("number out of range");
  }
  *out = Number{Number::real, 0, 0, d};
  return true;
}

bool TextReader::parse_colon() {
  int c = skip_ws();
  if (c == ':') {
    ++i_;
    return true;
  }
  if (c < 0) return peek_error(std::string(kEofObject));
  return peek_error("expected `:`");
}

// Moves to the next element and consumes the comma before it. The closing bracket is seen but left
// for end_seq, so callers must call that once `has` is false.
bool TextReader::has_next_element(bool& first, bool& has) {
  int c = skip_ws();
  if (c < 0) return peek_error(std::string(kEofList));
  has = true;
  if (c == ']') {
    has = false;
    return true;
  }
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return peek_error("expected `,` or `]`");
  ++i_;
  c = skip_ws();
  if (c == ']') return peek_error("trailing comma");
  if (c < 0) return peek_error(std::string(kEofValue));
  return true;
}

// Works like has_next_element but stops on the opening quote of the key, which the caller steps
// over before parse_string. The closing brace is left for end_map.
bool TextReader::has_next_key(bool& first, bool& has) {
  int c = skip_ws();
  if (c < 0) return peek_error(std::string(kEofObject));
  has = true;
  if (c == '}') {
    has = false;
    return true;
  }
  if (first) {
    first = false;
    if (c == '"') return true;
    return peek_error("key must be a string");
  }
  if (c != ',') return peek_error("expected `,` or `}`");
  ++i_;
  c = skip_ws();
  if (c == '"') return true;
  if (c == '}') return peek_error("trailing comma");
  if (c < 0) return peek_error(std::string(kEofValue));
  return peek_error("key must be a string");
}

bool TextReader::end_seq() {
  int c = skip_ws();
  if (c == ']') {
    ++i_;
    return true;
  }
  // A comma is met here when the caller stopped before the array did, for instance when a record
  // in array form has more elements than fields.
  if (c == ',') {
    ++i_;
    if (skip_ws() == ']') return peek_error("trailing comma");
    return peek_error("trailing characters");
  }
  if (c < 0) return peek_error(std::string(kEofList));
  return peek_error("trailing characters");
}

bool TextReader::end_map() {
  int c = skip_ws();
  if (c == '}') {
    ++i_;
    return true;
  }
  if (c == ',') return peek_error("trailing comma");
  if (c < 0) return peek_error(std::string(kEofObject));
  return peek_error("trailing characters");
}

// Scalars are parsed so that the message can show them, and a malformed one reports its own parse
// error instead. Arrays and objects are merely named, so the error is placed before their bracket.
bool TextReader::invalid_type_here(std::string_view expecting) {
  std::string found;
  int c = peek();
  if (c == 'n' || c == 't' || c == 'f') {
    ++i_;
    std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
    if (!parse_ident(rest)) return false;
    found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
  } else if (c == '-' || is_ascii_digit(c)) {
    // Just the index moves; `c` still holds the minus sign, which the call below relies on.
    if (c == '-') ++i_;
    Number n;
    if (!parse_number(c == '-', &n)) return false;
    found = describe(n);
  } else if (c == '"') {
    ++i_;
    std::string s;
    if (!parse_string(&s)) return false;
    found = "string " + quoted_text(s);
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else {
    return peek_error("expected value");
  }
  return error(invalid_type(found, expecting));
}

bool TextReader::read_text(std::string& out, std::string_view expecting) {
  int c = skip_ws();
  if (c < 0) return peek_error(std::string(kEofValue));
  if (c != '"') return invalid_type_here(expecting);
  ++i_;
  // parse_string appends, so a default such as the preset hotkey has to be cleared or it would be
  // kept in front of the new text.
  out.clear();
  return parse_string(&out);
}

bool TextReader::read_boolean(bool& out, std::string_view expecting) {
  int c = skip_ws();
  if (c < 0) return peek_error(std::string(kEofValue));
  if (c == 't' || c == 'f') {
    ++i_;
    if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
    out = c == 't';
    return true;
  }
  return invalid_type_here(expecting);
}

bool TextReader::read_number(Number& out, std::string_view expecting) {
  int c = skip_ws();
  if (c < 0) return peek_error(std::string(kEofValue));
  if (c == '-') {
    ++i_;
    return parse_number(true, &out);
  }
  if (is_ascii_digit(c)) return parse_number(false, &out);
  return invalid_type_here(expecting);
}

bool TextReader::parse_value(Value& out) {
  int c = skip_ws();
  if (c < 0) return peek_error(std::string(kEofValue));
  switch (c) {
    case 'n':
      ++i_;
      out = nullptr;
      return parse_ident("ull");
    case 't':
    case 'f':
      ++i_;
      out = c == 't';
      return parse_ident(c == 't' ? "rue" : "alse");
    case '"': {
      ++i_;
      std::string s;
      if (!parse_string(&s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      // Called while i_ is on the bracket and paired with leave() once the elements are done. This
      // bounds the recursion of parse_value.
      if (!enter()) return false;
      ++i_;
      out = Value::array();
      bool ok = true, first = true;
      for (;;) {
        bool has;
        if (!has_next_element(first, has)) {
          ok = false;
          break;
        }
        if (!has) break;
        Value item;
        if (!parse_value(item)) {
          ok = false;
          break;
        }
        out.push_back(std::move(item));
      }
      leave();
      // end_seq consumes the bracket and so has to run before the result is combined; after a
      // failure it cannot change the error already kept.
      bool end = end_seq();
      return ok && end;
    }
    case '{': {
      if (!enter()) return false;
      ++i_;
      bool ok = parse_object_body(out);
      leave();
      bool end = end_map();
      return ok && end;
    }
    default: break;
  }
  if (c == '-' || is_ascii_digit(c)) {
    if (c == '-') ++i_;
    Number n;
    if (!parse_number(c == '-', &n)) return false;
    // The three kinds are kept apart in the Value, so write_pretty can write an integer back
    // without a point and a real number with one.
    switch (n.kind) {
      case Number::unsigned_: out = n.u; break;
      case Number::signed_: out = n.i; break;
      case Number::real: out = n.f; break;
    }
    return true;
  }
  return peek_error("expected value");
}

// After the opening brace. A repeated name keeps its first place and its
// last value.
bool TextReader::parse_object_body(Value& out) {
  out = Value::object();
  bool first = true;
  for (;;) {
    bool has;
    if (!has_next_key(first, has)) return false;
    if (!has) return true;
    // Steps over the quote that has_next_key stopped on.
    ++i_;
    std::string key;
    if (!parse_string(&key) || !parse_colon()) return false;
    Value item;
    if (!parse_value(item)) return false;
    out[key] = std::move(item);
  }
}

// Skips one value of a member no record knows. Nesting is kept on a list
// rather than the call stack: such members are not bound by the depth limit.
bool TextReader::skip_value() {
  // Holds the opening brackets still waiting for their end. For {"a":[1,2]} it grows to two
  // entries, and the value is finished when the last one is popped.
  std::vector<char> open;
  for (;;) {
    // A value.
    int c = skip_ws();
    if (c < 0) return peek_error(std::string(kEofValue));
    bool nested = false;
    if (c == 'n' || c == 't' || c == 'f') {
      ++i_;
      if (!parse_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse")) return false;
    } else if (c == '-' || is_ascii_digit(c)) {
      if (c == '-') ++i_;
      if (!parse_number(c == '-', nullptr)) return false;
    } else if (c == '"') {
      ++i_;
      if (!parse_string(nullptr)) return false;
    } else if (c == '[' || c == '{') {
      ++i_;
      int d = skip_ws();
      // An empty array or object is a complete value, so it is not put on the list and control
      // goes on to what follows a value.
      if (d == (c == '[' ? ']' : '}')) {
        ++i_;
      } else {
        open.push_back(static_cast<char>(c));
        nested = true;
        if (c == '{') {
          if (d < 0) return peek_error(std::string(kEofObject));
          if (d != '"') return peek_error("key must be a string");
          ++i_;
          if (!parse_string(nullptr) || !parse_colon()) return false;
        }
      }
    } else {
      return peek_error("expected value");
    }
    // A container was opened, and for an object its first key and colon are read, so the next turn
    // starts at the first inner value.
    if (nested) continue;
    // What follows a value: closings, then a comma before the next one.
    for (;;) {
      // With nothing left open, the value just read or closed was the one to skip. What comes
      // after it belongs to the caller.
      if (open.empty()) return true;
      char top = open.back();
      int d = skip_ws();
      if (d == (top == '[' ? ']' : '}')) {
        ++i_;
        open.pop_back();
        continue;
      }
      if (d < 0) return peek_error(std::string(top == '[' ? kEofList : kEofObject));
      if (d != ',') return peek_error(top == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      ++i_;
      d = skip_ws();
      if (d == (top == '[' ? ']' : '}')) return peek_error("trailing comma");
      if (top == '{') {
        if (d < 0) return peek_error(std::string(kEofValue));
        if (d != '"') return peek_error("key must be a string");
        ++i_;
        if (!parse_string(nullptr) || !parse_colon()) return false;
      }
      // The comma, and for an object the next key, are consumed; the outer loop reads the value
      // that follows.
      break;
    }
  }
}

bool TextReader::read_any(Value& out) { return parse_value(out); }

// Reads like the object case of parse_value, but any other kind of value is refused with a message
// that names it.
bool TextReader::read_map(Value& out) {
  int c = skip_ws();
  if (c < 0) return peek_error(std::string(kEofValue));
  if (c != '{') return invalid_type_here("a map");
  if (!enter()) return false;
  ++i_;
  bool ok = parse_object_body(out);
  leave();
  bool end = end_map();
  return ok && end;
}

// `element` is called with the index in front of one value and has to consume exactly that value,
// since the separators are handled here.
bool TextReader::read_seq(std::string_view expecting, const std::function<bool()>& element) {
  int c = skip_ws();
  if (c < 0) return peek_error(std::string(kEofValue));
  if (c != '[') return invalid_type_here(expecting);
  if (!enter()) return false;
  ++i_;
  bool ok = true, first = true;
  for (;;) {
    bool has;
    if (!has_next_element(first, has)) {
      ok = false;
      break;
    }
    if (!has) break;
    if (!element()) {
      ok = false;
      break;
    }
  }
  leave();
  // The end is looked for even after an error: the place of a record's own
  // error is where this stops.
  bool end = end_seq();
  fix_position();
  return ok && end;
}

// Counts the elements of the array ahead by its commas at the top level,
// without checking anything (the read that follows does). Every record
// takes at least this many bytes of text, which bounds the guess for text
// that is not what it seems.
std::size_t TextReader::seq_size_hint() {
  constexpr std::size_t kMinRecordBytes = 8;
  std::size_t k = i_;
  while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\n' || s_[k] == '\t' || s_[k] == '\r')) ++k;
  if (k >= s_.size() || s_[k] != '[') return 0;
  const std::size_t start = k++;
  const char* p = s_.data();
  const std::size_t n = s_.size();
  std::size_t depth = 1, commas = 0;
  bool any = false;
  while (k < n && depth > 0) {
    char c = p[k];
    if (c == '"') {
      // To the closing quote: one that follows an even run of backslashes.
      for (++k;; ++k) {
        const void* q = std::memchr(p + k, '"', n - k);
        // An unterminated string makes the guess 0; the real read reports the error.
        if (!q) return 0;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - p);
        // Counts the backslashes directly before the quote, going back no further than where this
        // search began. One backslash escapes the quote, so the search goes on; two are an escaped
        // backslash, and the quote closes the string.
        std::size_t slashes = 0;
        while (at - slashes > k && p[at - slashes - 1] == '\\') ++slashes;
        k = at;
        if (slashes % 2 == 0) break;
      }
      any = true;
    } else if (c == '[' || c == '{') {
      ++depth;
      any = true;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 1) {
      ++commas;
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      any = true;
    }
    ++k;
  }
  // "[1,2]" has one comma and so two elements. `any` tells "[ ]" from "[1]", as neither has a
  // comma.
  std::size_t count = any ? commas + 1 : 0;
  // "[1,2,3]" spans 7 bytes, so 7 / 8 + 1 caps the count of 3 at 1. The result is a size hint and
  // may be lower than the true number of elements.
  return std::min(count, (k - start) / kMinRecordBytes + 1);
}

// Takes a record as an object, matched by name, or as an array, matched by place in the table. In
// both forms optional fields that are absent get no callback and keep the caller's defaults.
bool TextReader::read_struct(std::string_view expecting, std::span<const RecordField> fields,
                             const std::function<bool(std::size_t)>& field) {
  int c = skip_ws();
  if (c < 0) return peek_error(std::string(kEofValue));
  if (c != '[' && c != '{') return invalid_type_here(expecting);
  if (!enter()) return false;
  ++i_;
  bool ok = true;
  if (c == '[') {
    bool first = true;
    for (std::size_t k = 0; ok && k < fields.size(); ++k) {
      bool has;
      if (!has_next_element(first, has)) {
        ok = false;
      } else if (!has) {
        // An array may stop early if what is left is optional: ["x"] is a complete VarDef, while
        // [] fails with length 0 because the name is required.
        if (required_from(fields, k)) {
          failed_ = true;  // placed below, where reading stops
          err_ = invalid_length(k, expecting, fields.size());
          ok = false;
        }
        break;
      } else {
        ok = field(k);
      }
    }
    leave();
    // Extra elements are refused here, since the loop above stops after the last field and leaves
    // them unread.
    bool end = end_seq();
    ok = ok && end;
  } else {
    std::vector<bool> seen(fields.size());
    bool first = true;
    while (ok) {
      bool has;
      if (!has_next_key(first, has)) {
        ok = false;
        break;
      }
      if (!has) break;
      ++i_;
      std::string key;
      if (!parse_string(&key)) {
        ok = false;
        break;
      }
      int k = find_field(fields, key);
      // A repeated known field is an error, while a repeated unknown one is skipped again. The
      // flags are not put through error() so that the position is filled in later by fix_position.
      if (k >= 0 && seen[static_cast<std::size_t>(k)]) {
        failed_ = true;
        err_ = "duplicate field `" + key + "`";
        ok = false;
        break;
      }
      if (!parse_colon()) {
        ok = false;
        break;
      }
      if (k < 0) {
        // Unknown members are checked for their form and dropped.
        ok = skip_value();
      } else {
        seen[static_cast<std::size_t>(k)] = true;
        ok = field(static_cast<std::size_t>(k));
      }
    }
    if (ok) {
      // Runs only after the whole object has been read without error, and names the first missing
      // field in table order, whatever the order in the text.
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].required && !seen[k]) {
          failed_ = true;
          err_ = "missing field `" + std::string(fields[k].name) + "`";
          ok = false;
          break;
        }
      }
    }
    leave();
    // Runs after a failure too: it moves i_ over blanks and a closing brace, and that is where a
    // duplicate or missing field is then placed.
    bool end = end_map();
    ok = ok && end;
  }
  fix_position();
  return ok;
}

bool TextReader::read_option(bool& present, const std::function<bool()>& some) {
  // No other JSON value starts with "n", so this one byte decides. A misspelt null is reported by
  // parse_ident.
  if (skip_ws() == 'n') {
    ++i_;
    present = false;
    return parse_ident("ull");
  }
  present = true;
  return some();
}

// Accepts the plain string "stop" or an object with that single key and null as its value,
// {"stop":null}. `out` receives the place in `names`.
bool TextReader::read_variant(std::initializer_list<std::string_view> names, std::size_t& out) {
  int c = skip_ws();
  std::string name;
  if (c == '"') {
    if (!read_text(name, "variant identifier")) return false;
    if (!find_variant(name, names, out)) return error(unknown_variant(name, names));
    return true;
  }
  if (c < 0) return peek_error(std::string(kEofValue));
  if (c != '{') return invalid_type_here("string or map");
  if (!enter()) return false;
  ++i_;
  if (skip_ws() == '}') {
    ++i_;
    // An object without a key names no variant, so it gets the same message as one with several
    // keys.
    return error(invalid_value("map", "map with a single key"));
  }
  if (!read_text(name, "variant identifier")) return false;
  if (!find_variant(name, names, out)) return error(unknown_variant(name, names));
  if (!parse_colon()) return false;
  // The variant carries no value: only null may stand there.
  c = skip_ws();
  if (c < 0) return peek_error(std::string(kEofValue));
  if (c != 'n') return invalid_type_here("unit");
  ++i_;
  if (!parse_ident("ull")) return false;
  // Ends the level before the closing brace is checked, as the other readers do.
  leave();
  c = skip_ws();
  if (c == '}') {
    ++i_;
    return true;
  }
  if (c == ',') return error(invalid_value("map", "map with a single key"));
  return error(c < 0 ? std::string(kEofObject) : "expected value");
}

// ---------------------------------------------------------------------------
// In-memory values

bool ValueReader::fail(std::string message) {
  if (!failed_) {
    failed_ = true;
    err_ = std::move(message);
  }
  return false;
}

// Points the reader at an inner value while `read` runs and then restores the outer one, on
// failure as well. `v` is not copied and must stay alive and unmoved during the call.
bool ValueReader::at(const Value& v, const std::function<bool()>& read) {
  const Value* saved = cur_;
  cur_ = &v;
  bool ok = read();
  cur_ = saved;
  return ok;
}

bool ValueReader::invalid_type(std::string_view expecting) {
  const Value& v = *cur_;
  std::string found;
  switch (v.type()) {
    case Value::value_t::null: found = "null"; break;
    case Value::value_t::boolean: found = v.get<bool>() ? "boolean `true`" : "boolean `false`"; break;
    case Value::value_t::number_unsigned:
      found = describe(Number{Number::unsigned_, v.get<std::uint64_t>(), 0, 0});
      break;
    case Value::value_t::number_integer: {
      // A non-negative number stored as signed is handed on as unsigned_, which keeps the rule
      // that signed_ stands for negative numbers.
      auto i = v.get<std::int64_t>();
      found = i >= 0 ? describe(Number{Number::unsigned_, static_cast<std::uint64_t>(i), 0, 0})
                     : describe(Number{Number::signed_, 0, i, 0});
      break;
    }
    case Value::value_t::number_float: found = describe(Number{Number::real, 0, 0, v.get<double>()}); break;
    case Value::value_t::string: found = "string " + quoted_text(v.get_ref<const std::string&>()); break;
    case Value::value_t::array: found = "sequence"; break;
    case Value::value_t::object: found = "map"; break;
    default: found = "byte array"; break;
  }
  // The member function hides the free function of the same name, so the free one has to be named
  // with its namespace.
  return fail(kolvane::invalid_type(found, expecting));
}

// Counted as in a file: an empty array or object is no level.
bool ValueReader::enter() {
  // The same count and exception as in TextReader, so a value and its written text are accepted or
  // refused alike. Here emptiness can be asked of the value directly.
  if (--depth_left_ <= 0 && !cur_->empty()) return fail(std::string(kNestingError));
  return true;
}

// Infinity and NaN are no JSON values and cannot be written back; nesting
// is bounded as in a file. Walked with a list of its own, in document
// order, so that the check itself never runs out of stack.
bool ValueReader::check_value(const Value& v) {
  struct Item {
    const Value* value;
    int level;  // arrays and objects around it, itself included
  };
  std::vector<Item> todo{{&v, v.is_structured() ? 1 : 0}};
  while (!todo.empty()) {
    Item item = todo.back();
    todo.pop_back();
    const Value& x = *item.value;
    if (x.is_number_float() && !std::isfinite(x.get<double>()))
      return fail(invalid_value(describe(Number{Number::real, 0, 0, x.get<double>()}), "a finite number"));
    if (!x.is_structured()) continue;
    // `level` starts at 1 for the outermost container, matching what enter() would have left after
    // that many calls. With depth_left_ at 3, [[1]] passes, [[[1]]] is refused and [[[]]] passes.
    if (item.level >= depth_left_ && !x.empty()) return fail(std::string(kNestingError));
    // Pushed from last to first because the list is taken from its end, so the items come out in
    // document order and the first fault in that order is the one reported.
    for (auto it = x.rbegin(); it != x.rend(); ++it)
      todo.push_back({&*it, it->is_structured() ? item.level + 1 : item.level});
  }
  return true;
}

bool ValueReader::read_text(std::string& out, std::string_view expecting) {
  if (!cur_->is_string()) return invalid_type(expecting);
  out = cur_->get<std::string>();
  return true;
}

bool ValueReader::read_boolean(bool& out, std::string_view expecting) {
  if (!cur_->is_boolean()) return invalid_type(expecting);
  out = cur_->get<bool>();
  return true;
}

bool ValueReader::read_number(Number& out, std::string_view expecting) {
  const Value& v = *cur_;
  // The unsigned test comes first because is_number_integer also holds for unsigned numbers, and
  // those above the signed range must not go through int64.
  if (v.is_number_unsigned()) {
    out = Number{Number::unsigned_, v.get<std::uint64_t>(), 0, 0};
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    out = i >= 0 ? Number{Number::unsigned_, static_cast<std::uint64_t>(i), 0, 0}
                 : Number{Number::signed_, 0, i, 0};
  } else if (v.is_number_float()) {
    // Refuses infinity and NaN with the same message that a number inside a free-form value gets.
    if (!check_value(v)) return false;
    out = Number{Number::real, 0, 0, v.get<double>()};
  } else {
    return invalid_type(expecting);
  }
  return true;
}

bool ValueReader::read_any(Value& out) {
  // The check comes before the copy, so `out` is unchanged when the value is refused.
  if (!check_value(*cur_)) return false;
  out = *cur_;
  return true;
}

bool ValueReader::read_map(Value& out) {
  if (!cur_->is_object()) return invalid_type("a map");
  return read_any(out);
}

bool ValueReader::read_seq(std::string_view expecting, const std::function<bool()>& element) {
  if (!cur_->is_array()) return invalid_type(expecting);
  if (!enter()) return false;
  for (const auto& item : *cur_)
    if (!at(item, element)) return false;
  leave();
  return true;
}

bool ValueReader::read_struct(std::string_view expecting, std::span<const RecordField> fields,
                              const std::function<bool(std::size_t)>& field) {
  const Value& v = *cur_;
  if (!v.is_array() && !v.is_object()) return invalid_type(expecting);
  if (!enter()) return false;
  // The work sits in read_fields because it returns from several places; this way leave() follows
  // on all of them.
  bool ok = read_fields(v, expecting, fields, field);
  leave();
  return ok;
}

bool ValueReader::read_fields(const Value& v, std::string_view expecting,
                              std::span<const RecordField> fields,
                              const std::function<bool(std::size_t)>& field) {
  if (v.is_array()) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (k >= v.size()) {
        // Missing elements matter only if one of the remaining fields is required, as in the text
        // form.
        if (required_from(fields, k)) return fail(invalid_length(v.size(), expecting, fields.size()));
        break;
      }
      if (!at(v[k], [&] { return field(k); })) return false;
    }
    // Stands in for the text reader's check for trailing characters, with wording that suits a
    // value without positions.
    if (v.size() > fields.size())
      return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    return true;
  }
  // Used for the missing-field test alone. An object in memory holds a key once, so there is no
  // duplicate to look for.
  std::vector<bool> seen(fields.size());
  for (auto it = v.begin(); it != v.end(); ++it) {
    int k = find_field(fields, it.key());
    // An unknown member is passed over without a look at its content, so neither depth nor numbers
    // are checked there.
    if (k < 0) continue;
    seen[static_cast<std::size_t>(k)] = true;
    // Fields are read in the order of the object, not of the table, so a callback cannot count on
    // an earlier field having been set.
    if (!at(it.value(), [&] { return field(static_cast<std::size_t>(k)); })) return false;
  }
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (fields[k].required && !seen[k]) return fail("missing field `" + std::string(fields[k].name) + "`");
  return true;
}

bool ValueReader::read_option(bool& present, const std::function<bool()>& some) {
  // A null value counts as absent and `some` is not called; otherwise `some` reads the same value,
  // as cur_ does not move.
  present = !cur_->is_null();
  return present ? some() : true;
}

bool ValueReader::read_variant(std::initializer_list<std::string_view> names, std::size_t& out) {
  const Value& v = *cur_;
  if (v.is_string()) {
    const auto& name = v.get_ref<const std::string&>();
    if (!find_variant(name, names, out)) return fail(unknown_variant(name, names));
    return true;
  }
  if (!v.is_object()) return invalid_type("string or map");
  // The object is one level, as it is in a file.
  if (!enter()) return false;
  // Nothing further is read below this level, so it is given back at once; the call above served
  // just to apply the limit. An empty object passes it and is refused by the size test.
  leave();
  if (v.size() != 1) return fail(invalid_value("map", "map with a single key"));
  auto it = v.begin();
  if (!find_variant(it.key(), names, out)) return fail(unknown_variant(it.key(), names));
  // The inner value is made current so that the message describes it: {"stop":1} complains about
  // integer `1` and not about a map.
  if (!it.value().is_null()) return at(it.value(), [&] { return invalid_type("unit"); });
  return true;
}

}  // namespace kolvane
