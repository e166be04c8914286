#include "editor/cdp_messages.h"

#include "editor/json_text.h"

namespace kolvane::editor {

void PipeFramer::feed(std::string_view bytes) {
  while (skipping_ && !bytes.empty()) {
    std::size_t nul = bytes.find('\0');
    if (nul == std::string_view::npos) return;
    bytes.remove_prefix(nul + 1);
    skipping_ = false;
  }
  // What was taken goes before more is added, so the buffer never keeps it.
  pending_.erase(0, head_);
  scanned_ -= head_;
  head_ = 0;
  pending_.append(bytes);
}

std::optional<std::string> PipeFramer::take() {
  for (;;) {
    std::size_t nul = pending_.find('\0', scanned_);
    if (nul == std::string::npos) {
      scanned_ = pending_.size();
      if (pending_.size() - head_ > max_) {
        // Too long already: what follows, up to its NUL, goes unread.
        pending_.clear();
        head_ = scanned_ = 0;
        skipping_ = true;
        ++skipped_;
      }
      return std::nullopt;
    }
    std::size_t start = head_;
    head_ = scanned_ = nul + 1;
    if (nul - start > max_) {
      ++skipped_;
      continue;
    }
    return pending_.substr(start, nul - start);
  }
}

void append_pipe_frame(std::string& out, std::string_view message) {
  out.append(message);
  out += '\0';
}

CdpMessage read_cdp_message(std::string_view text) {
  CdpMessage m;
  Value v = Value::parse(text, nullptr, false);
  if (!v.is_object()) return m;
  if (auto s = v.find("sessionId"); s != v.end() && s->is_string()) m.session = s->get<std::string>();
  if (auto id = v.find("id"); id != v.end()) {
    if (!id->is_number_unsigned()) return m;
    m.kind = CdpMessage::Kind::answer;
    m.id = id->get<std::uint64_t>();
    if (auto err = v.find("error"); err != v.end()) {
      auto msg = err->is_object() ? err->find("message") : err->end();
      m.reply = fail(msg != err->end() && msg->is_string() ? msg->get<std::string>() : dump(*err));
    } else {
      auto r = v.find("result");
      m.reply = r == v.end() ? Value(nullptr) : std::move(*r);
    }
    return m;
  }
  auto method = v.find("method");
  if (method == v.end() || !method->is_string()) return m;
  m.kind = CdpMessage::Kind::event;
  m.method = method->get<std::string>();
  if (auto p = v.find("params"); p != v.end()) m.params = std::move(*p);
  return m;
}

std::vector<std::string_view> utf8_parts(std::string_view text, std::size_t max) {
  if (max < 4) max = 4;
  std::vector<std::string_view> parts;
  while (text.size() > max) {
    std::size_t cut = max;
    // Back to the first byte of the sequence that would be cut.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if (cut == 0) cut = max;  // not UTF-8: cut where it falls
    parts.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  if (!text.empty() || parts.empty()) parts.push_back(text);
  return parts;
}

namespace {

const char kHex[] = "0123456789abcdef";

void append_control(std::string& out, unsigned char c) {
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// The byte written as it is in both layers: anything but the backslash,
// the quotes and the control characters.
bool plain(unsigned char c) { return c >= 0x20 && c != '\\' && c != '\'' && c != '"'; }

// Appends the run of plain bytes at `i` at once; the next byte's index.
std::size_t append_plain_run(std::string& out, std::string_view text, std::size_t i) {
  std::size_t j = i;
  while (j < text.size() && plain(static_cast<unsigned char>(text[j]))) ++j;
  out.append(text.data() + i, j - i);
  return j;
}

}  // namespace

void append_single_quoted(std::string& out, std::string_view json) {
  for (std::size_t i = append_plain_run(out, json, 0); i < json.size(); i = append_plain_run(out, json, i + 1)) {
    const unsigned char c = static_cast<unsigned char>(json[i]);
    if (c < 0x20) {
      append_control(out, c);
    } else {
      if (c == '\\' || c == '\'') out += '\\';
      out += static_cast<char>(c);
    }
  }
}

void append_json_single_quoted(std::string& out, std::string_view json) {
  for (std::size_t i = append_plain_run(out, json, 0); i < json.size(); i = append_plain_run(out, json, i + 1)) {
    const unsigned char c = static_cast<unsigned char>(json[i]);
    if (c == '\\') {
      out += "\\\\\\\\";  // the script's \\, each backslash escaped for JSON
    } else if (c == '\'') {
      out += "\\\\'";  // the script's \'
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += "\\\\u00";  // the script's \u00XX
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

void append_json_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = append_plain_run(out, text, 0); i < text.size(); i = append_plain_run(out, text, i + 1)) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\'') {
      out += '\'';
    } else if (const char* e = c == '\b' ? "\\b" : c == '\f' ? "\\f" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr) {
      out += e;  // the short escapes, as the library writes them
    } else {
      append_control(out, c);
    }
  }
}

}  // namespace kolvane::editor
