/*
 * Feeds a run's events through the event sink into a fake panel and checks the state they leave.
 * The fake applies each change at once to a plain struct, so the test can read its fields
 * directly, and it counts a repaint only when the change answers true.
 */
#include "runner/own_windows.h"

#include <gtest/gtest.h>

#include "runner/sink.h"

namespace kolvane {
namespace own_windows_tests {
namespace {

// Records what the sink does to the panel.
class FakeOverlay : public RunOverlay {
 public:
  void update(const std::function<bool(OverlayState&)>& change) override {
    if (change(state)) ++repaints;
  }
  void close() override { closed_ = true; }
  void wait() override {}
  bool closed() const override { return closed_; }

  OverlayState state;
  int repaints = 0;
  bool closed_ = false;
};

TEST(OverlayEvents, StepsLogsAndHaltsUpdateThePanel) {
  FakeOverlay overlay;
  overlay.state.total = 4;
  SharedStdout out([](std::string_view) { return true; });
  RunLog no_log;
  EventSink sink = make_event_sink(false, out, no_log, &overlay);

  sink(ev::Start{"demo", 4});
  sink(ev::Step{"s1", "Wait · 1 s", 1});
  sink(ev::Log{"info", "waiting"});
  EXPECT_EQ(overlay.state.n, 1u);
  EXPECT_EQ(overlay.state.line, "Wait · 1 s");
  EXPECT_EQ(overlay.state.log, "waiting");
  sink(ev::StepDone{"s1", true, 1000, std::nullopt});
  sink(ev::Paused{"s2"});
  EXPECT_EQ(overlay.state.status, OverlayStatus::Paused);
  sink(ev::Resumed{});
  EXPECT_EQ(overlay.state.status, OverlayStatus::Paused);  // until the next step begins
  sink(ev::Step{"s2", "Click", 2});
  EXPECT_EQ(overlay.state.status, OverlayStatus::Running);
  // The new step has cleared the log text of the one before, so "waiting" does not stay beside
  // "Click".
  EXPECT_EQ(overlay.state.log, "");
  // These two change nothing, so the count stays at four: two steps, one log line and one pause.
  sink(ev::Var{"x", 1});
  sink(ev::End{true, false, std::nullopt, 5});
  // Start, stepDone, resumed, var and end leave the panel alone.
  EXPECT_EQ(overlay.repaints, 4);
}

}  // namespace
}  // namespace own_windows_tests
}  // namespace kolvane
