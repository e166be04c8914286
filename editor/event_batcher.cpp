#include "editor/event_batcher.h"

#include <algorithm>

namespace kolvane::editor {

EventBatcher::EventBatcher(std::shared_ptr<WindowHost> window, std::string event, std::chrono::milliseconds frame,
                           std::size_t most_queued)
    : window_(std::move(window)), event_(std::move(event)), frame_(frame), most_queued_(std::max<std::size_t>(most_queued, 1)) {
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

void EventBatcher::push(std::string_view json) {
  std::unique_lock<std::mutex> hold(lock_);
  // The delivery thread takes the whole queue at each delivery, so a full
  // queue empties as soon as the window has taken the one in flight.
  changed_.wait(hold, [&] { return queued_.size() < most_queued_; });
  queued_.push(json);
  ++pushed_;
  // The delivery thread waits for the first event or for a full queue;
  // waking it at every push would cost a thread switch a line.
  if (queued_.size() == 1 || queued_.size() >= most_queued_) changed_.notify_all();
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
  JsonTexts batch;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] { return !queued_.empty() || ending_; });
    if (queued_.empty()) return;
    // At most one delivery a frame; a flush, the end or a full queue (whose
    // pusher waits) does not wait for it.
    changed_.wait_until(hold, last_start + frame_,
                        [&] { return flushes_ > 0 || ending_ || queued_.size() >= most_queued_; });
    // The two buffers change places, so that neither side allocates anew
    // once both have grown to a delivery's size.
    batch.clear();
    batch.swap(queued_);
    changed_.notify_all();  // room for a waiting push
    hold.unlock();
    last_start = Clock::now();
    window_->emit_all(event_, batch);
    hold.lock();
    delivered_ += batch.size();
    changed_.notify_all();
  }
}

}  // namespace kolvane::editor
