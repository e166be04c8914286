// The DevTools connection: WebSocket handshake over a plain TCP socket,
// commands matched to their replies by id, and JavaScript evaluation.
#include "core/browser/browser.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/ascii.h"
#include "core/browser/browser_internal.h"
#include "core/unicode.h"
#include "core/browser/websocket.h"

namespace kolvane {
namespace {

constexpr std::size_t kReadChunk = 16384;
constexpr std::size_t kMaxHandshake = 16384;
constexpr auto kHandshakeReadLimit = std::chrono::seconds(5);
// How long a read waits before the stop flag is looked at again.
constexpr auto kStopSlice = std::chrono::milliseconds(200);

std::string dump_json(const Value& v) {
  return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Only a browser on this computer is driven: a debugging URL naming any
// other host is refused rather than connected to.
bool is_loopback_host(std::string_view host_port) {
  auto colon = host_port.rfind(':');
  std::string_view name = host_port;
  if (colon != std::string_view::npos && host_port.find(']', colon) == std::string_view::npos)
    name = host_port.substr(0, colon);
  return name == "127.0.0.1" || ascii_iequals(name, "localhost") || name == "[::1]";
}

std::string first_line_of(const std::string& s) {
  std::string line = s.substr(0, s.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Result<Socket> connect_host(std::string_view host_port, const StopFlag& stop) {
  auto addrs = resolve_host_port(host_port);
  if (!addrs) return fail("cannot connect to the browser: " + addrs.error());
  std::string last = "could not resolve to any addresses";
  for (const SocketAddr& a : *addrs) {
    if (!a.is_loopback()) continue;
    auto s = Socket::connect(a, std::nullopt, stop.get());
    if (!s && stop_requested(stop)) return s.take_error();
    if (s) return s;
    last = s.error();
  }
  return fail("cannot connect to the browser: " + last);
}

// The next whole message among the bytes received so far, if there is
// one; pings are answered and pongs skipped on the way. `need` tells how
// many bytes the frame being read needs.
Result<std::optional<std::string>> buffered_message(CdpSession& s, std::uint64_t& need) {
  for (;;) {
    need = 0;
    std::optional<WsFrame> f = ws_take_frame(s.rx, need);
    if (!f) {
      if (need > kWsMaxFrame + 14) return fail("browser connection lost: frame too large");
      return std::optional<std::string>();
    }
    if (f->opcode == kWsPong) continue;
    if (f->opcode == kWsPing) {
      if (auto sent = ws_send_frame(s.stream, kWsPong, f->payload); !sent) return sent.take_error();
      continue;
    }
    if (f->opcode == kWsClose) return fail("browser closed the connection");
    if (s.partial.size() + f->payload.size() > kWsMaxFrame) return fail("browser connection lost: message too large");
    s.partial += f->payload;
    if (f->fin) return std::optional<std::string>(std::exchange(s.partial, std::string()));
  }
}

// The next whole message, waiting for it until the deadline.
Result<std::string> read_message(CdpSession& s, SteadyClock::time_point deadline) {
  for (;;) {
    std::uint64_t need = 0;
    auto m = buffered_message(s, need);
    if (!m) return m.take_error();
    if (*m) return std::move(**m);
    if (auto filled = ws_fill(s, static_cast<std::size_t>(need), deadline); !filled) return filled.take_error();
  }
}

Result<Value> parse_message(const std::string& text) {
  // Values are copied and written out recursively: a message nested
  // without end (any process on loopback can send one) would exhaust the
  // stack.
  if (json_nested_deeper_than(text, kMaxJsonDepth)) return fail("browser connection lost: message too deeply nested");
  try {
    return Value::parse(utf8_lossy(text));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::string text_member(const Value& v, const char* key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps the session's view of the page's box up to date from the
// browser's events; other messages change nothing.
void note_event(CdpSession& s, const Value& message) {
  const std::string method = text_member(message, "method");
  if (method == "Page.javascriptDialogOpening") {
    const Value& params = message.contains("params") ? message["params"] : Value();
    s.dialog = PageDialog{text_member(params, "type"), text_member(params, "message")};
  } else if (method == "Page.javascriptDialogClosed") {
    s.dialog.reset();
  }
}

// Takes in what the browser has sent by now, without waiting: the events
// among it are noted, replies to calls given up before are dropped.
Status take_arrived(CdpSession& s) {
  char chunk[kReadChunk];
  // Bounded, so that a browser that sends without end cannot hold a step.
  for (int i = 0; i < 64; ++i) {
    RecvResult r = s.stream.recv_some(chunk, sizeof chunk, SteadyClock::now());
    if (r.kind != RecvResult::data) break;
    s.rx.append(chunk, r.size);
  }
  for (;;) {
    std::uint64_t need = 0;
    auto m = buffered_message(s, need);
    if (!m) return m.take_error();
    if (!*m) return {};
    auto v = parse_message(**m);
    if (!v) return v.take_error();
    note_event(s, *v);
  }
}

// The commands that still work while the page shows a box: closing the
// tab or the browser, which the browser itself carries out.
bool works_under_dialog(std::string_view method) {
  return method == "Target.closeTarget" || method == "Page.close" || method == "Browser.close";
}

// Input the page has taken when a box opens during it: the press or the
// key went in, and the page answers it only once the box is closed.
bool is_input(std::string_view method) { return method.rfind("Input.", 0) == 0; }

}  // namespace

bool json_nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

SteadyClock::time_point deadline_after(double seconds) {
  if (!(seconds > 0)) return SteadyClock::now();
  // Far enough for any script's time limit, without overflowing the clock.
  seconds = std::min(seconds, 10.0 * 365 * 86400);
  return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

SteadyClock::time_point deadline_after(Timeout timeout) { return SteadyClock::now() + timeout.duration(); }

double seconds_left(SteadyClock::time_point deadline) {
  auto now = SteadyClock::now();
  return now >= deadline ? 0.0 : std::chrono::duration<double>(deadline - now).count();
}

bool stop_requested(const StopFlag& stop) { return stop && stop->load(); }

bool sleep_unless_stopped(const StopFlag& stop, int ms) {
  const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (stop_requested(stop)) return false;
    auto now = SteadyClock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(end - now, std::chrono::milliseconds(50)));
  }
}

Status ws_send_frame(Socket& sock, std::uint8_t opcode, std::string_view payload) {
  auto sent = sock.send_all(ws_encode_frame(opcode, payload, clock_nonce()));
  if (!sent) return fail("browser connection lost: " + sent.error());
  return {};
}

Status ws_fill(CdpSession& s, std::size_t n, SteadyClock::time_point deadline) {
  char chunk[kReadChunk];
  while (s.rx.size() < n) {
    if (stop_requested(s.stop)) return fail("stopped");
    auto now = SteadyClock::now();
    if (now >= deadline) return fail("browser did not answer in time");
    // A minimum wait, so an almost spent deadline still gives one real try.
    auto until = std::min(std::max(deadline, now + std::chrono::milliseconds(10)), now + kStopSlice);
    RecvResult r = s.stream.recv_some(chunk, sizeof chunk, until);
    switch (r.kind) {
      case RecvResult::data: s.rx.append(chunk, r.size); break;
      case RecvResult::timed_out: break;
      case RecvResult::end: return fail("browser closed the connection");
      case RecvResult::failed: return fail("browser connection lost: " + r.error);
    }
  }
  return {};
}

std::string dialog_error(const PageDialog& d) {
  const char* kind = "message box";
  if (d.type == "confirm") kind = "question box";
  else if (d.type == "prompt") kind = "text prompt";
  else if (d.type == "beforeunload") kind = "leave-page question";
  return std::string("the page shows a ") + kind + ": \"" + d.message + "\"";
}

Result<Value> cdp_call_detail(CdpSession& s, std::string_view method, const Value& params, double timeout,
                              bool* protocol_error) {
  if (protocol_error) *protocol_error = false;
  const bool under_dialog = works_under_dialog(method);
  // A box may have opened, or been closed by the user, since the last call.
  if (auto taken = take_arrived(s); !taken && !under_dialog) return taken.take_error();
  if (s.dialog && !under_dialog) return fail(dialog_error(*s.dialog));
  std::uint64_t id = ++s.last_id;
  Value msg = Value::object();
  msg["id"] = id;
  msg["method"] = std::string(method);
  msg["params"] = params;
  if (auto sent = ws_send_frame(s.stream, kWsText, dump_json(msg)); !sent) return sent.take_error();
  auto deadline = std::max(deadline_after(timeout), SteadyClock::now() + std::chrono::seconds(2));
  for (;;) {
    if (SteadyClock::now() >= deadline) return fail(std::string(method) + ": no answer from the browser");
    auto text = read_message(s, deadline);
    if (!text) return text.take_error();
    auto parsed = parse_message(*text);
    if (!parsed) return parsed.take_error();
    const Value& reply = *parsed;
    if (!reply.is_object()) continue;
    auto it = reply.find("id");
    // Only an unsigned integer is an id: 1.0 or "1" answer no command.
    if (it == reply.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() != id) {
      const bool had_dialog = s.dialog.has_value();
      note_event(s, reply);
      if (s.dialog && !had_dialog && !under_dialog) {
        // The page answers nothing more until the box is closed; what came
        // along with its opening (its closing, say) is taken in first.
        if (auto taken = take_arrived(s); !taken) return taken.take_error();
        if (s.dialog) {
          if (is_input(method)) return Value();
          return fail(dialog_error(*s.dialog));
        }
      }
      continue;
    }
    if (auto err = reply.find("error"); err != reply.end()) {
      if (protocol_error) *protocol_error = true;
      std::string m = "error";
      if (err->is_object()) {
        auto mm = err->find("message");
        if (mm != err->end() && mm->is_string()) m = mm->get<std::string>();
      }
      return fail(std::string(method) + ": " + m);
    }
    auto res = reply.find("result");
    return res == reply.end() ? Value() : *res;
  }
}

Result<Value> cdp_call(CdpSession& s, std::string_view method, const Value& params, double timeout) {
  return cdp_call_detail(s, method, params, timeout, nullptr);
}

Result<Value> evaluate_js_detail(CdpSession& s, std::string_view js, double timeout, bool* protocol_error) {
  Value params = Value::object();
  params["expression"] = std::string(js);
  params["returnByValue"] = true;
  params["awaitPromise"] = true;
  auto r = cdp_call_detail(s, "Runtime.evaluate", params, timeout, protocol_error);
  if (!r) return r;
  const Value& res = *r;
  if (!res.is_object()) return Value();
  if (auto ex = res.find("exceptionDetails"); ex != res.end()) {
    std::string text = "JavaScript error";
    const Value* exc = ex->is_object() && ex->contains("exception") ? &(*ex)["exception"] : nullptr;
    if (exc && exc->is_object() && exc->contains("description") && (*exc)["description"].is_string())
      text = (*exc)["description"].get<std::string>();
    else if (ex->is_object() && ex->contains("text") && (*ex)["text"].is_string())
      text = (*ex)["text"].get<std::string>();
    return fail(first_line_of(text));
  }
  auto inner = res.find("result");
  if (inner == res.end() || !inner->is_object()) return Value();
  auto v = inner->find("value");
  return v == inner->end() ? Value() : *v;
}

Result<Value> evaluate_js(CdpSession& s, std::string_view js, double timeout) {
  return evaluate_js_detail(s, js, timeout, nullptr);
}

namespace {

// Polls the page state until "complete", the timeout, or a box the page
// shows (the page then is as loaded as it gets until the user answers it).
// With `past_blank` a document still at about:blank is not yet the one
// awaited. Fails only when stopped.
Status wait_loaded(CdpSession& s, double timeout, bool past_blank) {
  auto deadline = deadline_after(timeout);
  const char* js =
      past_blank ? "(location.href === 'about:blank' ? 'blank' : document.readyState)" : "document.readyState";
  for (;;) {
    // A poll may run a second past the deadline, not the whole 5 s.
    auto v = evaluate_js(s, js, std::min(5.0, seconds_left(deadline) + 1));
    if (stop_requested(s.stop)) return fail("stopped");
    if (v && v->is_string() && v->get<std::string>() == "complete") return {};
    if (s.dialog || SteadyClock::now() >= deadline) return {};
    if (!sleep_unless_stopped(s.stop, 200)) return fail("stopped");
  }
}

}  // namespace

Status wait_page_loaded(CdpSession& s, double timeout) { return wait_loaded(s, timeout, false); }

Result<CdpSessionPtr> connect_tab(const Value& target, double timeout, StopFlag stop) {
  auto session = connect_page_events(target, timeout, std::move(stop));
  if (!session) return session;
  if (auto loaded = wait_loaded(**session, timeout, false); !loaded) return loaded.take_error();
  return session;
}

namespace {

bool has_scheme_separator(std::string_view url) { return url.find("://") != std::string_view::npos; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A file's path, as a browser given it on its command line would read it:
// a drive letter's path becomes that file's address.
std::string address_of(std::string_view url) {
  const bool drive_path =
      url.size() >= 3 && is_drive_letter(url[0]) && url[1] == ':' && (url[2] == '\\' || url[2] == '/');
  if (!drive_path) return std::string(url);
  std::string path(url);
  std::replace(path.begin(), path.end(), '\\', '/');
  return "file:///" + path;
}

}  // namespace

Status navigate_opened_tab(CdpSession& s, std::string_view start_url, double timeout) {
  if (ascii_iequals(start_url, "about:blank")) return wait_loaded(s, timeout, false);
  const auto deadline = deadline_after(timeout);
  std::string url = address_of(start_url);
  for (;;) {
    bool protocol_error = false;
    auto r = cdp_call_detail(s, "Page.navigate", Value{{"url", url}}, seconds_left(deadline), &protocol_error);
    if (stop_requested(s.stop)) return fail("stopped");
    // A box the page shows while it loads: the page is there, with its box.
    if (s.dialog) return {};
    if (r) break;
    // A browser given a bare address on its command line reads it as a web
    // address; its navigation refuses one without a scheme.
    if (protocol_error && !has_scheme_separator(url)) {
      url = "http://" + url;
      continue;
    }
    if (protocol_error) return fail("cannot open " + std::string(start_url) + ": " + r.error());
    // A page that does not answer within the time limit is as loaded as
    // it gets, as for a page that never completes.
    if (SteadyClock::now() >= deadline) return {};
    return r.take_error();
  }
  return wait_loaded(s, seconds_left(deadline), true);
}

Result<CdpSessionPtr> connect_page_events(const Value& target, double timeout, StopFlag stop) {
  if (!target.is_object() || !target.contains("webSocketDebuggerUrl") || !target["webSocketDebuggerUrl"].is_string())
    return fail("no debugging URL for the tab");
  std::string url = target["webSocketDebuggerUrl"].get<std::string>();
  if (url.rfind("ws://", 0) != 0) return fail("only ws:// debugging URLs are supported");
  std::string rest = url.substr(5);
  auto slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
  if (!is_loopback_host(host)) return fail("the debugging URL does not point to this computer: " + url);

  auto sock = connect_host(host, stop);
  if (!sock) return sock.take_error();
  auto session = std::make_unique<CdpSession>();
  CdpSession& s = *session;
  s.stop = std::move(stop);
  s.stream = std::move(*sock);
  s.stream.set_nodelay();
  if (auto sent = s.stream.send_all(ws_handshake_request(path, host, ws_handshake_key())); !sent)
    return sent.take_error();

  // One byte per read: what follows the head stays in the socket for frames.
  std::string head;
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    if (head.size() > kMaxHandshake) return fail("bad handshake");
    char c;
    RecvResult r;
    const auto read_limit = SteadyClock::now() + kHandshakeReadLimit;
    do {
      if (stop_requested(s.stop)) return fail("stopped");
      r = s.stream.recv_some(&c, 1, std::min(read_limit, SteadyClock::now() + kStopSlice));
    } while (r.kind == RecvResult::timed_out && SteadyClock::now() < read_limit);
    if (r.kind == RecvResult::end) return fail("browser closed the connection");
    if (r.kind != RecvResult::data) return fail("browser handshake: " + r.error);
    head += c;
  }
  if (auto ok = ws_check_handshake_reply(utf8_lossy(head)); !ok) return ok.take_error();

  if (target.contains("id") && target["id"].is_string()) s.target_id = target["id"].get<std::string>();
  if (auto en = cdp_call(s, "Page.enable", Value::object(), timeout); !en) return en.take_error();
  (void)cdp_call(s, "Page.bringToFront", Value::object(), timeout);
  return session;
}

void ws_close(Socket& sock) {
  (void)ws_send_frame(sock, kWsClose, {});
  sock.shutdown_both();
}

void drop_session(CdpSessionPtr s) {
  if (!s) return;
  s->stream.close();
  s->rx.clear();
}

namespace {

// Whether the browser ends the connection within `limit`: it does once the
// tab (or the browser) is gone. What it sends until then is dropped.
bool connection_ends(CdpSession& s, double limit) {
  const auto deadline = deadline_after(limit);
  for (;;) {
    auto m = read_message(s, deadline);
    if (m) continue;
    return m.error() == "browser closed the connection" || m.error().rfind("browser connection lost: ", 0) == 0;
  }
}

Status close_with(CdpSessionPtr s, const char* method, const Value& params, double limit, const char* stays) {
  if (!s) return {};
  (void)cdp_call(*s, method, params, 3);
  const bool gone = connection_ends(*s, limit);
  if (!gone) ws_close(s->stream);
  drop_session(std::move(s));
  if (!gone) return fail(std::string(stays) + " within " + timeout_seconds_text(Timeout::from_seconds(limit)) + " s");
  return {};
}

}  // namespace

// A tab is closed by its id, which the browser carries out without the
// page's leave-page handler (Page.close would ask it and leave the tab
// showing the question). A tab whose id is not known is asked to close.
Status close_tab(CdpSessionPtr s, double limit) {
  if (!s) return {};
  if (s->target_id.empty()) return close_with(std::move(s), "Page.close", Value::object(), limit,
                                              "the browser did not close the tab");
  const Value params{{"targetId", s->target_id}};
  return close_with(std::move(s), "Target.closeTarget", params, limit, "the browser did not close the tab");
}

Status close_browser(CdpSessionPtr s, double limit) {
  return close_with(std::move(s), "Browser.close", Value::object(), limit, "the browser did not quit");
}

}  // namespace kolvane
