// Sockets on POSIX systems, for the native build and its tests.
#include "core/os/socket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/os/error.h"

namespace kolvane {
namespace {

// Supplies the detail calls of socket.h with POSIX sockets, whose descriptors travel as intptr_t.
// Calls that can fail give -1 and pass errno on through err, so the shared code can sort the codes
// with would_block and connect_in_progress. Waiting is done in wait_socket with poll, and recv_now
// then reads without blocking.
int socket_fd(std::intptr_t h) { return static_cast<int>(h); }

// Rounds down and stops at 1000000 ms, so the value fits poll's int. With 0.4 ms left it gives 0,
// and wait_socket polls again until the deadline has really passed.
int ms_until(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// A call's result: -1 with the code in `err`.
template <class T>
T checked(T rc, int& err) {
  if (rc < 0) err = errno;
  return rc < 0 ? -1 : rc;
}

}  // namespace

void SocketHandleTraits::close(std::intptr_t h) { ::close(socket_fd(h)); }

namespace detail {

void start_sockets() {}

// getaddrinfo has error codes of its own, which are not errno values.
std::string resolver_error_text(int code) { return gai_strerror(code); }

int last_socket_error() { return errno; }

std::intptr_t open_socket(int family, int& err) {
  // Setting close-on-exec in the same call leaves no moment in which another thread could start a
  // child that inherits the socket.
  return checked(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0), err);
}

int connect_socket(std::intptr_t s, const SocketAddr& addr, int& err) {
  sockaddr_storage ss{};
  std::memcpy(&ss, addr.bytes.data(), sizeof ss);
  int rc;
  do rc = ::connect(socket_fd(s), reinterpret_cast<sockaddr*>(&ss), addr.len);
  while (rc != 0 && errno == EINTR);
  return checked(rc, err);
}

int wait_socket(std::intptr_t s, bool write, SteadyClock::time_point deadline, int& err) {
  for (;;) {
    pollfd p{socket_fd(s), static_cast<short>(write ? POLLOUT : POLLIN), 0};
    int rc = ::poll(&p, 1, ms_until(deadline));
    // Errors and hang-ups wake poll too and count as ready; the call that follows then meets the
    // failure itself.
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

long send_some(std::intptr_t s, const char* data, std::size_t size, int& err) {
  ssize_t n;
  // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which ends the
  // process by default.
  do n = ::send(socket_fd(s), data, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return checked(static_cast<long>(n), err);
}

long recv_now(std::intptr_t s, char* buf, std::size_t max, int& err) {
  ssize_t n;
  // MSG_DONTWAIT keeps this read from blocking even on a blocking socket, should the readiness be
  // gone.
  do n = ::recv(socket_fd(s), buf, max, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return checked(static_cast<long>(n), err);
}

std::intptr_t accept_socket(std::intptr_t s, int& err) {
  return checked(::accept4(socket_fd(s), nullptr, nullptr, SOCK_CLOEXEC), err);
}

void set_blocking(std::intptr_t s, bool blocking) {
  // The other status flags are read first and kept.
  int flags = fcntl(socket_fd(s), F_GETFL, 0);
  fcntl(socket_fd(s), F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

int connect_error(std::intptr_t s) {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a second call would not see the same failure.
  if (getsockopt(socket_fd(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

void shutdown_socket(std::intptr_t s) { ::shutdown(socket_fd(s), SHUT_RDWR); }

bool connect_in_progress(int err) { return err == EINPROGRESS; }

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

int timed_out_code() { return ETIMEDOUT; }

}  // namespace detail

}  // namespace kolvane
