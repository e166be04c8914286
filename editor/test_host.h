// A WindowHost for tests: records every window operation and event in
// order, and lets a test wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "editor/window_host.h"

namespace kolvane::editor {

class TestHost final : public WindowHost {
 public:
  void minimize() override { record("minimize"); }
  void unminimize() override { record("unminimize"); }
  void show() override { record("show"); }
  void focus() override { record("focus"); }
  void emit(std::string_view event, const Value& payload) override {
    record(std::string(event) + " " + payload.dump());
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  // Waits until a call begins with `prefix` (the n-th such call); false
  // when none came in time.
  bool wait_for(const std::string& prefix, std::size_t nth = 1,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] {
      std::size_t n = 0;
      for (const auto& c : calls_)
        if (c.rfind(prefix, 0) == 0) ++n;
      return n >= nth;
    });
  }
  // The events only, without the window operations.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& c : calls())
      if (c.find(' ') != std::string::npos) out.push_back(c);
    return out;
  }

 private:
  void record(std::string call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

}  // namespace kolvane::editor
