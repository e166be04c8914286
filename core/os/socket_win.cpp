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

// Supplies the detail calls of socket.h with Winsock, where codes come from WSAGetLastError and
// lengths are ints. Winsock has to be started before other calls, which start_sockets does once
// for the process. wait_socket uses select and also watches for exceptional states, since a failed
// connect shows up there; connect_error then turns that state into a code.
SOCKET sock_of(std::intptr_t h) { return static_cast<SOCKET>(h); }

// Held between 0 and 1000 seconds, then split: 1500000 microseconds become 1 s and 500000 us. When
// the cap ends a wait early, wait_socket goes round again.
timeval time_left(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now()).count();
  if (left < 0) left = 0;
  if (left > 1000000000LL) left = 1000000000LL;
  timeval tv;
  tv.tv_sec = static_cast<long>(left / 1000000);
  tv.tv_usec = static_cast<long>(left % 1000000);
  return tv;
}

// Whether the socket is in an exceptional state now (a failed connect).
bool has_exception(SOCKET s) {
  fd_set ex;
  FD_ZERO(&ex);
  FD_SET(s, &ex);
  // A zero time makes select look once and return; a null pointer would make it wait without
  // limit.
  timeval none{0, 0};
  return ::select(0, nullptr, nullptr, &ex, &none) > 0 && FD_ISSET(s, &ex);
}

// Keeps a size within int: a 3 GiB send is offered as 1 GiB at most, and the loops in send_all
// pass on the rest.
constexpr std::size_t kMaxChunk = 1u << 30;

int chunk_of(std::size_t size) { return size > kMaxChunk ? static_cast<int>(kMaxChunk) : static_cast<int>(size); }

}  // namespace

void SocketHandleTraits::close(std::intptr_t h) { closesocket(sock_of(h)); }

namespace detail {

void start_sockets() {
  // Threads may get here together; call_once makes the others wait until the first has finished
  // starting Winsock.
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}

std::string resolver_error_text(int code) { return os_error_text(static_cast<std::uint32_t>(code)); }

int last_socket_error() { return WSAGetLastError(); }

std::intptr_t open_socket(int family, int& err) {
  SOCKET s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    err = WSAGetLastError();
    return -1;
  }
  return static_cast<std::intptr_t>(s);
}

int connect_socket(std::intptr_t s, const SocketAddr& addr, int& err) {
  if (::connect(sock_of(s), reinterpret_cast<const sockaddr*>(addr.bytes.data()), addr.len) == 0)
    return 0;
  err = WSAGetLastError();
  return -1;
}

int wait_socket(std::intptr_t h, bool write, SteadyClock::time_point deadline, int& err) {
  SOCKET s = sock_of(h);
  for (;;) {
    // select overwrites the sets with its result, so they are filled afresh in each round.
    fd_set set, ex;
    FD_ZERO(&set);
    FD_ZERO(&ex);
    FD_SET(s, &set);
    // Windows reports a failed non-blocking connect here and not as writable; without this set the
    // wait would run on to its deadline.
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

long send_some(std::intptr_t s, const char* data, std::size_t size, int& err) {
  int n = ::send(sock_of(s), data, chunk_of(size), 0);
  if (n == SOCKET_ERROR) {
    err = WSAGetLastError();
    return -1;
  }
  return n;
}

long recv_now(std::intptr_t s, char* buf, std::size_t max, int& err) {
  int n = ::recv(sock_of(s), buf, chunk_of(max), 0);
  if (n == SOCKET_ERROR) {
    err = WSAGetLastError();
    return -1;
  }
  return n;
}

std::intptr_t accept_socket(std::intptr_t s, int& err) {
  SOCKET c = ::accept(sock_of(s), nullptr, nullptr);
  if (c == INVALID_SOCKET) {
    err = WSAGetLastError();
    return -1;
  }
  // accept has no flag against inheritance, so it is turned off on the new handle.
  SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
  return static_cast<std::intptr_t>(c);
}

void set_blocking(std::intptr_t s, bool blocking) {
  // FIONBIO asks for non-blocking mode, the reverse of the parameter.
  u_long on = blocking ? 0 : 1;
  ioctlsocket(sock_of(s), FIONBIO, &on);
}

int connect_error(std::intptr_t h) {
  SOCKET s = sock_of(h);
  int err = 0;
  int len = sizeof err;
  getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
  // An exceptional state without a code still means failure; returning 0 would make
  // Socket::connect take it for a success.
  if (err == 0 && has_exception(s)) err = WSAECONNREFUSED;
  return err;
}

void shutdown_socket(std::intptr_t s) { ::shutdown(sock_of(s), SD_BOTH); }

// Winsock gives this code for a non-blocking connect under way, where POSIX gives EINPROGRESS.
bool connect_in_progress(int err) { return err == WSAEWOULDBLOCK; }

// WSAETIMEDOUT is included, so recv_some reports it as timed_out and not as failed.
bool would_block(int err) { return err == WSAEWOULDBLOCK || err == WSAETIMEDOUT; }

int timed_out_code() { return WSAETIMEDOUT; }

}  // namespace detail

}  // namespace kolvane
