#include "editor/cdp_connection.h"

#include "core/browser/websocket.h"

namespace kolvane::editor {
namespace {

std::string dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }

}  // namespace

CdpConnection::CdpConnection(CdpSessionPtr session, EventHandler on_event, std::function<void()> on_closed)
    : session_(std::move(session)), on_event_(std::move(on_event)), on_closed_(std::move(on_closed)) {
  next_id_ = session_->last_id;
  reader_ = std::thread([this] { read_loop(); });
  dispatcher_ = std::thread([this] { dispatch_loop(); });
}

CdpConnection::~CdpConnection() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  session_->stream.shutdown_both();
  if (reader_.joinable()) reader_.join();
  if (dispatcher_.joinable()) dispatcher_.join();
}

Status CdpConnection::send_message(std::uint64_t id, std::string_view method, const Value& params) {
  Value msg = Value::object();
  msg["id"] = id;
  msg["method"] = std::string(method);
  msg["params"] = params;
  std::lock_guard<std::mutex> hold(send_lock_);
  return ws_send_frame(session_->stream, kWsText, dump(msg));
}

Result<Value> CdpConnection::call(std::string_view method, Value params, std::chrono::seconds limit) {
  auto p = std::make_shared<Pending>();
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return fail("browser closed the connection");
    id = ++next_id_;
    pending_[id] = p;
  }
  if (auto sent = send_message(id, method, params); !sent) {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.erase(id);
    return sent.take_error();
  }
  std::unique_lock<std::mutex> hold(lock_);
  if (!changed_.wait_for(hold, limit, [&] { return p->done; })) {
    pending_.erase(id);
    return fail("browser did not answer in time");
  }
  return p->reply;
}

void CdpConnection::send(std::string_view method, Value params) {
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    id = ++next_id_;
  }
  (void)send_message(id, method, params);
}

bool CdpConnection::closed() {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

void CdpConnection::read_loop() {
  std::string message;
  for (;;) {
    std::uint64_t need = 0;
    std::optional<WsFrame> f = ws_take_frame(session_->rx, need);
    if (!f) {
      if (need > kWsMaxFrame + 14) return end("frame too large");
      auto far = SteadyClock::now() + std::chrono::hours(24 * 365);
      if (auto filled = ws_fill(*session_, static_cast<std::size_t>(need), far); !filled) return end(filled.error());
      continue;
    }
    if (f->opcode == kWsPong) continue;
    if (f->opcode == kWsPing) {
      std::lock_guard<std::mutex> hold(send_lock_);
      (void)ws_send_frame(session_->stream, kWsPong, f->payload);
      continue;
    }
    if (f->opcode == kWsClose) return end("browser closed the connection");
    message += f->payload;
    if (!f->fin) continue;
    Value v = Value::parse(message, nullptr, false);
    message.clear();
    if (!v.is_object()) continue;
    std::lock_guard<std::mutex> hold(lock_);
    if (auto id = v.find("id"); id != v.end() && id->is_number_unsigned()) {
      auto it = pending_.find(id->get<std::uint64_t>());
      if (it == pending_.end()) continue;
      auto err = v.find("error");
      if (err != v.end()) {
        auto m = err->is_object() ? err->find("message") : err->end();
        it->second->reply = fail(m != err->end() && m->is_string() ? m->get<std::string>() : dump(*err));
      } else {
        auto r = v.find("result");
        it->second->reply = r == v.end() ? Value(nullptr) : *r;
      }
      it->second->done = true;
      pending_.erase(it);
      changed_.notify_all();
    } else if (auto m = v.find("method"); m != v.end() && m->is_string()) {
      auto params = v.find("params");
      events_.emplace_back(m->get<std::string>(), params == v.end() ? Value::object() : *params);
      changed_.notify_all();
    }
  }
}

void CdpConnection::end(const std::string& why) {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  for (auto& [id, p] : pending_) {
    p->reply = fail(why);
    p->done = true;
  }
  pending_.clear();
  changed_.notify_all();
}

void CdpConnection::dispatch_loop() {
  for (;;) {
    std::pair<std::string, Value> ev;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return !events_.empty() || closed_ || stopping_; });
      if (events_.empty()) break;
      ev = std::move(events_.front());
      events_.pop_front();
    }
    on_event_(ev.first, ev.second);
  }
  bool was_closed = closed();
  if (was_closed && on_closed_) on_closed_();
}

}  // namespace kolvane::editor
