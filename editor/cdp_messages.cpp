#include "editor/cdp_messages.h"

namespace kolvane::editor {
namespace {

std::string dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }

}  // namespace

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

std::string pipe_frame(std::string_view message) {
  std::string out;
  out.reserve(message.size() + 1);
  out.append(message);
  out += '\0';
  return out;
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

void append_single_quoted(std::string& out, std::string_view json) {
  for (char c : json) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
}

}  // namespace kolvane::editor
