#include "editor/event_batcher.h"

namespace kolvane::editor {

EventBatcher::EventBatcher(std::shared_ptr<WindowHost> window, std::string event, std::chrono::milliseconds frame)
    : window_(std::move(window)), event_(std::move(event)), frame_(frame) {
  thread_ = std::thread([this] { deliver_loop(); });
}

EventBatcher::~EventBatcher() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

void EventBatcher::push(Value payload) {
  std::lock_guard<std::mutex> hold(lock_);
  queued_.push_back(std::move(payload));
  ++pushed_;
  changed_.notify_all();
}

void EventBatcher::flush() {
  std::unique_lock<std::mutex> hold(lock_);
  const std::uint64_t target = pushed_;
  ++flushes_;
  changed_.notify_all();
  changed_.wait(hold, [&] { return delivered_ >= target; });
  --flushes_;
}

void EventBatcher::deliver_loop() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last_start{};
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] { return !queued_.empty() || ending_; });
    if (queued_.empty()) return;
    // At most one delivery a frame; a flush or the end does not wait for it.
    changed_.wait_until(hold, last_start + frame_, [&] { return flushes_ > 0 || ending_; });
    std::vector<Value> batch;
    batch.swap(queued_);
    hold.unlock();
    last_start = Clock::now();
    window_->emit_all(event_, batch);
    hold.lock();
    delivered_ += batch.size();
    changed_.notify_all();
  }
}

}  // namespace kolvane::editor
