// A scripted DevTools server on 127.0.0.1 for the browser tests: each
// accepted connection is handed, in order, to the next handler, on a thread
// of its own.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine/platform.h"
#include "core/os/socket.h"
#include "core/testing/test_unused_platform.h"
#include "core/script/value.h"
#include "core/browser/websocket.h"

namespace kolvane::testing {

// The server's end of one connection.
struct Peer {
  Socket sock;
  std::string rx;

  bool fill(std::size_t n) {
    char buf[16384];
    while (rx.size() < n) {
      RecvResult r = sock.recv_some(buf, sizeof buf, SteadyClock::now() + std::chrono::seconds(10));
      if (r.kind != RecvResult::data) return false;
      rx.append(buf, r.size);
    }
    return true;
  }
  // Everything up to and including the first empty line.
  std::string read_head() {
    for (;;) {
      auto at = rx.find("\r\n\r\n");
      if (at != std::string::npos) {
        std::string head = rx.substr(0, at + 4);
        rx.erase(0, at + 4);
        return head;
      }
      if (!fill(rx.size() + 1)) return std::string();
    }
  }
  std::optional<WsFrame> read_frame() {
    for (;;) {
      std::uint64_t need = 0;
      if (auto f = ws_take_frame(rx, need)) return f;
      if (!fill(static_cast<std::size_t>(need))) return std::nullopt;
    }
  }
  // The next command (a text frame holding JSON), or null at the end.
  Value read_command() {
    auto f = read_frame();
    if (!f || f->opcode != kWsText) return Value();
    return Value::parse(f->payload);
  }
  void send(std::string_view bytes) { (void)sock.send_all(bytes); }
  // Holds the connection until the client lets it go (or 30 s), sending
  // `piece` every 50 ms when it is not empty: a program that is no browser.
  // Each send has a deadline: a blocking one may never learn that the
  // client has gone.
  void hold(const std::string& piece = {}) {
    const auto until = SteadyClock::now() + std::chrono::seconds(30);
    char buf[4096];
    while (SteadyClock::now() < until) {
      if (!piece.empty()) {
        Status sent = sock.send_all(piece, std::min(until, SteadyClock::now() + std::chrono::seconds(1)));
        if (!sent && sent.error() != Socket::timeout_text()) return;
      }
      RecvResult r = sock.recv_some(buf, sizeof buf, SteadyClock::now() + std::chrono::milliseconds(50));
      if (r.kind == RecvResult::end || r.kind == RecvResult::failed) return;
    }
  }
  void accept_websocket() {
    read_head();
    send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
  }
  void send_json(const Value& v);
  void reply(const Value& cmd, const Value& result) {
    send_json(Value{{"id", cmd["id"]}, {"result", result}});
  }
  // Answers what connect_tab sends (Page.enable, Page.bringToFront and one
  // readyState poll), and what an open sends between them (Page.navigate):
  // every command up to the first poll, which the page answers "complete".
  // `seen`, when given, gets each command.
  void accept_session(std::vector<Value>* seen = nullptr) {
    accept_websocket();
    for (;;) {
      Value cmd = read_command();
      if (cmd.is_null()) return;
      if (seen) seen->push_back(cmd);
      if (cmd["method"] == "Runtime.evaluate") {
        reply(cmd, Value{{"result", {{"type", "string"}, {"value", "complete"}}}});
        return;
      }
      reply(cmd, cmd["method"] == "Page.navigate" ? Value{{"frameId", "F"}} : Value::object());
    }
  }
};

// An unmasked (or masked) frame as a server writes it.
inline std::string server_frame(std::uint8_t opcode, std::string_view payload, bool fin = true,
                                std::optional<std::uint32_t> mask = std::nullopt) {
  std::string f = ws_encode_frame(opcode, payload, mask.value_or(0));
  f[0] = static_cast<char>((fin ? 0x80 : 0) | opcode);
  if (mask) return f;
  std::size_t code = static_cast<std::uint8_t>(f[1]) & 0x7F;
  std::size_t ext = code == 126 ? 2 : code == 127 ? 8 : 0;
  f[1] = static_cast<char>(code);
  f.erase(2 + ext, 4);  // a zero mask left the payload as it was
  return f;
}

inline void Peer::send_json(const Value& v) { send(server_frame(kWsText, v.dump())); }

class FakeServer {
 public:
  using Handler = std::function<void(Peer&)>;
  explicit FakeServer(std::vector<Handler> handlers) {
    auto l = Listener::open_loopback();
    if (!l) return;
    listener_ = std::move(*l);
    port_ = listener_->port();
    thread_ = std::thread([this, hs = std::move(handlers)] {
      for (const Handler& h : hs) {
        auto s = listener_->accept(SteadyClock::now() + std::chrono::seconds(20));
        if (!s) return;
        Peer p{std::move(*s), {}};
        h(p);
      }
    });
  }
  ~FakeServer() { join(); }
  // Waits for the handlers to finish, so that what they saw can be checked.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::string ws_url(std::string_view path = "/devtools/page/1") const {
    return "ws://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  Value target() const { return Value{{"type", "page"}, {"webSocketDebuggerUrl", ws_url()}}; }

 private:
  std::optional<Listener> listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Browser steps never reach the desktop.
using NoDesktop = UnusedPlatform;

}  // namespace kolvane::testing
