// Sockets on POSIX systems, for the native build and its tests.
#include "core/os/socket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/os/error.h"

namespace kolvane {
namespace {

std::string os_text(int code) { return os_error_text(static_cast<std::uint32_t>(code)); }

int fd_of(std::intptr_t h) { return static_cast<int>(h); }
int fd_of(const SocketHandle& h) { return fd_of(h.get()); }

int ms_until(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// Waits for `events` until the deadline: 1 ready, 0 time up, -1 error.
int wait_for(int fd, short events, SteadyClock::time_point deadline, int& err) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, ms_until(deadline));
    if (rc > 0) return 1;
    if (rc == 0) {
      if (SteadyClock::now() >= deadline) return 0;
      continue;
    }
    if (errno == EINTR) continue;
    err = errno;
    return -1;
  }
}

}  // namespace

namespace detail {
void start_sockets() {}
std::string resolver_error_text(int code) { return gai_strerror(code); }
}  // namespace detail

void SocketHandleTraits::close(std::intptr_t h) { ::close(fd_of(h)); }

bool Socket::valid() const { return static_cast<bool>(h_); }

void Socket::close() { h_.reset(); }

std::string Socket::timeout_text() { return os_text(ETIMEDOUT); }

Result<Socket> Socket::connect(const SocketAddr& addr, std::optional<std::chrono::milliseconds> limit) {
  sockaddr_storage ss{};
  std::memcpy(&ss, addr.bytes.data(), sizeof ss);
  int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_text(errno));
  Socket s(fd);
  if (!limit) {
    int rc;
    do rc = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), addr.len);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(os_text(errno));
    return s;
  }
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), addr.len) != 0) {
    if (errno != EINPROGRESS) return fail(os_text(errno));
    int err = 0;
    int w = wait_for(fd, POLLOUT, SteadyClock::now() + *limit, err);
    if (w == 0) return fail("connection timed out");
    if (w < 0) return fail(os_text(err));
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(os_text(errno));
    if (err != 0) return fail(os_text(err));
  }
  fcntl(fd, F_SETFL, flags);
  return s;
}

Status Socket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_of(h_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

RecvResult Socket::recv_some(char* buf, std::size_t max, SteadyClock::time_point deadline) {
  RecvResult r;
  int err = 0;
  int w = wait_for(fd_of(h_), POLLIN, deadline, err);
  if (w == 0) {
    r.kind = RecvResult::timed_out;
    r.error = timeout_text();
    return r;
  }
  if (w < 0) {
    r.error = os_text(err);
    return r;
  }
  for (;;) {
    ssize_t n = ::recv(fd_of(h_), buf, max, MSG_DONTWAIT);
    if (n > 0) {
      r.kind = RecvResult::data;
      r.size = static_cast<std::size_t>(n);
    } else if (n == 0) {
      r.kind = RecvResult::end;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      r.kind = RecvResult::timed_out;
      r.error = timeout_text();
    } else {
      r.error = os_text(errno);
    }
    return r;
  }
}

void Socket::set_nodelay() {
  int one = 1;
  setsockopt(fd_of(h_), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void Socket::shutdown_both() { ::shutdown(fd_of(h_), SHUT_RDWR); }

Result<Listener> Listener::open_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_text(errno));
  Listener l;
  l.s_ = Socket(fd);
  SocketAddr a = loopback_v4(0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(a.bytes.data()), a.len) != 0 || ::listen(fd, 8) != 0)
    return fail(os_text(errno));
  sockaddr_in in{};
  socklen_t len = sizeof in;
  getsockname(fd, reinterpret_cast<sockaddr*>(&in), &len);
  l.port_ = ntohs(in.sin_port);
  return l;
}

Result<Socket> Listener::accept(SteadyClock::time_point deadline) {
  int err = 0;
  int w = wait_for(fd_of(s_.h_), POLLIN, deadline, err);
  if (w == 0) return fail("connection timed out");
  if (w < 0) return fail(os_text(err));
  int fd = ::accept4(fd_of(s_.h_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return fail(os_text(errno));
  return Socket(fd);
}

}  // namespace kolvane
