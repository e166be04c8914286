/*
 * Carries DevTools commands and events over a transport, with two threads per connection. A
 * command gets a number and an entry in the pending table, is written out as JSON, and its caller
 * sleeps until the reader thread files the answer under that number. Events go through a queue to
 * the dispatcher thread, so a handler may wait for a reply without stopping the reader that brings
 * it. One lock guards the table, the queue and the flags, and one condition variable tells of each
 * change to them that a thread may wait for. When the transport fails, every waiting call is given
 * the error, and the dispatcher empties the queue before it reports the end.
 */
#include "editor/cdp_connection.h"

#include "editor/cdp_messages.h"
#include "editor/json_text.h"

namespace kolvane::editor {
namespace {

// Needs no lock of its own: receive, called by the reader thread alone, uses framer_ and buffer_,
// while send uses frame_ under the connection's send lock.
class PipeTransport final : public CdpTransport {
 public:
  explicit PipeTransport(proc::BoundProgram& browser) : browser_(browser) {}

  // Sends come one at a time (the connection's send lock), so one frame
  // buffer serves them all.
  Status send(std::string_view message) override {
    frame_.clear();
    append_pipe_frame(frame_, message);
    return browser_.write(frame_);
  }

  Result<std::string> receive() override {
    for (;;) {
      // Whole messages already read go out first. One read may bring several, or only a piece of
      // one, so the channel is read again only when the framer has none complete.
      if (auto m = framer_.take()) return std::move(*m);
      auto got = browser_.read(buffer_.data(), buffer_.size());
      if (!got) return got.take_error();
      // A read of zero bytes is the end of the channel, not an empty message; without this the
      // loop would spin.
      if (*got == 0) return fail("browser closed the connection");
      framer_.feed(std::string_view(buffer_.data(), *got));
    }
  }

  void close() override { browser_.close_input(); }

 private:
  proc::BoundProgram& browser_;
  PipeFramer framer_;
  std::string frame_;
  // 65,536 bytes, the most that one read takes; a longer message is put together by the framer
  // over several reads.
  std::string buffer_ = std::string(1u << 16, '\0');
};

// The browser's own domains answer on the browser, never on a page.
bool browser_domain(std::string_view method) {
  // The dot belongs to the test: "Target.getTargets" matches, while "Page.enable" does not and so
  // carries the page's session.
  return method.starts_with("Browser.") || method.starts_with("Target.");
}

}  // namespace

std::unique_ptr<CdpTransport> pipe_transport(proc::BoundProgram& browser) {
  return std::make_unique<PipeTransport>(browser);
}

CdpConnection::CdpConnection(std::unique_ptr<CdpTransport> transport, EventHandler on_event,
                             std::function<void()> on_closed)
    : transport_(std::move(transport)), on_event_(std::move(on_event)), on_closed_(std::move(on_closed)) {
  // The threads start in the body, once every member is set up, because both loops use the lock,
  // the queue and the transport at once.
  reader_ = std::thread([this] { read_loop(); });
  dispatcher_ = std::thread([this] { dispatch_loop(); });
}

CdpConnection::~CdpConnection() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock, so that the dispatcher cannot check the flag, miss the notice and then
    // sleep on.
    stopping_ = true;
    changed_.notify_all();
  }
  // Must come before the join: the reader may be blocked in receive, and closing is what makes
  // that return.
  transport_->close();
  if (reader_.joinable()) reader_.join();
  // The dispatcher first hands on the events still queued, so the handler can be called until this
  // join returns, and what it uses must live that long.
  if (dispatcher_.joinable()) dispatcher_.join();
}

void CdpConnection::set_session(std::string session) {
  std::lock_guard<std::mutex> hold(lock_);
  session_ = std::move(session);
}

Status CdpConnection::send_message(std::uint64_t id, std::string_view method, std::string_view params_json) {
  std::string session;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The session is copied under lock_, which is released before send_lock_ is taken. A write
    // that blocks thus never keeps the reader from filing replies.
    if (!browser_domain(method)) session = session_;
  }
  // Written into one buffer that is kept: a long message then takes no
  // heap block of its own.
  std::lock_guard<std::mutex> hold(send_lock_);
  message_.clear();
  message_ += "{\"id\":";
  message_ += std::to_string(id);
  message_ += ",\"method\":\"";
  append_json_escaped(message_, method);
  message_ += "\",\"params\":";
  // Goes in as it is, so it must already be valid JSON; only the method and the session are
  // escaped. Id 7, "Page.enable", {} and session "S" give
  // {"id":7,"method":"Page.enable","params":{},"sessionId":"S"}.
  message_ += params_json;
  if (!session.empty()) {
    message_ += ",\"sessionId\":\"";
    append_json_escaped(message_, session);
    message_ += '"';
  }
  message_ += '}';
  return transport_->send(message_);
}

Result<Value> CdpConnection::call(std::string_view method, Value params, std::chrono::seconds limit) {
  Reply r = start(method, std::move(params));
  return wait(r, limit);
}

CdpConnection::Reply CdpConnection::start(std::string_view method, Value params) {
  return start_message(method, dump(params));
}

CdpConnection::Reply CdpConnection::start_text(std::string_view method, std::string_view params_json) {
  return start_message(method, params_json);
}

CdpConnection::Reply CdpConnection::start_message(std::string_view method, std::string_view params_json) {
  Reply r;
  // Shared by the table and the Reply: either may let go first, the reader when it files the
  // answer or the caller when it drops the Reply.
  auto p = std::make_shared<Pending>();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Checked under the same lock that end() holds. An entry added after end() had cleared the
    // table would never be settled, and its caller would wait out the full limit.
    if (closed_) {
      r.error_ = "browser closed the connection";
      return r;
    }
    r.id_ = ++next_id_;
    // Entered before the command is sent, since the answer may arrive before send_message returns
    // and would otherwise find no entry.
    pending_[r.id_] = p;
  }
  if (auto sent = send_message(r.id_, method, params_json); !sent) {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.erase(r.id_);
    r.error_ = sent.error();
    return r;
  }
  r.pending_ = std::move(p);
  return r;
}

// The limit runs from this call, not from the start of the command, and an answer that is already
// in is returned at once.
Result<Value> CdpConnection::wait(Reply& r, std::chrono::milliseconds limit) {
  if (!r.pending_) return fail(r.error_);
  std::unique_lock<std::mutex> hold(lock_);
  if (!changed_.wait_for(hold, limit, [&] { return r.pending_->done; })) {
    // With the entry gone, an answer that comes late is dropped by the reader.
    pending_.erase(r.id_);
    r.pending_.reset();
    // The error is also kept in the Reply, so another wait on it reports the same timeout.
    return fail(r.error_ = "browser did not answer in time");
  }
  // The reply is moved out, not copied, so it can be taken only once; a second wait gets the error
  // set below.
  Result<Value> reply = std::move(r.pending_->reply);
  r.pending_.reset();
  r.error_ = "the reply was taken already";
  return reply;
}

void CdpConnection::send(std::string_view method, Value params) {
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    // The number gets no entry in the table, so the reader discards the answer and a failure goes
    // unnoticed.
    id = ++next_id_;
  }
  (void)send_message(id, method, dump(params));
}

bool CdpConnection::closed() {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

bool CdpConnection::wait_closed(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, limit, [&] { return closed_; });
}

void CdpConnection::read_loop() {
  for (;;) {
    auto text = transport_->receive();
    // Any receive error is final: it fails the waiting calls and ends this thread.
    if (!text) return end(text.error());
    CdpMessage m = read_cdp_message(*text);
    text->clear();
    std::lock_guard<std::mutex> hold(lock_);
    if (m.kind == CdpMessage::Kind::answer) {
      auto it = pending_.find(m.id);
      // No one waits for this number: the command came from send(), or its wait ran out.
      if (it == pending_.end()) continue;
      it->second->reply = std::move(m.reply);
      it->second->done = true;
      pending_.erase(it);
      changed_.notify_all();
    } else if (m.kind == CdpMessage::Kind::event && (m.session.empty() || m.session == session_)) {
      // An event without a session comes from the browser itself and passes. One that names a
      // session passes only if it is the one set, so before set_session those are dropped.
      events_.emplace_back(std::move(m.method), std::move(m.params));
      changed_.notify_all();
    }
  }
}

void CdpConnection::end(const std::string& why) {
  std::lock_guard<std::mutex> hold(lock_);
  // Set in the same hold of the lock that empties the table, so each command is either failed here
  // or refused by start_message.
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
      // All waiters share this condition variable, so a wake-up may be meant for another; the test
      // decides.
      changed_.wait(hold, [&] { return !events_.empty() || closed_ || stopping_; });
      // Leaves only with an empty queue: events that came before the end are still handed on,
      // ahead of on_closed_.
      if (events_.empty()) break;
      ev = std::move(events_.front());
      events_.pop_front();
    }
    // Called without the lock, so the handler may send commands or wait for replies. While it
    // runs, later events stay queued.
    on_event_(ev.first, ev.second);
  }
  // The loop may also have ended through stopping_ alone; on_closed_ is called only if the reader
  // has seen the channel end by now.
  bool was_closed = closed();
  if (was_closed && on_closed_) on_closed_();
}

}  // namespace kolvane::editor
