/*
 * Passes values from one thread to another through a mutex-guarded queue, with a condition
 * variable that wakes a waiting receiver when a value arrives or the sender closes.
 */
#include "core/desktop/step_channel.h"

namespace kolvane {

bool StepChannel::send(Value step) {
  std::lock_guard<std::mutex> hold(lock_);
  if (receiver_closed_) return false;
  queue_.push_back(std::move(step));
  changed_.notify_all();
  return true;
}

std::optional<Value> StepChannel::receive_for(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(lock_);
  // The condition is tested before any sleep, so a zero limit still takes a step already queued.
  changed_.wait_for(hold, limit, [&] { return !queue_.empty() || sender_closed_; });
  // Testing the queue, not sender_closed_, lets steps left after close_sender() come out first.
  if (queue_.empty()) return std::nullopt;
  Value v = std::move(queue_.front());
  queue_.pop_front();
  return v;
}

void StepChannel::close_sender() {
  std::lock_guard<std::mutex> hold(lock_);
  sender_closed_ = true;
  changed_.notify_all();
}

void StepChannel::close_receiver() {
  std::lock_guard<std::mutex> hold(lock_);
  receiver_closed_ = true;
  queue_.clear();
}

bool StepChannel::closed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sender_closed_ && queue_.empty();
}

}  // namespace kolvane
