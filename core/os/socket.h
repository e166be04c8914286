// TCP sockets for the browser's DevTools endpoints on this computer. Reads
// wait for readiness with the time left and then read, so a time limit
// never leaves the socket in an undefined state (a recv ended by the
// socket's own read time limit does on Windows).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/owner.h"
#include "core/result.h"

namespace kolvane {

using SteadyClock = std::chrono::steady_clock;

// One resolved address (an IPv4 or IPv6 socket address with its port).
struct SocketAddr {
  std::array<unsigned char, 128> bytes{};
  int len = 0;
  bool is_loopback() const;
};

// "127.0.0.1:9222" or "[::1]:9222" read as an address, or nothing.
std::optional<SocketAddr> parse_socket_addr(std::string_view host_port);
SocketAddr loopback_v4(std::uint16_t port);

// "host:port" looked up by name when it is not an address. Errors:
// "invalid socket address", "invalid port value", the resolver's text, or
// "could not resolve to any addresses".
Result<std::vector<SocketAddr>> resolve_host_port(std::string_view host_port);

// The outcome of one read: bytes, the end of the stream, the deadline, or a
// failure with the system's text.
struct RecvResult {
  enum Kind { data, end, timed_out, failed } kind = failed;
  std::size_t size = 0;
  std::string error;
};

// A socket descriptor, or a Winsock SOCKET (-1 is both an invalid
// descriptor and INVALID_SOCKET).
struct SocketHandleTraits {
  using type = std::intptr_t;
  static type none() { return -1; }
  static bool valid(type v) { return v != -1; }
  static void close(type v);
};
using SocketHandle = Owner<SocketHandleTraits>;

class Socket {
 public:
  Socket() = default;

  // Without a time limit the connect blocks as long as the system lets it;
  // with one, its expiry gives "connection timed out". With a stop flag the
  // wait looks at it every 200 ms and gives "stopped" once it is set.
  static Result<Socket> connect(const SocketAddr& addr,
                                std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                const std::atomic<bool>* stop = nullptr);

  bool valid() const;
  Status send_all(std::string_view bytes);
  // Sends all of `bytes` by `deadline`, or gives the timeout text with what
  // was left unsent dropped. A blocking send under Wine can miss that a peer
  // which read everything and then closed has gone, and never return.
  Status send_all(std::string_view bytes, SteadyClock::time_point deadline);
  // Reads up to `max` bytes once the socket is readable or the deadline has
  // passed (one check is made even when it has already passed).
  RecvResult recv_some(char* buf, std::size_t max, SteadyClock::time_point deadline);
  void set_nodelay();
  void shutdown_both();
  void close();

  // The system's text for an expired read time limit, as a timed-out read
  // would report it.
  static std::string timeout_text();

 private:
  friend class Listener;
  explicit Socket(std::intptr_t h) : h_(h) {}
  SocketHandle h_;
};

// A listening socket on 127.0.0.1, for servers of tests on this computer.
class Listener {
 public:
  static Result<Listener> open_loopback();
  std::uint16_t port() const { return port_; }
  Result<Socket> accept(SteadyClock::time_point deadline);

 private:
  Socket s_;
  std::uint16_t port_ = 0;
};

namespace detail {
// Provided by the platform file, each a single system call (an interrupted
// one is retried); a failure gives -1 and the system's code in `err`.
void start_sockets();  // once, before the first socket
std::string resolver_error_text(int code);
int last_socket_error();
// A stream socket that no child process inherits.
std::intptr_t open_socket(int family, int& err);
int connect_socket(std::intptr_t s, const SocketAddr& addr, int& err);
// Waits until the socket is readable (or writable) or the deadline: 1 ready,
// 0 time up, -1 error.
int wait_socket(std::intptr_t s, bool write, SteadyClock::time_point deadline, int& err);
long send_some(std::intptr_t s, const char* data, std::size_t size, int& err);
// Once wait_socket saw the socket readable: 0 is the end of the stream.
long recv_now(std::intptr_t s, char* buf, std::size_t max, int& err);
std::intptr_t accept_socket(std::intptr_t s, int& err);
void set_blocking(std::intptr_t s, bool blocking);
// The outcome of a connect that did not finish at once: 0, or the code.
int connect_error(std::intptr_t s);
void shutdown_socket(std::intptr_t s);
// The codes of a connect under way, of a read with nothing to read, and of
// an expired time limit.
bool connect_in_progress(int err);
bool would_block(int err);
int timed_out_code();
}  // namespace detail

}  // namespace kolvane
