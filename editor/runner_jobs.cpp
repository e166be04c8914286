// What the runner's jobs share: finding the runner, temporary files, the
// window around runner activity, the slots' control lines and reading the
// child's output lines.
#include "editor/runner_jobs.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/os/env.h"
#include "core/engine/files.h"
#include "core/os/files.h"
#include "core/unicode.h"

namespace kolvane::editor {
namespace {

std::mutex g_runner_folder_lock;
std::string g_runner_folder;

std::atomic<std::uint32_t> g_temp_counter{0};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void set_runner_folder_for_tests(std::string folder) {
  std::lock_guard<std::mutex> hold(g_runner_folder_lock);
  g_runner_folder = std::move(folder);
}

std::optional<std::string> find_runner() {
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(g_runner_folder_lock);
    folder = g_runner_folder;
  }
  if (folder.empty()) {
    std::string exe = proc::own_exe_path();
    if (exe.empty()) return std::nullopt;
    std::size_t cut = exe.find_last_of(fsys::kWindows ? "\\/" : "/");
    if (cut == std::string::npos) return std::nullopt;
    folder = exe.substr(0, cut);
  }
  for (const char* name : {"kolvane-run.exe", "kolvane-run-x86_64-pc-windows-gnu.exe"}) {
    std::string candidate = folder + (fsys::kWindows ? "\\" : "/") + name;
    if (fsys::look(candidate).exists) return candidate;
  }
  return std::nullopt;
}

Result<std::string> runner_path() {
  if (auto p = find_runner()) return *p;
  return fail(std::string(kRunnerMissing));
}

std::string temp_file_name(std::uint32_t pid, std::uint32_t counter, std::string_view ext) {
  return "kolvane-" + std::to_string(pid) + "-" + std::to_string(counter) + "." + std::string(ext);
}

std::uint32_t peek_temp_counter() { return g_temp_counter.load(); }

Result<std::string> write_temp_file(std::string_view ext, std::string_view bytes) {
  std::uint32_t n = g_temp_counter.fetch_add(1);
  std::string path = join_path(system_temp_dir(), temp_file_name(proc::current_process_id(), n, ext));
  if (auto written = fsys::write_file(path, bytes, false); !written) return written.take_error();
  return path;
}

std::vector<std::string> sendable_breakpoints(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const std::string& id : ids)
    if (id.find_first_of(",\r\n") == std::string::npos) out.push_back(id);
  return out;
}

namespace {

// The process id in a name "kolvane-{pid}-{counter}.{brix|json}", exactly
// that pattern (decimal numbers, no sign, no leading zero but "0").
std::optional<std::uint32_t> temp_file_owner(std::string_view name) {
  auto number = [&](std::string_view& rest) -> std::optional<std::uint64_t> {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 0 || n > 10 || (n > 1 && rest[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v * 10 + static_cast<std::uint64_t>(rest[i] - '0');
    rest.remove_prefix(n);
    return v;
  };
  if (!name.starts_with("kolvane-")) return std::nullopt;
  name.remove_prefix(8);
  auto pid = number(name);
  if (!pid || *pid > 0xFFFFFFFFu || !name.starts_with('-')) return std::nullopt;
  name.remove_prefix(1);
  auto counter = number(name);
  if (!counter || (name != ".brix" && name != ".json")) return std::nullopt;
  return static_cast<std::uint32_t>(*pid);
}

}  // namespace

std::size_t remove_stale_temp_files(const std::string& folder,
                                    const std::function<bool(std::uint32_t pid)>& may_be_running) {
  auto entries = fsys::read_dir(folder);
  if (!entries) return 0;
  std::size_t removed = 0;
  for (const fsys::Entry& e : *entries) {
    if (e.dir || e.surrogate) continue;
    auto pid = temp_file_owner(e.name);
    if (!pid || *pid == proc::current_process_id() || may_be_running(*pid)) continue;
    if (fsys::remove_file(join_path(folder, e.name))) ++removed;
  }
  return removed;
}

void remove_stale_temp_files() {
  std::string exe = proc::own_exe_path();
  std::string_view name = exe;
  if (auto cut = name.find_last_of(fsys::kWindows ? "\\/" : "/"); cut != std::string_view::npos)
    name.remove_prefix(cut + 1);
  if (name.empty()) return;  // without our own name no owner can be told apart
  std::string own(name);
  (void)remove_stale_temp_files(system_temp_dir(),
                                [&](std::uint32_t pid) { return proc::may_be_running(pid, own); });
}

void hide_editor(WindowHost& window) {
  window.minimize();
  sleep_ms(250);
}

void show_editor(WindowHost& window) {
  window.unminimize();
  window.show();
  window.focus();
}

Status send_line(Slot& slot, std::string_view text) {
  // A line break would end the line early and make the rest a control
  // line of its own ("stop" hidden in a step id).
  if (text.find_first_of("\r\n") != std::string_view::npos) return fail(std::string(kLineBreakInLine));
  std::lock_guard<std::mutex> hold(slot.lock);
  if (!slot.pipe) return fail("nothing is running");
  std::string line(text);
  line += '\n';
  return slot.pipe->write_all(line);
}

void empty_slot(Slot& slot) {
  std::unique_ptr<proc::ChildInput> pipe;
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    pipe = std::move(slot.pipe);
  }
  // closed here, outside the lock
}

std::optional<std::string_view> LineReader::next() {
  for (;;) {
    std::size_t nl = pending_.find('\n', start_);
    if (nl != std::string::npos || (ended_ && start_ < pending_.size())) {
      std::string_view line(pending_);
      if (nl != std::string::npos) {
        line = line.substr(start_, nl - start_);
        start_ = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      } else {
        line = line.substr(start_);
        start_ = pending_.size();
      }
      if (!is_valid_utf8(line)) {
        ended_ = true;
        pending_.clear();
        start_ = 0;
        return std::nullopt;
      }
      return line;
    }
    if (ended_) return std::nullopt;
    // The lines taken go only before a read, not one by one.
    pending_.erase(0, start_);
    start_ = 0;
    char buf[8192];
    auto got = child_.read(buf, sizeof buf);
    if (!got || *got == 0) {
      ended_ = true;
      continue;
    }
    pending_.append(buf, *got);
  }
}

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
  out.own = v->dump(-1, ' ', false, Value::error_handler_t::replace);
  return out;
}

}  // namespace kolvane::editor
