// The editor's window and application as the back end sees them: one
// window showing the web interface from packed assets, a command bridge
// from the page, events to the page, dialogs and the window operations
// around runner activity. WindowHost hides the framework that provides
// them (editor/cdp_host.* drives Edge or Chrome over the DevTools Protocol).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "editor/assets.h"
#include "core/script/value.h"

namespace kolvane::editor {

// How a command answers: once, from any thread.
using Answer = std::function<void(Result<Value>)>;

class WindowHost;

// The back end's command handler: false when it does not know the name.
using CommandHandler =
    std::function<bool(std::string_view name, const Value& args, WindowHost& window, Answer answer)>;


struct WindowConfig {
  std::string label = "main";
  std::string title = "Kolvane";
  int width = 1440, height = 900;          // logical pixels
  int min_width = 1000, min_height = 640;  // logical pixels
};

// Payloads as JSON texts, one after another in one buffer: what a reader
// gathers takes no heap block of its own per payload, which under Wine,
// whose heap has one lock, matters when a reader and a sender share it.
class JsonTexts {
 public:
  void push(std::string_view json) {
    text_.append(json);
    ends_.push_back(text_.size());
  }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  void swap(JsonTexts& other) noexcept {
    text_.swap(other.text_);
    ends_.swap(other.ends_);
  }
  void clear() {
    text_.clear();
    ends_.clear();
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Window operations; failures are ignored by every caller, so none is
  // reported.
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void focus() = 0;

  // Sends the event to every page that listens for the name, with the
  // payload's JSON text as it is (member order kept). Any thread; events
  // reach the page in the order of the calls.
  virtual void emit(std::string_view event, const Value& payload) = 0;

  // Sends one event per payload, in order, in one delivery: the page's
  // listeners still get one payload a call, all within one task. Each
  // payload is the JSON text of one value, which the page gets as it
  // stands. Returns once the page has room for more (or the delivery
  // failed), so that a caller can gather what comes meanwhile into the
  // next delivery; what is still on its way reaches the page before
  // anything sent later. Any thread.
  virtual void emit_all(std::string_view event, const JsonTexts& payloads) {
    for (std::size_t i = 0; i < payloads.size(); ++i)
      if (Value v = Value::parse(payloads[i], nullptr, false); !v.is_discarded()) emit(event, v);
  }
};

}  // namespace kolvane::editor
