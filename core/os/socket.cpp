// Socket addresses (parsing, loopback test, name look-up) and the sockets'
// logic over the platform file's single calls, the same on every platform.
#include "core/os/socket.h"

#include <charconv>
#include <cstring>

#include "core/os/error.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using NativeSocket = SOCKET;
#else
#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
using NativeSocket = int;
#endif

namespace kolvane {
namespace {

// Turns host and port text into socket addresses, and builds connecting, sending, receiving and
// accepting from the single system calls in detail. An address travels as raw bytes in SocketAddr
// and is copied into the system's own types where its fields are needed. A new socket goes to its
// owner at once, so a failing return closes it. Waits are given a point in time rather than a
// duration, so going round a loop again does not lengthen them.
std::optional<std::uint16_t> parse_port(std::string_view s) {
  unsigned v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number in range: "80x" stops before the end, "70000" is above 65535,
  // and from_chars takes no sign for an unsigned value.
  if (ec != std::errc() || p != s.data() + s.size() || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// The caller keeps len within the 128 bytes of SocketAddr; resolve_host_port tests the resolver's
// lengths before calling. Bytes past len stay zero.
SocketAddr from_sockaddr(const void* sa, std::size_t len) {
  SocketAddr a;
  std::memcpy(a.bytes.data(), sa, len);
  a.len = static_cast<int>(len);
  return a;
}

std::string os_text(int code) { return os_error_text(static_cast<std::uint32_t>(code)); }

}  // namespace

bool SocketAddr::is_loopback() const {
  sockaddr_storage ss{};
  // Copied out because the byte array promises no alignment for a sockaddr. A default SocketAddr
  // is all zero, matches neither family and gives false.
  std::memcpy(&ss, bytes.data(), sizeof ss);
  if (ss.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (ss.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(&in6->sin6_addr, one, 16) == 0;
  }
  return false;
}

SocketAddr loopback_v4(std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(0x7f000001);
  return from_sockaddr(&in, sizeof in);
}

std::optional<SocketAddr> parse_socket_addr(std::string_view hp) {
  // resolve_host_port relies on this as well: it parses first, so sockets are started before its
  // getaddrinfo call.
  detail::start_sockets();
  if (!hp.empty() && hp.front() == '[') {
    auto close = hp.find(']');
    if (close == std::string_view::npos || close + 1 >= hp.size() || hp[close + 1] != ':')
      return std::nullopt;
    auto port = parse_port(hp.substr(close + 2));
    if (!port) return std::nullopt;
    // In "[::1]:9222" the bracket closes at 4, so the port begins at 6 and the host is the 3
    // characters from 1.
    std::string host(hp.substr(1, close - 1));
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(*port);
    if (inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr) != 1) return std::nullopt;
    return from_sockaddr(&in6, sizeof in6);
  }
  // An IPv6 address without brackets is refused: "::1:80" splits into "::1" and 80, and "::1" is
  // no IPv4 address.
  auto colon = hp.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto port = parse_port(hp.substr(colon + 1));
  if (!port) return std::nullopt;
  std::string host(hp.substr(0, colon));
  // inet_pton takes only the four-part dotted form, as an address should be.
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(*port);
  if (inet_pton(AF_INET, host.c_str(), &in.sin_addr) != 1) return std::nullopt;
  return from_sockaddr(&in, sizeof in);
}

Result<std::vector<SocketAddr>> resolve_host_port(std::string_view hp) {
  if (auto a = parse_socket_addr(hp)) return std::vector<SocketAddr>{*a};
  auto colon = hp.rfind(':');
  if (colon == std::string_view::npos) return fail("invalid socket address");
  auto port = parse_port(hp.substr(colon + 1));
  if (!port) return fail("invalid port value");
  std::string host(hp.substr(0, colon));
  // getaddrinfo wants the bare address. Bracketed text gets this far when inet_pton refused it,
  // for example for a scope such as fe80::1%eth0.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  // Naming one socket type keeps the resolver from listing an address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  std::string service = std::to_string(*port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) return fail(detail::resolver_error_text(rc));
  std::vector<SocketAddr> out;
  // Keeps the resolver's order. The addresses are copied, so the list can be freed before the
  // result is looked at.
  for (addrinfo* p = res; p; p = p->ai_next)
    if ((p->ai_family == AF_INET || p->ai_family == AF_INET6) && p->ai_addrlen <= sizeof(SocketAddr::bytes))
      out.push_back(from_sockaddr(p->ai_addr, p->ai_addrlen));
  freeaddrinfo(res);
  if (out.empty()) return fail("could not resolve to any addresses");
  return out;
}

// ---- Sockets over the platform's calls --------------------------------------

bool Socket::valid() const { return static_cast<bool>(h_); }

void Socket::close() { h_.reset(); }

std::string Socket::timeout_text() { return os_text(detail::timed_out_code()); }

// With neither a limit nor a stop flag this is one blocking connect. Otherwise the connect is
// started without blocking and waited for in slices, so that the flag and the limit are both
// looked at. If it succeeds at once, the wait is skipped.
Result<Socket> Socket::connect(const SocketAddr& addr,
                               std::optional<std::chrono::milliseconds> limit,
                               const std::atomic<bool>* stop) {
  detail::start_sockets();
  sockaddr_storage ss{};
  std::memcpy(&ss, addr.bytes.data(), sizeof ss);
  int err = 0;
  // Not inheritable: a browser started later must not hold our connection.
  Socket s(detail::open_socket(ss.ss_family, err));
  if (!s.valid()) return fail(os_text(err));
  const std::intptr_t h = s.h_.get();
  if (!limit && !stop) {
    if (detail::connect_socket(h, addr, err) != 0) return fail(os_text(err));
    return s;
  }
  detail::set_blocking(h, false);
  if (detail::connect_socket(h, addr, err) != 0) {
    if (!detail::connect_in_progress(err)) return fail(os_text(err));
    const auto end = limit ? std::optional(SteadyClock::now() + *limit) : std::nullopt;
    for (;;) {
      if (stop && stop->load()) return fail("stopped");
      // A slice ends after 200 ms or at the limit, whichever is sooner: a limit of 250 ms gives
      // waits of about 200 and 50 ms, then the timeout.
      auto slice = SteadyClock::now() + std::chrono::milliseconds(200);
      if (end && *end < slice) slice = *end;
      int w = detail::wait_socket(h, true, slice, err);
      if (w < 0) return fail(os_text(err));
      if (w > 0) break;
      if (end && SteadyClock::now() >= *end) return fail("connection timed out");
    }
    // Ready means only that the connect has ended, perhaps in failure; the socket itself holds the
    // outcome.
    if (int code = detail::connect_error(h)) return fail(os_text(code));
  }
  // The plain send_all needs a blocking socket, since it takes a would-block code for a failure.
  detail::set_blocking(h, true);
  return s;
}

// One send may take only part of the bytes, so the loop goes on with the rest. Empty input
// succeeds without a call.
Status Socket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    int err = 0;
    long n = detail::send_some(h_.get(), bytes.data(), bytes.size(), err);
    if (n < 0) return fail(os_text(err));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status Socket::send_all(std::string_view bytes, SteadyClock::time_point deadline) {
  // Without blocking, a full send buffer comes back as a would-block code, and the waiting is left
  // to wait_socket, which knows the deadline.
  detail::set_blocking(h_.get(), false);
  // Puts blocking mode back on each return, errors and timeouts included, so the connection can
  // still be used by the plain send_all.
  struct Blocking {
    std::intptr_t h;
    ~Blocking() { detail::set_blocking(h, true); }
  } restore{h_.get()};
  while (!bytes.empty()) {
    int err = 0;
    long n = detail::send_some(h_.get(), bytes.data(), bytes.size(), err);
    // Sending is tried before waiting, so even with a deadline already past, what the system takes
    // at once still goes out.
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (!detail::would_block(err)) return fail(os_text(err));
    int w = detail::wait_socket(h_.get(), true, deadline, err);
    if (w == 0) return fail(timeout_text());
    if (w < 0) return fail(os_text(err));
  }
  return {};
}

// The kind starts as failed, so the error paths only have to fill in the text.
RecvResult Socket::recv_some(char* buf, std::size_t max, SteadyClock::time_point deadline) {
  RecvResult r;
  int err = 0;
  int w = detail::wait_socket(h_.get(), false, deadline, err);
  if (w == 0) {
    r.kind = RecvResult::timed_out;
    r.error = timeout_text();
    return r;
  }
  if (w < 0) {
    r.error = os_text(err);
    return r;
  }
  long n = detail::recv_now(h_.get(), buf, max, err);
  if (n > 0) {
    r.kind = RecvResult::data;
    r.size = static_cast<std::size_t>(n);
  } else if (n == 0) {
    // max must be above 0, or an empty read would look like the end of the stream.
    r.kind = RecvResult::end;
  } else if (detail::would_block(err)) {
    // Readiness can be gone by the time of the read; this is reported as a timeout even if the
    // deadline is still ahead.
    r.kind = RecvResult::timed_out;
    r.error = timeout_text();
  } else {
    r.error = os_text(err);
  }
  return r;
}

// Turns off Nagle's algorithm, so a small message is not held back until earlier data is
// acknowledged.
void Socket::set_nodelay() {
  int one = 1;
  setsockopt(static_cast<NativeSocket>(h_.get()), IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<const char*>(&one), sizeof one);
}

// Ends both directions but keeps the handle, which is still released by close or by the owner.
void Socket::shutdown_both() { detail::shutdown_socket(h_.get()); }

Result<Listener> Listener::open_loopback() {
  detail::start_sockets();
  int err = 0;
  Listener l;
  l.s_ = Socket(detail::open_socket(AF_INET, err));
  if (!l.s_.valid()) return fail(os_text(err));
  const auto s = static_cast<NativeSocket>(l.s_.h_.get());
  // Port 0 lets the system pick a free port; getsockname below finds out which one, for port().
  SocketAddr a = loopback_v4(0);
  if (::bind(s, reinterpret_cast<const sockaddr*>(a.bytes.data()), a.len) != 0 ||
      ::listen(s, 8) != 0)
    return fail(os_text(detail::last_socket_error()));
  sockaddr_in in{};
  socklen_t len = sizeof in;
  getsockname(s, reinterpret_cast<sockaddr*>(&in), &len);
  l.port_ = ntohs(in.sin_port);
  return l;
}

Result<Socket> Listener::accept(SteadyClock::time_point deadline) {
  int err = 0;
  // A listening socket becomes readable when a connection is waiting to be accepted.
  int w = detail::wait_socket(s_.h_.get(), false, deadline, err);
  if (w == 0) return fail("connection timed out");
  if (w < 0) return fail(os_text(err));
  Socket c(detail::accept_socket(s_.h_.get(), err));
  if (!c.valid()) return fail(os_text(err));
  return c;
}

}  // namespace kolvane
