#include "runner/control.h"

#include "runner/system.h"

namespace kolvane {
namespace {

std::vector<std::string> split_ids(std::string_view text) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > start) ids.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return ids;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the character that starts at `i` (text known to be UTF-8).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t* length) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  *length = n;
  return c;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t min;
    if (b < 0x80) { ++i; continue; }
    if (b >= 0xC2 && b <= 0xDF) { n = 2; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { n = 3; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 4; min = 0x10000; }
    else return false;
    if (i + n > s.size()) return false;
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::string_view trim_white_space(std::string_view s) {
  // Leading: decode forward.
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(s, begin, &len))) break;
    begin += len;
  }
  // Trailing: step back to each character's first byte.
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    char32_t c = decode_at(s, start, &len);
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

ControlLine parse_control_line(std::string_view raw) {
  std::string_view line = trim_white_space(raw);
  ControlLine c;
  using K = ControlLine::Kind;
  if (line == "pause") c.kind = K::pause;
  else if (line == "resume") c.kind = K::resume;
  else if (line == "step") c.kind = K::step;
  else if (line == "stop" || line == "eof") c.kind = K::stop;
  else if (line == "bp") c.kind = K::breakpoints;
  else if (line.size() > 3 && line.substr(0, 3) == "bp ") {
    c.kind = K::breakpoints;
    c.ids = split_ids(line.substr(3));
  }
  return c;
}

void apply_control_line(RunControl& rc, const ControlLine& line) {
  switch (line.kind) {
    case ControlLine::Kind::pause: pause_run(rc); break;
    case ControlLine::Kind::resume: resume_run(rc); break;
    case ControlLine::Kind::step: request_step(rc); break;
    case ControlLine::Kind::stop: request_stop(rc); break;
    case ControlLine::Kind::breakpoints: replace_breakpoints(rc, line.ids); break;
    case ControlLine::Kind::ignored: break;
  }
}

void read_lines(const ByteSource& source, const std::function<void(std::string_view)>& on_line) {
  std::string pending;
  char buffer[4096];
  auto deliver = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_valid_utf8(line)) return false;
    on_line(line);
    return true;
  };
  for (;;) {
    long got = source(buffer, sizeof buffer);
    if (got <= 0) {
      // A last line without its line feed still counts, unless the read failed.
      if (got == 0 && !pending.empty()) deliver(pending);
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      if (!deliver(std::string_view(pending).substr(start, nl - start))) return;
    }
    pending.erase(0, start);
  }
}

void control_reader(RunControlPtr rc, ByteSource source) {
  read_lines(source, [&](std::string_view line) { apply_control_line(*rc, parse_control_line(line)); });
  request_stop(*rc);
}

void record_stop_reader(RunControlPtr rc, ByteSource source) {
  read_lines(source, [&](std::string_view line) {
    std::string_view t = trim_white_space(line);
    if (t == "stop" || t == "eof") request_stop(*rc);
  });
  request_stop(*rc);
}

ByteSource stdin_source() { return read_stdin; }

}  // namespace kolvane
