#include "runner/record.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kolvane {
namespace record_tests {
namespace {

Value keys_step(const std::string& keys) {
  return Value::parse(R"({"id":"","type":"ui.keys","enabled":true,"params":{"keys":")" + keys + R"("}})");
}

// The loop over a channel filled beforehand; `at_stop` plays the recorder's
// last flush. Answers the keys of the steps written, in order.
struct Recording {
  StepChannel channel;
  RunControlPtr control = new_run_control();
  bool overlay_closed = false;
  std::vector<Value> at_stop;
  bool recorder_stopped = false;

  std::vector<std::string> run() {
    std::vector<std::string> written;
    run_record_loop(RecordLoop{
        channel, *control, [&] { return overlay_closed; },
        [&] {
          recorder_stopped = true;
          for (Value& v : at_stop) channel.send(v);
          channel.close_sender();
        },
        [&](const Value& step) { written.push_back(step["params"]["keys"].get<std::string>()); }});
    return written;
  }
};

// The recorder records nothing while paused: what it sends once a pause
// has begun was done before it, and is written.
TEST(RecordLoop, WhatArrivesWhilePausedIsWrittenAndTheRecordersEndEndsIt) {
  Recording r;
  r.channel.send(keys_step("A"));
  pause_run(*r.control);
  r.channel.send(keys_step("B"));
  r.channel.close_sender();
  EXPECT_EQ(r.run(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(r.recorder_stopped);
}

TEST(RecordLoop, WhatTheRecorderSendsAtTheStopIsWrittenEvenWhilePaused) {
  Recording r;
  r.channel.send(keys_step("A"));
  r.at_stop = {keys_step("B"), keys_step("C")};
  request_stop(*r.control);
  pause_run(*r.control);
  // Stopped before the loop looked: everything is drained, in order.
  EXPECT_EQ(r.run(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(RecordLoop, AClosedOverlayEndsTheRecording) {
  Recording r;
  r.overlay_closed = true;
  r.at_stop = {keys_step("Z")};
  EXPECT_EQ(r.run(), std::vector<std::string>{"Z"});
  EXPECT_TRUE(r.recorder_stopped);
  // The receiving end let go: later sends are refused.
  EXPECT_FALSE(r.channel.send(keys_step("late")));
}

class FakeOverlay : public RunOverlay {
 public:
  void update(const std::function<bool(OverlayState&)>& change) override {
    if (change(state)) ++repaints;
  }
  void close() override {}
  void wait() override {}
  bool closed() const override { return false; }
  OverlayState state;
  int repaints = 0;
};

TEST(RecordStep, CountsShowsItsSummaryAndWritesTheValueAsItCame) {
  std::vector<std::string> lines;
  SharedStdout out([&](std::string_view s) {
    lines.emplace_back(s);
    return true;
  });
  FakeOverlay overlay;
  std::uint64_t counter = 0;
  emit_record_step(out, &overlay, Lang::en, counter, keys_step("Enter"));
  EXPECT_EQ(counter, 1u);
  EXPECT_EQ(overlay.state.n, 1u);
  EXPECT_FALSE(overlay.state.line.empty());
  EXPECT_NE(overlay.state.line.find("Enter"), std::string::npos) << overlay.state.line;
  // Not a step at all: written as it came, shown with no text.
  Value odd = Value::parse(R"({"weird":[1]})");
  emit_record_step(out, &overlay, Lang::en, counter, odd);
  emit_record_step(out, nullptr, Lang::en, counter, keys_step("Tab"));
  EXPECT_EQ(counter, 3u);
  EXPECT_EQ(overlay.state.n, 2u);
  EXPECT_EQ(overlay.state.line, "");
  EXPECT_EQ(overlay.repaints, 2);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"kind":"recordStep","step":{"id":"","type":"ui.keys","enabled":true,"params":{"keys":"Enter"}}})" "\n",
                       R"({"kind":"recordStep","step":{"weird":[1]}})" "\n",
                       R"({"kind":"recordStep","step":{"id":"","type":"ui.keys","enabled":true,"params":{"keys":"Tab"}}})" "\n",
                   }));
}

}  // namespace
}  // namespace record_tests
}  // namespace kolvane
