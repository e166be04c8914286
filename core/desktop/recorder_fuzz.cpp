// Fuzzes the recorder's state machine with any sequence of presses, in any
// timing: it never breaks a character of the typed text, and every step it
// makes is one the editor and the runner can read back (a click's target,
// a text that is not empty, keys that parse).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/desktop/keys.h"
#include "core/desktop/recorder.h"
#include "core/unicode.h"

namespace {

using namespace kolvane;

// Reads the fuzzer's bytes as the recorder's inputs, a few bytes each.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// What a key may have produced, as the hook hands it on.
std::optional<std::string> key_text(std::uint8_t pick) {
  static const char* const kTexts[] = {"a", "b", "\xC3\xA9", "e", "\xCC\x81", "\xE6\x97\xA5",
                                       "\xF0\x9F\x98\x80", "ab", " ", "\t", "\x7F", "1"};
  if (pick >= std::size(kTexts)) return std::nullopt;
  return usable_key_text(kTexts[pick]);
}

void check_step(const Step& step) {
  if (step.type == "ui.click") {
    auto target = target_from_value(step.params.at("target"));
    if (!target) std::abort();
  } else if (step.type == "ui.type") {
    const std::string& text = step.params.at("text").get_ref<const std::string&>();
    if (text.empty() || !is_valid_utf8(text)) std::abort();
  } else if (step.type == "ui.keys") {
    if (!parse_key_list(step.params.at("keys").get_ref<const std::string&>())) std::abort();
  } else {
    std::abort();
  }
  auto back = step_from_value(step_to_value(step));
  if (!back || back->type != step.type || back->params != step.params) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  RecorderState state;
  state.double_click_time = std::chrono::milliseconds(in.byte() * 4);
  bool own_foreground = false;
  RecorderEnv env;
  env.click_target = [](const MousePress& m) -> std::optional<Target> {
    const std::int32_t x = m.x, y = m.y;
    if (x % 7 == 0) return std::nullopt;  // no element there
    Target t;
    t.window.title = "w" + std::to_string(y % 3);
    t.path.push_back(PathSeg{"Button", std::to_string(x), "", "", 0});
    if (y % 2) t.point = Pt{x, y};
    return t;
  };
  env.foreground_is_own = [&] { return own_foreground; };

  RecorderInstant now{};
  std::vector<Step> out;
  std::vector<RecordedInput> queue;
  while (in.more()) {
    std::uint8_t op = in.byte();
    // Time moves on by up to 255 ms, now and then backwards.
    auto delta = std::chrono::milliseconds(in.byte());
    now = (op & 0x80) && now.time_since_epoch() > delta ? now - delta : now + delta;
    switch (op & 0x07) {
      case 0:
      case 1: {
        MousePress m;
        m.time = now;
        m.x = static_cast<std::int8_t>(in.byte());
        m.y = static_cast<std::int8_t>(in.byte());
        m.right = op & 0x08;
        queue.push_back(m);
        break;
      }
      case 2:
      case 3:
      case 4: {
        KeyPress k;
        k.time = now;
        k.vk = in.byte();
        std::uint8_t flags = in.byte();
        k.packet = flags & 1;
        k.injected = flags & 2;
        k.ctrl = flags & 4;
        k.alt = flags & 8;
        k.win = flags & 16;
        k.shift = flags & 32;
        if (flags & 64) k.vk = 8;  // Backspace, often
        if (!(flags & 128)) k.text = key_text(in.byte());
        queue.push_back(k);
        break;
      }
      case 5:
        own_foreground = !own_foreground;
        break;
      default:
        recorder_pass(state, queue, now, env, out);
        queue.clear();
        break;
    }
    if (!is_valid_utf8(state.typed_text)) std::abort();
  }
  recorder_pass(state, queue, now, env, out);
  recorder_finish(state, out);
  if (state.pending_click || !state.typed_text.empty()) std::abort();
  for (const Step& step : out) check_step(step);
  return 0;
}
