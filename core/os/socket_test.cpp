#include "core/os/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace kolvane {
namespace socket_tests {
namespace {

struct Pair {
  Socket server, client;
};

Pair connected_pair() {
  Pair p;
  auto l = Listener::open_loopback();
  if (!l) return p;
  auto c = Socket::connect(loopback_v4(l->port()), std::chrono::seconds(5));
  if (!c) return p;
  p.client = std::move(*c);
  if (auto s = l->accept(SteadyClock::now() + std::chrono::seconds(5))) p.server = std::move(*s);
  return p;
}

// Under Wine a blocking send to a peer that read all it was sent and then
// closed can wait for ever; a send with a deadline learns the peer has gone.
TEST(Socket, SendWithADeadlineEndsOnAPeerThatReadAllAndClosed) {
  Pair p = connected_pair();
  ASSERT_TRUE(p.server.valid() && p.client.valid());
  const std::string mib(1 << 20, 'x');
  std::size_t got = 0;
  std::thread reader([&] {
    char buf[16384];
    while (got < 2 * mib.size()) {
      RecvResult r = p.client.recv_some(buf, sizeof buf, SteadyClock::now() + std::chrono::seconds(20));
      if (r.kind != RecvResult::data) break;
      got += r.size;
    }
    p.client.close();
  });
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(p.server.send_all(mib, SteadyClock::now() + std::chrono::seconds(20)));
  reader.join();
  ASSERT_EQ(got, 2 * mib.size());
  Status sent;
  for (int i = 0; i < 64 && sent; ++i) sent = p.server.send_all(mib, SteadyClock::now() + std::chrono::seconds(20));
  ASSERT_FALSE(sent);
  EXPECT_NE(sent.error(), Socket::timeout_text());
}

// A peer that reads nothing: the send gives the timeout text by its deadline,
// and the connection still serves afterwards.
TEST(Socket, SendWithADeadlineToAPeerThatDoesNotRead) {
  Pair p = connected_pair();
  ASSERT_TRUE(p.server.valid() && p.client.valid());
  const std::string flood(64u << 20, 'x');
  Status sent = p.server.send_all(flood, SteadyClock::now() + std::chrono::seconds(1));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), Socket::timeout_text());
  ASSERT_TRUE(p.client.send_all("ping"));
  char buf[8];
  RecvResult r = p.server.recv_some(buf, sizeof buf, SteadyClock::now() + std::chrono::seconds(20));
  ASSERT_EQ(r.kind, RecvResult::data);
  EXPECT_EQ(std::string(buf, r.size), "ping");
}

}  // namespace
}  // namespace socket_tests
}  // namespace kolvane
