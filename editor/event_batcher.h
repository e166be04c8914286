// Carries one job's events of one name to the window in batches, so that a
// runner reporting thousands of lines a second costs the page a delivery
// per frame rather than one per line. The queue is bounded: a push waits
// while it is full, so a reader that pushes what it reads stops reading and
// its source goes at the window's pace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/script/value.h"
#include "editor/window_host.h"

namespace kolvane::editor {

class EventBatcher {
 public:
  // What is pushed while a delivery is in flight, or within `frame` of the
  // start of the last one, goes out in the next delivery, in order. At most
  // `most_queued` events wait besides the delivery in flight.
  EventBatcher(std::shared_ptr<WindowHost> window, std::string event,
               std::chrono::milliseconds frame = std::chrono::milliseconds(16),
               std::size_t most_queued = kMostQueued);
  // Delivers what is still queued, then ends the delivery thread.
  ~EventBatcher();
  EventBatcher(const EventBatcher&) = delete;
  EventBatcher& operator=(const EventBatcher&) = delete;

  // About one delivery of 64 KB of run events: enough to keep the window
  // busy, little enough that the page soon hears of a run's end behind them.
  static constexpr std::size_t kMostQueued = 1024;

  // Queues the JSON text of one payload; waits while the queue is full.
  void push(std::string_view json);
  // Returns once everything pushed before the call has been delivered.
  void flush();

 private:
  void deliver_loop();

  std::shared_ptr<WindowHost> window_;
  std::string event_;
  std::chrono::milliseconds frame_;
  std::size_t most_queued_;

  std::mutex lock_;
  std::condition_variable changed_;
  JsonTexts queued_;
  std::uint64_t pushed_ = 0;
  std::uint64_t delivered_ = 0;
  int flushes_ = 0;  // waiting flushes: deliver without waiting for the frame
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace kolvane::editor
