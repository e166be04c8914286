#include "core/browser/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/testing/test_browser_server.h"

namespace kolvane {
namespace http_tests {
namespace {

using testing::FakeServer;
using testing::Peer;

TEST(HttpHead, ContentLengthRules) {
  struct Case {
    const char* head;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", 12},
      {"HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\n", 12},
      {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:   +7  \r\n\r\n", 7},
      // unreadable values are passed over for a later readable one
      {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\nContent-Length: 5\r\n\r\n", 5},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\nContent-Length: 99999999999999999999\r\n\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 3\r\n\r\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(http_content_length(c.head), c.want) << c.head;
}

TEST(HttpHead, OnlyStatus200IsAccepted) {
  EXPECT_TRUE(http_status_ok("HTTP/1.1 200 OK\r\n\r\n"));
  EXPECT_TRUE(http_status_ok("HTTP/1.0 200\r\n\r\n"));
  EXPECT_EQ(http_status_ok("HTTP/1.1 404 Not Found\r\nA: b\r\n\r\n").error(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(http_status_ok("HTTP/2 200\r\n\r\n").error(), "HTTP/2 200");
  EXPECT_FALSE(http_status_ok("HTTP/1.1 20"));
}

// Serves one exchange: checks the request, then writes `answer` in the given
// pieces and closes unless told to keep the connection open a while.
FakeServer::Handler answer_with(std::vector<std::string> pieces, std::string* request, bool linger = false) {
  return [pieces, request, linger](Peer& p) {
    *request = p.read_head();
    for (const auto& piece : pieces) {
      p.send(piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Chromium ignores "Connection: close": the client must stop at the length.
    if (linger) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  };
}

TEST(DevtoolsHttp, Exchanges) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool linger;
    std::string want_body;  // or the error
    bool ok;
  };
  const Case cases[] = {
      {"length in lower case, read to 12 bytes on an open connection",
       {"HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\nhello", " world!"}, true, "hello world!", true},
      {"head split across reads", {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 2\r", "\n\r", "\nok"}, false, "ok", true},
      {"no length: read to the end", {"HTTP/1.1 200 OK\r\n\r\n[1,", "2]"}, false, "[1,2]", true},
      {"empty body", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, false, "", true},
      {"status line of another status", {"HTTP/1.1 404 Not Found\r\n\r\nnothing"}, false, "HTTP/1.1 404 Not Found",
       false},
      {"stream ends before the head", {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n"}, false, "bad HTTP response", false},
      {"length longer than the stream", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, false, "abc", true},
      {"bytes past the length are not the body", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA"}, true, "ok",
       true},
  };
  for (const Case& c : cases) {
    std::string request;
    FakeServer server({answer_with(c.pieces, &request, c.linger)});
    auto r = devtools_http(server.port(), "GET", "/json/version");
    ASSERT_EQ(r.ok(), c.ok) << c.name << ": " << (r ? *r : r.error());
    EXPECT_EQ(r ? *r : r.error(), c.want_body) << c.name;
    EXPECT_EQ(request, "GET /json/version HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                           "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")
        << c.name;
  }
}

// A program on the port that is no browser: one that never answers, one
// that never ends its head, one that never stops sending. Each exchange
// ends by its deadline or at the size cap, not when the server lets go
// (which it does only after 30 s, or when the client has gone). The floods
// reach the cap long before the whole exchange's limit, however busy the
// machine; a short deadline would end a body without a length first.
TEST(DevtoolsHttp, EndsByItsDeadlineAndWithinItsSize) {
  const std::string mib(1 << 20, 'x');
  const auto whole = SteadyClock::time_point::max();
  struct Case {
    const char* name;
    std::string head;   // sent once, first
    std::string piece;  // sent every 50 ms afterwards
    bool short_deadline;
    std::string want;   // the error
  };
  const Case cases[] = {
      {"silent", "", "", true, Socket::timeout_text()},
      {"head that never ends", "HTTP/1.1 200 OK\r\nX-Slow: ", "a", true, Socket::timeout_text()},
      {"body without a length that never ends", "HTTP/1.1 200 OK\r\n\r\n", mib, false, "HTTP response too large"},
      {"head that floods", "HTTP/1.1 200 OK\r\nX-Big: ", mib, false, "HTTP response too large"},
      {"length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n", "", true,
       "HTTP response too large"},
  };
  for (const Case& c : cases) {
    FakeServer server({[&c](Peer& p) {
      p.read_head();
      if (!c.head.empty()) p.send(c.head);
      p.hold(c.piece);
    }});
    auto r = devtools_http(server.port(), "GET", "/json/version", nullptr,
                           c.short_deadline ? SteadyClock::now() + std::chrono::seconds(1) : whole);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
}

// The stop flag ends an exchange that would otherwise last its whole limit.
TEST(DevtoolsHttp, StopEndsTheExchange) {
  FakeServer server({[](Peer& p) {
    p.read_head();
    p.hold();
  }});
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  auto r = devtools_http(server.port(), "GET", "/json/list", &stop);
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "stopped");
}

TEST(DevtoolsHttp, RefusedConnectionGivesTheSystemText) {
  std::uint16_t port;
  {
    auto l = Listener::open_loopback();
    ASSERT_TRUE(l);
    port = l->port();
  }
  auto r = devtools_http(port, "GET", "/json/version");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
}

}  // namespace
}  // namespace http_tests
}  // namespace kolvane
