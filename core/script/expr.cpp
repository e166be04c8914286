/*
 * Evaluates an expression in two passes: the whole text is first cut into tokens, then a
 * recursive-descent parser computes the value as it reads them, keeping no tree. Each grammar
 * level calls the next tighter one, from || down to literals, names and calls, and the first error
 * stops the walk and is returned. Intermediate results travel as ValueRef, and eval_expression
 * turns the last one into a Value of its own. Comparisons and arithmetic share as_number to tell
 * numbers from other values, and arithmetic results go through make_number, which fixes their
 * integer, float or null form.
 */
#include "core/script/expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "core/ascii.h"
#include "core/os/files.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

// Deep enough for any expression a person writes, shallow enough that the
// recursive parser cannot run out of stack.
constexpr int kMaxNesting = 100;

// Reads an unsigned decimal floating-point body (digits with an optional
// fraction, an optional exponent) already checked by the caller's grammar.
// Values out of range become infinity or zero, as a float would round them.
double read_float_body(std::string_view s) {
  double x = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), x, std::chars_format::general);
  // When the number is out of range, from_chars leaves x unwritten, so its 0 means nothing and the
  // code below has to choose between infinity and zero itself.
  if (r.ec != std::errc::result_out_of_range) return x;
  // Whether it overflowed or underflowed follows from the decimal exponent
  // of its first nonzero digit.
  std::int64_t int_digits = 0, digit_index = 0, first_nonzero = -1;
  std::size_t i = 0;
  bool seen_dot = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      seen_dot = true;
      continue;
    }
    if (first_nonzero < 0 && s[i] != '0') first_nonzero = digit_index;
    ++digit_index;
    if (!seen_dot) ++int_digits;
  }
  // Decimal exponent of the first nonzero digit: 12.5 has int_digits 2 and first_nonzero 0, giving
  // 1; .001 has 0 and 2, giving -3. A written exponent is added next, so 1e400 ends at 400 and
  // 1e-400 at -400.
  std::int64_t exponent = int_digits - first_nonzero - 1;
  if (i < s.size()) {
    std::size_t j = i + 1;
    bool negative = j < s.size() && s[j] == '-';
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    std::int64_t e = 0;
    // The cap keeps a long exponent from overflowing e: from 1'000'000'000 one more step reaches
    // about 10^10, which an int64 holds with room to spare.
    for (; j < s.size(); ++j) e = std::min<std::int64_t>(e * 10 + (s[j] - '0'), 1'000'000'000);
    exponent += negative ? -e : e;
  }
  return exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Optional sign, then digits with an optional fraction and exponent, or
// inf, infinity or nan in any case.
std::optional<double> parse_float(std::string_view s) {
  bool negative = false;
  // One sign at most is taken, so +-1 fails below for want of digits. from_chars accepts no
  // leading plus, so the sign has to be gone before the body is read.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double x;
  if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) {
    x = std::numeric_limits<double>::infinity();
  } else if (ascii_iequals(s, "nan")) {
    x = std::numeric_limits<double>::quiet_NaN();
  } else {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      std::size_t exp_digits = 0;
      while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exp_digits;
      if (exp_digits == 0) return std::nullopt;
    }
    // Anything the grammar did not consume rejects the whole text, so 1,5 and 0x10 are not read as
    // 1 and 0.
    if (i != s.size()) return std::nullopt;
    x = read_float_body(s);
  }
  return negative ? -x : x;
}

// ---- tokens ----

enum class Kind { Num, Str, Ident, Op, LParen, RParen, Comma };

struct Token {
  Kind kind;
  double num = 0;
  std::string text;  // Str: the text; Ident: the name; Op: canonical form
};

std::string quote_payload(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    switch (c.cp) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c.cp < 0x20 || (c.cp >= 0x7F && c.cp <= 0x9F)) {
          char buf[16];
          auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c.cp), 16);
          out += "\\u{" + std::string(buf, r.ptr) + "}";
        } else if (c.valid) {
          out.append(text.substr(i, c.size));
        } else {
          append_utf8(out, c.cp);
        }
    }
    i += c.size;
  }
  return out + "\"";
}

// The shortest form that reads back, with a fractional digit, in exponent
// form for very large and very small magnitudes: 2.0, 0.5, 1e16, 1.5e-5.
std::string num_display(double x) {
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (std::isnan(x)) return "NaN";
  char buf[400];
  double ax = std::fabs(x);
  // Zero is below 1e-4 too, so it is excluded by name and takes the fixed form 0.0.
  if (x != 0 && (ax >= 1e16 || ax < 1e-4)) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    std::size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool negative = exp[0] == '-';
    exp.erase(0, 1);
    // to_chars writes a sign and at least two exponent digits, so the 05 of 1.5e-05 is cut to 5
    // here. The min leaves one digit standing even if all of them were zeros.
    exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
    return mantissa + "e" + (negative ? "-" : "") + exp;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string display(const Token& t) {
  switch (t.kind) {
    case Kind::Num: return "Num(" + num_display(t.num) + ")";
    case Kind::Str: return "Str(" + quote_payload(t.text) + ")";
    case Kind::Ident: return "Ident(" + quote_payload(t.text) + ")";
    case Kind::Op: return "Op(" + quote_payload(t.text) + ")";
    case Kind::LParen: return "LParen";
    case Kind::RParen: return "RParen";
    case Kind::Comma: return "Comma";
  }
  return {};
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_name_start(const Utf8Char& c) {
  if (!c.valid) return false;
  if (c.cp < 0x80) return c.cp == '_' || is_ascii_letter(c.cp);
  return is_alphabetic(c.cp);
}

// A dot may follow the first character, which makes a path such as list.0 a single Ident that
// lookup_reference receives whole.
bool is_name_char(const Utf8Char& c) {
  if (!c.valid) return false;
  if (c.cp < 0x80) return c.cp == '_' || c.cp == '.' || is_ascii_letter(c.cp) || (c.cp >= '0' && c.cp <= '9');
  return is_alphabetic(c.cp) || is_numeric(c.cp);
}

// Tries strings and numbers first, then names, then two-character operators, then single
// characters. The whole text is cut before any parsing, so a bad character wins over an earlier
// grammar error: (1 + ) [ reports the bracket, not the parenthesis.
Result<std::vector<Token>> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    Utf8Char c = decode_utf8(s, i);
    if (c.valid && is_white_space(c.cp)) {
      i += c.size;
      continue;
    }
    char ch = s[i];
    if (ch == '"' || ch == '\'') {
      std::string text;
      ++i;
      for (;;) {
        if (i >= s.size()) return fail("unclosed string");
        if (s[i] == ch) break;
        // A backslash escapes just the quote in use and itself, so 'a\nb' keeps both the backslash
        // and the n. The bound check leaves a backslash at the very end as plain text, and the
        // string is then reported as unclosed.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == ch || s[i + 1] == '\\')) {
          text += s[i + 1];
          i += 2;
        } else {
          text += s[i++];
        }
      }
      ++i;
      tokens.push_back({Kind::Str, 0, std::move(text)});
      continue;
    }
    if (is_ascii_digit(ch) || (ch == '.' && i + 1 < s.size() && is_ascii_digit(s[i + 1]))) {
      // The run takes digits and dots alone, so a literal has no exponent: 1e3 becomes Num 1 and
      // Ident e3, which the parser rejects. Taking further dots as well lets 1.2.3 be reported as
      // a whole.
      std::size_t b = i;
      while (i < s.size() && (is_ascii_digit(s[i]) || s[i] == '.')) ++i;
      std::string_view run = s.substr(b, i - b);
      std::size_t dots = 0;
      for (char d : run) dots += d == '.';
      if (dots > 1) return fail("bad number \"" + std::string(run) + "\"");
      tokens.push_back({Kind::Num, read_float_body(run), {}});
      continue;
    }
    if (is_name_start(c)) {
      std::size_t b = i;
      for (Utf8Char n = c; i < s.size() && is_name_char(n = decode_utf8(s, i));) i += n.size;
      std::string name(s.substr(b, i - b));
      // Word operators become the same Op text as their symbols, so the parser tests one spelling.
      // The match is exact: Or stays a name.
      if (name == "or") {
        tokens.push_back({Kind::Op, 0, "||"});
      } else if (name == "and") {
        tokens.push_back({Kind::Op, 0, "&&"});
      } else if (name == "not") {
        tokens.push_back({Kind::Op, 0, "!"});
      } else {
        tokens.push_back({Kind::Ident, 0, std::move(name)});
      }
      continue;
    }
    // Tried before single characters, or <= would split into < and =. A lone & or | matches
    // neither list and is reported as unexpected.
    static constexpr std::string_view kTwo[] = {"==", "!=", "<=", ">=", "&&", "||"};
    bool matched = false;
    for (std::string_view op : kTwo) {
      if (s.substr(i, 2) == op) {
        tokens.push_back({Kind::Op, 0, std::string(op)});
        i += 2;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    switch (ch) {
      case '!': case '%': case '*': case '+': case '-': case '/': case '<': case '>':
        tokens.push_back({Kind::Op, 0, std::string(1, ch)});
        break;
      case '=': tokens.push_back({Kind::Op, 0, "=="}); break;
      case '(': tokens.push_back({Kind::LParen, 0, {}}); break;
      case ')': tokens.push_back({Kind::RParen, 0, {}}); break;
      case ',': tokens.push_back({Kind::Comma, 0, {}}); break;
      default: {
        std::string shown;
        if (c.valid) {
          shown = s.substr(i, c.size);
        } else {
          append_utf8(shown, c.cp);
        }
        return fail("unexpected \"" + shown + "\"");
      }
    }
    i += c.size;
  }
  if (tokens.empty()) return fail("empty expression");
  return tokens;
}

// ---- evaluation ----

Error not_a_number(const Value& v) {
  std::string message = "\"";
  message += value_to_text(v);
  message += "\" is not a number";
  return fail(std::move(message));
}

bool exists_function(const std::string& text) {
  // A path with an invalid character names nothing.
  if (text.empty() || text.find('\0') != std::string::npos || !is_valid_utf8(text)) return false;
  return fsys::exists(text);
}

struct Function {
  std::string_view name;
  std::size_t arity;
};
constexpr Function kFunctions[] = {
    {"len", 1},      {"num", 1},      {"trim", 1},       {"lower", 1},    {"upper", 1},
    {"exists", 1},   {"contains", 2}, {"startsWith", 2}, {"endsWith", 2},
};

Result<Value> call_function(const std::string& name, const std::vector<ValueRef>& args) {
  const Function* fn = nullptr;
  for (const Function& f : kFunctions) {
    if (f.name == name) fn = &f;
  }
  if (!fn) return fail("unknown function " + name + "()");
  if (args.size() != fn->arity) {
    return fail(name + "() takes " + std::to_string(fn->arity) + " argument(s)");
  }
  const Value& a = args[0].get();
  // A one-argument function gets b bound to a, which avoids reading args[1] past the end; the
  // functions of arity 1 do not use b.
  const Value& b = args.size() > 1 ? args[1].get() : a;
  if (name == "len") {
    // An array gives its element count, anything else the characters of its display text: 1234
    // gives 4 and an empty object gives 2, for {}.
    return Value(static_cast<std::uint64_t>(a.is_array() ? a.size() : char_count(value_to_text(a))));
  }
  if (name == "num") {
    auto x = as_number(a);
    if (!x) return not_a_number(a);
    return make_number(*x);
  }
  if (name == "trim") return Value(std::string(trim_white_space(value_to_text(a))));
  if (name == "lower") return Value(to_lower(value_to_text(a)));
  if (name == "upper") return Value(to_upper(value_to_text(a)));
  if (name == "exists") return Value(exists_function(value_to_text(a)));
  // List membership compares whole display texts with case kept, so 'A' does not match an element
  // a. This must stand before the text branch below, which ignores case and accepts a substring.
  if (name == "contains" && a.is_array()) {
    std::string needle = value_to_text(b);
    for (const Value& element : a) {
      if (value_to_text(element) == needle) return Value(true);
    }
    return Value(false);
  }
  std::string hay = to_lower(value_to_text(a));
  std::string needle = to_lower(value_to_text(b));
  if (name == "contains") return Value(hay.find(needle) != std::string::npos);
  if (name == "startsWith") return Value(hay.starts_with(needle));
  return Value(hay.ends_with(needle));  // endsWith
}

// Compares as numbers when both sides read as numbers, otherwise by the bytes of their display
// texts. So '10' > '9' holds as 10 > 9, 'B' < 'a' holds because 0x42 is below 0x61, and null == 0
// is false, an empty text against 0. Among numbers, a NaN makes != true and the other operators
// false.
Value compare(const std::string& op, const Value& a, const Value& b) {
  auto x = as_number(a);
  auto y = as_number(b);
  if (x && y) {
    if (op == "==") return *x == *y;
    if (op == "!=") return *x != *y;
    if (op == "<=") return *x <= *y;
    if (op == ">=") return *x >= *y;
    if (op == "<") return *x < *y;
    return *x > *y;
  }
  int c = value_to_text(a).compare(value_to_text(b));
  if (op == "==") return c == 0;
  if (op == "!=") return c != 0;
  if (op == "<=") return c <= 0;
  if (op == ">=") return c >= 0;
  if (op == "<") return c < 0;
  return c > 0;
}

// The binary levels fold operators from left to right into one running value, so 10 - 2 - 3 is 5.
// pos_ marks the next unread token and moves forward only. tokens_ and vars_ are references, so
// both must outlive the parser.
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, const VarStore& vars) : tokens_(tokens), vars_(vars) {}

  bool at_end() const { return pos_ >= tokens_.size(); }
  const Token& peek() const { return tokens_[pos_]; }

  bool at_op(std::string_view op) const {
    return !at_end() && peek().kind == Kind::Op && peek().text == op;
  }
  bool at_kind(Kind k) const { return !at_end() && peek().kind == k; }

  // Values are references into the variable store wherever they can be, so
  // naming a large variable costs nothing until something reads all of it.
  Result<ValueRef> or_level() {
    Nest nest(*this);
    if (!nest.ok) return fail("expression nested too deeply");
    auto left = and_level();
    if (!left) return left;
    while (at_op("||")) {
      ++pos_;
      // The right side is evaluated even if the left already decides, because parsing and
      // evaluation are one step: true or missing fails on the variable without a value.
      auto right = and_level();
      if (!right) return right;
      left = held(truthy(**left) || truthy(**right));
    }
    return left;
  }

 private:
  // Counts the parser's nesting for the length of one recursive call.
  struct Nest {
    Parser& p;
    bool ok;
    // Counts before checking, and the destructor undoes it even when ok is false, so depth_ stays
    // balanced on error returns. The outermost or_level uses one of the 100 levels, which leaves
    // 99 nested parentheses.
    explicit Nest(Parser& parser) : p(parser), ok(++p.depth_ <= kMaxNesting) {}
    ~Nest() { --p.depth_; }
  };

  static ValueRef held(Value v) { return ValueRef(std::move(v)); }

  Result<ValueRef> and_level() {
    auto left = not_level();
    if (!left) return left;
    while (at_op("&&")) {
      ++pos_;
      auto right = not_level();
      if (!right) return right;
      left = held(truthy(**left) && truthy(**right));
    }
    return left;
  }

  // Handles ! as well as the comparisons. Since ! recurses here and not into unary_level, it
  // covers a whole comparison: not 1 == 2 means not (1 == 2) and gives true.
  Result<ValueRef> not_level() {
    if (at_op("!")) {
      ++pos_;
      Nest nest(*this);
      if (!nest.ok) return fail("expression nested too deeply");
      auto v = not_level();
      if (!v) return v;
      return held(!truthy(**v));
    }
    auto left = sum_level();
    if (!left) return left;
    static constexpr std::string_view kComparisons[] = {"==", "!=", "<=", ">=", "<", ">"};
    for (std::string_view op : kComparisons) {
      if (at_op(op)) {
        ++pos_;
        auto right = sum_level();
        if (!right) return right;
        // Returning after one comparison rules out chains: in a < b < c the second < stays unread,
        // and evaluate reports it.
        return held(compare(std::string(op), **left, **right));
      }
    }
    return left;
  }

  Result<ValueRef> sum_level() {
    auto left = product_level();
    if (!left) return left;
    while (at_op("+") || at_op("-")) {
      bool plus = peek().text == "+";
      ++pos_;
      auto right = product_level();
      if (!right) return right;
      if (plus) {
        // Plus adds only if both sides read as numbers, and joins display texts otherwise: '2' +
        // '3' is 5, 'a' + 1 is the text a1, and null + 1 is the text 1, since null has no number
        // and displays as nothing.
        auto x = as_number(**left);
        auto y = as_number(**right);
        if (x && y) {
          left = held(make_number(*x + *y));
        } else {
          std::string text = value_to_text(**left);
          append_value_text(text, **right);
          left = held(Value(std::move(text)));
        }
      } else {
        auto x = to_number(**left);
        if (!x) return x.take_error();
        auto y = to_number(**right);
        if (!y) return y.take_error();
        left = held(make_number(*x - *y));
      }
    }
    return left;
  }

  Result<ValueRef> product_level() {
    auto left = unary_level();
    if (!left) return left;
    while (at_op("*") || at_op("/") || at_op("%")) {
      char op = peek().text[0];
      ++pos_;
      auto right = unary_level();
      if (!right) return right;
      auto x = to_number(**left);
      if (!x) return x.take_error();
      auto y = to_number(**right);
      if (!y) return y.take_error();
      // Negative zero equals 0, so 5 / -0 is caught as well.
      if (op != '*' && *y == 0) return fail("division by zero");
      // fmod keeps the sign of the dividend, so -7 % 3 gives -1. A product that overflows to
      // infinity becomes null in make_number.
      left = held(make_number(op == '*' ? *x * *y : op == '/' ? *x / *y : std::fmod(*x, *y)));
    }
    return left;
  }

  Result<ValueRef> unary_level() {
    if (at_op("-")) {
      ++pos_;
      // Each minus sign is one more recursive call, so a long run of them has to count toward the
      // nesting limit just as parentheses do.
      Nest nest(*this);
      if (!nest.ok) return fail("expression nested too deeply");
      auto v = unary_level();
      if (!v) return v;
      auto x = to_number(**v);
      if (!x) return x.take_error();
      return held(make_number(-*x));
    }
    return primary();
  }

  Result<ValueRef> primary() {
    if (at_end()) return fail("expression ends too early");
    const Token& t = tokens_[pos_++];
    switch (t.kind) {
      case Kind::Num: return held(make_number(t.num));
      case Kind::Str: return held(Value(t.text));
      case Kind::Ident:
        // Checked before the literal words, so true() is a call to an unknown function. Without a
        // parenthesis the three words win over variables of the same name.
        if (at_kind(Kind::LParen)) {
          ++pos_;
          return call(t.text);
        }
        if (t.text == "true") return held(Value(true));
        if (t.text == "false") return held(Value(false));
        if (t.text == "null") return held(Value());
        return lookup_reference(t.text, vars_);
      case Kind::LParen: {
        auto v = or_level();
        if (!v) return v;
        if (!at_kind(Kind::RParen)) return fail("missing \")\"");
        ++pos_;
        return v;
      }
      default:
        return fail("unexpected " + display(t));
    }
  }

  // Starts after the opening parenthesis, which primary has consumed. Arguments are full
  // expressions, evaluated from left to right before the name is looked up, so foo(1/0) reports
  // the division and not the function.
  Result<ValueRef> call(const std::string& name) {
    std::vector<ValueRef> args;
    if (at_kind(Kind::RParen)) {
      ++pos_;
    } else {
      for (;;) {
        auto arg = or_level();
        if (!arg) return arg;
        args.push_back(std::move(arg).value());
        if (at_kind(Kind::Comma)) {
          ++pos_;
        } else if (at_kind(Kind::RParen)) {
          ++pos_;
          break;
        } else {
          return fail("missing \")\" after " + name + "(");
        }
      }
    }
    auto r = call_function(name, args);
    if (!r) return r.take_error();
    return held(std::move(r).value());
  }

  const std::vector<Token>& tokens_;
  const VarStore& vars_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

Value make_number(double x) {
  if (!std::isfinite(x)) return Value();
  // In this range a double holds integers exactly and the casts cannot overflow, so the check has
  // to come first. 6 / 2 thus gives the integer 3, while 1e15 itself stays a float.
  if (std::fabs(x) < 1e15 && x == std::trunc(x)) {
    if (x >= 0) return Value(static_cast<std::uint64_t>(x));  // -0 too
    return Value(static_cast<std::int64_t>(x));
  }
  return Value(x);
}

bool truthy(const Value& value) {
  switch (value.type()) {
    case Value::value_t::boolean: return value.get<bool>();
    case Value::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case Value::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case Value::value_t::number_float: return value.get<double>() != 0;
    case Value::value_t::string: {
      const std::string& s = value.get_ref<const std::string&>();
      // The match is exact: 'False', '0.0' and a single space are all true.
      return !(s.empty() || s == "0" || s == "false");
    }
    case Value::value_t::array:
    case Value::value_t::object: return !value.empty();
    default: return false;
  }
}

std::optional<double> as_number(const Value& value) {
  switch (value.type()) {
    case Value::value_t::boolean: return value.get<bool>() ? 1.0 : 0.0;
    case Value::value_t::number_unsigned:
    case Value::value_t::number_integer:
    // Integers beyond 2^53 may be rounded here. A variable that is merely named does not come this
    // way and keeps its digits.
    case Value::value_t::number_float: return value.get<double>();
    case Value::value_t::string:
      return parse_float(trim_white_space(value.get_ref<const std::string&>()));
    default: return std::nullopt;
  }
}

Result<double> to_number(const Value& value) {
  auto x = as_number(value);
  if (!x) return not_a_number(value);
  return *x;
}

namespace {

// Shared by both entry points. The result may refer into vars, so vars must outlive it; the tokens
// need not, as the parser copies literal texts out of them.
Result<ValueRef> evaluate(std::string_view text, const VarStore& vars) {
  auto tokens = tokenize(text);
  if (!tokens) return tokens.take_error();
  Parser parser(*tokens, vars);
  auto v = parser.or_level();
  if (!v) return v;
  // or_level stops at the first token it cannot use, so leftovers must be rejected here; otherwise
  // 1 2 would quietly give 1.
  if (!parser.at_end()) return fail("unexpected " + display(parser.peek()));
  return v;
}

}  // namespace

Result<Value> eval_expression(std::string_view text, const VarStore& vars) {
  auto v = evaluate(text, vars);
  if (!v) return v.take_error();
  return std::move(v).value().take();
}

Result<bool> eval_condition(std::string_view text, const VarStore& vars) {
  auto v = evaluate(text, vars);
  if (!v) return fail("condition \"" + std::string(text) + "\": " + v.error());
  return truthy(**v);
}

}  // namespace kolvane
