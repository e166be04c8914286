// The check of a runner's output line: whether it is a JSON object with a
// text `kind`, and the JSON text of that object that goes on to the page.
#include "editor/runner_line.h"

#include "editor/json_text.h"

namespace kolvane::editor {

std::optional<Value> parse_runner_line(std::string_view line) {
  Value v = Value::parse(line, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  auto kind = v.find("kind");
  if (kind == v.end() || !kind->is_string()) return std::nullopt;
  return v;
}

namespace {

// A reader of the common line without the library, because the library's
// reader takes a few heap blocks for every line it reads, and under Wine a
// heap block costs several times more while another thread (the delivery
// to the window) takes blocks too: for a fast run that was most of the
// reader's time. It checks the JSON grammar exactly, on a line that is
// valid UTF-8, and hands over to the library whatever it does not decide
// for itself (escapes in a top-level name or in the kind, deep nesting, a
// byte-order mark, a number that may be out of range), so that both accept
// the same lines with the same kind.
struct QuickKind {
  enum State { invalid, no_kind, kind, unsure } state = invalid;
  std::string_view text;  // the kind's text, when `state` is kind
  std::size_t end = 0;    // where the JSON text ends (a NUL may follow)
};

class QuickReader {
 public:
  explicit QuickReader(std::string_view s) : s_(s) {}

  QuickKind read() {
    if (s_.starts_with("\xEF\xBB\xBF")) return {QuickKind::unsure, {}};
    space();
    if (at_end()) return {};
    const bool object = s_[i_] == '{';
    if (!value(0) || (space(), !at_end())) return {unsure_ ? QuickKind::unsure : QuickKind::invalid, {}};
    if (!object) return {};
    if (unsure_) return {QuickKind::unsure, {}};
    return {has_kind_ ? QuickKind::kind : QuickKind::no_kind, kind_, i_};
  }

 private:
  static constexpr int kDeepest = 64;

  // The library takes a NUL outside a string for the end of the text.
  bool at_end() const { return i_ >= s_.size() || s_[i_] == '\0'; }
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  void space() {
    while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  static int hex(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  }
  bool unit(unsigned& u) {
    if (s_.substr(i_, 2) != "\\u" || i_ + 6 > s_.size()) return false;
    u = 0;
    for (std::size_t k = i_ + 2; k < i_ + 6; ++k) {
      int d = hex(s_[k]);
      if (d < 0) return false;
      u = u * 16 + static_cast<unsigned>(d);
    }
    i_ += 6;
    return true;
  }
  // A string at `i_`; its raw text between the quotes, and whether it held
  // an escape.
  bool string(std::string_view& raw, bool& escaped) {
    ++i_;  // the opening quote
    const std::size_t begin = i_;
    escaped = false;
    while (!at_end()) {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        raw = s_.substr(begin, i_ - begin);
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        ++i_;
        continue;
      }
      escaped = true;
      const char e = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
      if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        i_ += 2;
        continue;
      }
      unsigned u = 0, low = 0;
      if (!unit(u)) return false;
      if (u >= 0xDC00 && u <= 0xDFFF) return false;  // a low half alone
      if (u >= 0xD800 && u <= 0xDBFF && (!unit(low) || low < 0xDC00 || low > 0xDFFF)) return false;
    }
    return false;
  }
  bool number() {
    const std::size_t begin = i_;
    if (peek() == '-') ++i_;
    if (peek() == '0') {
      ++i_;
    } else if (digit(peek())) {
      while (digit(peek())) ++i_;
    } else {
      return false;
    }
    if (peek() == '.') {
      ++i_;
      if (!digit(peek())) return false;
      while (digit(peek())) ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!digit(peek())) return false;
      while (digit(peek())) ++i_;
      unsure_ = true;  // the library refuses a number beyond a double's range
    }
    if (i_ - begin > 300) unsure_ = true;
    return true;
  }
  bool value(int depth) {
    std::string_view raw;
    bool escaped = false;
    switch (peek()) {
      case '{': return members(depth + 1, '}', [&] { return member(depth + 1); });
      case '[': return members(depth + 1, ']', [&] { return value(depth + 1); });
      case '"': return string(raw, escaped);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }
  // An object's or an array's members, each read by `one`, up to `close`.
  template <typename One>
  bool members(int depth, char close, One one) {
    if (depth > kDeepest) return unsure_ = true, false;
    ++i_;
    space();
    if (peek() == close) return ++i_, true;
    for (;;) {
      space();
      if (!one()) return false;
      space();
      if (peek() == close) return ++i_, true;
      if (peek() != ',') return false;
      ++i_;
    }
  }
  // One name and value of an object `depth` levels down.
  bool member(int depth) {
    if (peek() != '"') return false;
    std::string_view name;
    bool escaped = false;
    if (!string(name, escaped)) return false;
    space();
    if (peek() != ':') return false;
    ++i_;
    space();
    const bool top = depth == 1;
    if (top && escaped) unsure_ = true;  // a name that may read "kind"
    if (!top || name != "kind") return value(depth);
    if (peek() != '"') {
      has_kind_ = false;  // a later member of the name replaces an earlier one
      return value(depth);
    }
    std::string_view text;
    bool text_escaped = false;
    if (!string(text, text_escaped)) return false;
    if (text_escaped) unsure_ = true;
    kind_ = text;
    has_kind_ = true;
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool unsure_ = false;
  bool has_kind_ = false;
  std::string_view kind_;
};

}  // namespace

std::optional<RunnerLineText> runner_line_text(std::string_view line) {
  QuickKind q = QuickReader(line).read();
  RunnerLineText out;
  switch (q.state) {
    case QuickKind::invalid:
    case QuickKind::no_kind: return std::nullopt;
    case QuickKind::kind:
      out.kind = std::string(q.text);
      out.line = line.substr(0, q.end);
      return out;
    case QuickKind::unsure: break;
  }
  // The library's own text of the object: what the page reads as JSON too
  // (it takes no byte-order mark, and no number beyond a double's range).
  auto v = parse_runner_line(line);
  if (!v) return std::nullopt;
  out.kind = (*v)["kind"].get<std::string>();
  out.own = dump(*v);
  return out;
}

}  // namespace kolvane::editor
