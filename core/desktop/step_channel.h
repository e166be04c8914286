// Recorded steps on their way from the recorder thread to the record mode:
// a queue with one sender and one receiver, each of which can let go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "core/script/value.h"

namespace kolvane {

class StepChannel {
 public:
  // False (and the step dropped) once the receiver has let go.
  bool send(Value step);
  // The next step within the time; none on a timeout, or at once when the
  // sender has let go and nothing is left (closed() then says so).
  std::optional<Value> receive_for(std::chrono::milliseconds limit);
  std::optional<Value> try_receive() { return receive_for(std::chrono::milliseconds(0)); }
  void close_sender();
  void close_receiver();
  // The sender let go and every step was taken.
  bool closed() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Value> queue_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

}  // namespace kolvane
