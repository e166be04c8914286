// Sockets on Windows (Winsock). Reads wait with select for the time left;
// SO_RCVTIMEO is never used, since a recv it ends leaves the socket in an
// undefined state.
#include "core/os/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mutex>

#include "core/os/error.h"

namespace kolvane {
namespace {

std::string os_text(int code) { return os_error_text(static_cast<std::uint32_t>(code)); }

SOCKET sock_of(std::intptr_t h) { return static_cast<SOCKET>(h); }
SOCKET sock_of(const SocketHandle& h) { return sock_of(h.get()); }

timeval time_left(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now()).count();
  if (left < 0) left = 0;
  if (left > 1000000000LL) left = 1000000000LL;
  timeval tv;
  tv.tv_sec = static_cast<long>(left / 1000000);
  tv.tv_usec = static_cast<long>(left % 1000000);
  return tv;
}

// Waits until the socket is readable (or writable) or the deadline: 1 ready,
// 0 time up, -1 error.
int wait_for(SOCKET s, bool write, SteadyClock::time_point deadline, int& err) {
  for (;;) {
    fd_set set, ex;
    FD_ZERO(&set);
    FD_ZERO(&ex);
    FD_SET(s, &set);
    FD_SET(s, &ex);
    timeval tv = time_left(deadline);
    int rc = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &ex, &tv);
    if (rc > 0) return 1;
    if (rc == 0) {
      if (SteadyClock::now() >= deadline) return 0;
      continue;
    }
    err = WSAGetLastError();
    return -1;
  }
}

}  // namespace

namespace detail {
void start_sockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}
std::string resolver_error_text(int code) { return os_text(code); }
}  // namespace detail

void SocketHandleTraits::close(std::intptr_t h) { closesocket(sock_of(h)); }

bool Socket::valid() const { return static_cast<bool>(h_); }

void Socket::close() { h_.reset(); }

std::string Socket::timeout_text() { return os_text(WSAETIMEDOUT); }

Result<Socket> Socket::connect(const SocketAddr& addr, std::optional<std::chrono::milliseconds> limit) {
  detail::start_sockets();
  const auto* sa = reinterpret_cast<const sockaddr*>(addr.bytes.data());
  // Not inheritable: a browser started later must not hold our connection.
  SOCKET s = WSASocketW(sa->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return fail(os_text(WSAGetLastError()));
  Socket out(static_cast<std::intptr_t>(s));
  if (!limit) {
    if (::connect(s, sa, addr.len) != 0) return fail(os_text(WSAGetLastError()));
    return out;
  }
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  if (::connect(s, sa, addr.len) != 0) {
    int e = WSAGetLastError();
    if (e != WSAEWOULDBLOCK) return fail(os_text(e));
    fd_set wr, ex;
    FD_ZERO(&wr);
    FD_ZERO(&ex);
    FD_SET(s, &wr);
    FD_SET(s, &ex);
    timeval tv = time_left(SteadyClock::now() + *limit);
    int rc = ::select(0, nullptr, &wr, &ex, &tv);
    if (rc == 0) return fail("connection timed out");
    if (rc < 0) return fail(os_text(WSAGetLastError()));
    int err = 0;
    int len = sizeof err;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (FD_ISSET(s, &ex) || err != 0) return fail(os_text(err ? err : WSAECONNREFUSED));
  }
  u_long off = 0;
  ioctlsocket(s, FIONBIO, &off);
  return out;
}

Status Socket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    int chunk = bytes.size() > 1u << 30 ? 1 << 30 : static_cast<int>(bytes.size());
    int n = ::send(sock_of(h_), bytes.data(), chunk, 0);
    if (n == SOCKET_ERROR) return fail(os_text(WSAGetLastError()));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

RecvResult Socket::recv_some(char* buf, std::size_t max, SteadyClock::time_point deadline) {
  RecvResult r;
  int err = 0;
  int w = wait_for(sock_of(h_), false, deadline, err);
  if (w == 0) {
    r.kind = RecvResult::timed_out;
    r.error = timeout_text();
    return r;
  }
  if (w < 0) {
    r.error = os_text(err);
    return r;
  }
  int want = max > 1u << 30 ? 1 << 30 : static_cast<int>(max);
  int n = ::recv(sock_of(h_), buf, want, 0);
  if (n > 0) {
    r.kind = RecvResult::data;
    r.size = static_cast<std::size_t>(n);
  } else if (n == 0) {
    r.kind = RecvResult::end;
  } else {
    int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAETIMEDOUT) {
      r.kind = RecvResult::timed_out;
      r.error = timeout_text();
    } else {
      r.error = os_text(e);
    }
  }
  return r;
}

void Socket::set_nodelay() {
  BOOL one = TRUE;
  setsockopt(sock_of(h_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

void Socket::shutdown_both() { ::shutdown(sock_of(h_), SD_BOTH); }

Result<Listener> Listener::open_loopback() {
  detail::start_sockets();
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return fail(os_text(WSAGetLastError()));
  Listener l;
  l.s_ = Socket(static_cast<std::intptr_t>(s));
  SocketAddr a = loopback_v4(0);
  if (::bind(s, reinterpret_cast<const sockaddr*>(a.bytes.data()), a.len) != 0 || ::listen(s, 8) != 0)
    return fail(os_text(WSAGetLastError()));
  sockaddr_in in{};
  int len = sizeof in;
  getsockname(s, reinterpret_cast<sockaddr*>(&in), &len);
  l.port_ = ntohs(in.sin_port);
  return l;
}

Result<Socket> Listener::accept(SteadyClock::time_point deadline) {
  int err = 0;
  int w = wait_for(sock_of(s_.h_), false, deadline, err);
  if (w == 0) return fail("connection timed out");
  if (w < 0) return fail(os_text(err));
  SOCKET c = ::accept(sock_of(s_.h_), nullptr, nullptr);
  if (c == INVALID_SOCKET) return fail(os_text(WSAGetLastError()));
  SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
  return Socket(static_cast<std::intptr_t>(c));
}

}  // namespace kolvane
