#include "core/desktop/step_channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace kolvane {
namespace step_channel_tests {
namespace {

using std::chrono::milliseconds;

TEST(StepChannel, InOrderThenClosed) {
  StepChannel c;
  EXPECT_TRUE(c.send(1));
  EXPECT_TRUE(c.send(2));
  EXPECT_EQ(c.try_receive(), Value(1));
  c.close_sender();
  // What was sent before the close is still delivered.
  EXPECT_FALSE(c.closed());
  EXPECT_EQ(c.receive_for(milliseconds(10)), Value(2));
  EXPECT_TRUE(c.closed());
  EXPECT_EQ(c.receive_for(milliseconds(10000)), std::nullopt);  // at once, not after the limit
}

TEST(StepChannel, ReceiverWakesOnSendAndSenderSeesAGoneReceiver) {
  StepChannel c;
  EXPECT_EQ(c.try_receive(), std::nullopt);
  EXPECT_FALSE(c.closed());
  std::thread sender([&] {
    std::this_thread::sleep_for(milliseconds(50));
    c.send("x");
  });
  EXPECT_EQ(c.receive_for(milliseconds(20000)), Value("x"));
  sender.join();
  c.close_receiver();
  EXPECT_FALSE(c.send("dropped"));
}

}  // namespace
}  // namespace step_channel_tests
}  // namespace kolvane
