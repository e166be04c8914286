// Socket addresses: parsing, loopback test and name look-up, the same on
// every platform.
#include "core/os/socket.h"

#include <charconv>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#endif

namespace kolvane {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view s) {
  unsigned v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

SocketAddr from_sockaddr(const void* sa, std::size_t len) {
  SocketAddr a;
  std::memcpy(a.bytes.data(), sa, len);
  a.len = static_cast<int>(len);
  return a;
}

}  // namespace

bool SocketAddr::is_loopback() const {
  sockaddr_storage ss{};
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
  detail::start_sockets();
  if (!hp.empty() && hp.front() == '[') {
    auto close = hp.find(']');
    if (close == std::string_view::npos || close + 1 >= hp.size() || hp[close + 1] != ':')
      return std::nullopt;
    auto port = parse_port(hp.substr(close + 2));
    if (!port) return std::nullopt;
    std::string host(hp.substr(1, close - 1));
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(*port);
    if (inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr) != 1) return std::nullopt;
    return from_sockaddr(&in6, sizeof in6);
  }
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
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  std::string service = std::to_string(*port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) return fail(detail::resolver_error_text(rc));
  std::vector<SocketAddr> out;
  for (addrinfo* p = res; p; p = p->ai_next)
    if ((p->ai_family == AF_INET || p->ai_family == AF_INET6) && p->ai_addrlen <= sizeof(SocketAddr::bytes))
      out.push_back(from_sockaddr(p->ai_addr, p->ai_addrlen));
  freeaddrinfo(res);
  if (out.empty()) return fail("could not resolve to any addresses");
  return out;
}

}  // namespace kolvane
