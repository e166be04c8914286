#include "core/browser/http.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "core/ascii.h"
#include "core/os/socket.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

constexpr std::size_t kReceiveChunk = 8192;
constexpr auto kConnectLimit = std::chrono::milliseconds(800);
constexpr auto kSlice = std::chrono::milliseconds(200);

std::string first_line(std::string_view head) {
  auto nl = head.find('\n');
  std::string_view line = head.substr(0, nl);
  if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

std::string devtools_request(std::string_view method, std::string_view path, std::uint16_t port) {
  std::string r;
  r.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: 127.0.0.1:");
  r.append(std::to_string(port)).append("\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  return r;
}

Status http_status_ok(std::string_view head) {
  if (head.size() >= 12 && (head.substr(0, 12) == "HTTP/1.1 200" || head.substr(0, 12) == "HTTP/1.0 200"))
    return {};
  return fail(first_line(head));
}

std::optional<std::uint64_t> http_content_length(std::string_view head) {
  while (!head.empty()) {
    auto nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head = nl == std::string_view::npos ? std::string_view{} : head.substr(nl + 1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!ascii_iequals(trim_ascii_space(line.substr(0, colon)), "content-length")) continue;
    std::string_view v = trim_ascii_space(line.substr(colon + 1));
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size()) continue;
    return n;
  }
  return std::nullopt;
}

Result<std::string> read_http_response(const HttpRead& read, SteadyClock::time_point deadline,
                                       const std::atomic<bool>* stop) {
  std::string buf;
  char chunk[kReceiveChunk];
  // One read; nothing when the deadline passed or the run was stopped.
  auto next = [&](RecvResult& r) -> Status {
    for (;;) {
      if (stop && stop->load()) return fail("stopped");
      auto now = SteadyClock::now();
      if (now >= deadline) return fail(Socket::timeout_text());
      r = read(chunk, sizeof chunk, std::min(deadline, now + kSlice));
      if (r.kind != RecvResult::timed_out) return {};
    }
  };

  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    RecvResult r;
    if (auto ok = next(r); !ok) return ok.take_error();
    if (r.kind == RecvResult::end) return fail("bad HTTP response");
    if (r.kind != RecvResult::data) return fail(r.error);
    // Search from a little before the new bytes: the mark may straddle reads.
    std::size_t from = buf.size() >= 3 ? buf.size() - 3 : 0;
    buf.append(chunk, r.size);
    auto at = buf.find("\r\n\r\n", from);
    if (at != std::string::npos) head_end = at + 4;
    // Past this size without the mark, the head can only end beyond the cap.
    else if (buf.size() > kMaxHttpResponse + 3) return fail("HTTP response too large");
  }
  if (head_end > kMaxHttpResponse) return fail("HTTP response too large");
  std::string head = utf8_lossy(std::string_view(buf).substr(0, head_end));
  if (auto ok = http_status_ok(head); !ok) return ok.take_error();

  if (auto len = http_content_length(head)) {
    if (*len > kMaxHttpResponse - head_end) return fail("HTTP response too large");
    while (buf.size() - head_end < *len) {
      RecvResult r;
      if (auto ok = next(r); !ok) return ok.take_error();
      if (r.kind == RecvResult::end) break;
      if (r.kind != RecvResult::data) return fail(r.error);
      buf.append(chunk, r.size);
    }
    // Bytes past the length are not part of this answer.
    buf.resize(std::min<std::size_t>(buf.size(), head_end + *len));
  } else {
    for (;;) {
      RecvResult r;
      if (auto ok = next(r); !ok) {
        if (stop && stop->load()) return ok.take_error();
        break;  // the deadline ends a body without a length, as its end would
      }
      if (r.kind != RecvResult::data) break;
      buf.append(chunk, r.size);
      if (buf.size() > kMaxHttpResponse) return fail("HTTP response too large");
    }
  }
  return utf8_lossy(std::string_view(buf).substr(head_end));
}

Result<std::string> devtools_http(std::uint16_t port, std::string_view method, std::string_view path,
                                  const std::atomic<bool>* stop, SteadyClock::time_point deadline) {
  deadline = std::min(deadline, SteadyClock::now() + kHttpExchangeLimit);
  auto sock = Socket::connect(loopback_v4(port), kConnectLimit, stop);
  if (!sock) return sock.take_error();
  Socket& s = *sock;
  if (auto sent = s.send_all(devtools_request(method, path, port)); !sent) return sent.take_error();
  return read_http_response(
      [&s](char* buf, std::size_t max, SteadyClock::time_point until) { return s.recv_some(buf, max, until); },
      deadline, stop);
}

}  // namespace kolvane
