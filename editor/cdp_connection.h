// One event-driven DevTools connection: a reader thread takes every
// message off the transport, replies go to the call waiting for their id,
// and events are handed, in the order they came, to one dispatcher thread.
// Sends from any thread go out whole under one lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/os/process.h"
#include "core/result.h"
#include "core/script/value.h"

namespace kolvane::editor {

// Where the messages travel: whole messages out, whole messages in.
class CdpTransport {
 public:
  virtual ~CdpTransport() = default;
  virtual Status send(std::string_view message) = 0;
  // The next message; an error once the channel has ended.
  virtual Result<std::string> receive() = 0;
  // Ends our side, so that the browser sees the end and a receive under
  // way returns.
  virtual void close() = 0;
};

// The browser's DevTools pipe (NUL-ended messages) over the bound
// program's channel, which must outlive the transport.
std::unique_ptr<CdpTransport> pipe_transport(proc::BoundProgram& browser);

struct PendingReply {
  bool done = false;
  Result<Value> reply = Value();
};

class CdpConnection {
 public:
  using EventHandler = std::function<void(const std::string& method, const Value& params)>;

  CdpConnection(std::unique_ptr<CdpTransport> transport, EventHandler on_event, std::function<void()> on_closed);
  ~CdpConnection();
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;

  // The page's session once attached: commands then go to it, except those
  // of the browser's own domains (Browser, Target), and only its events and
  // the browser's are handed on.
  void set_session(std::string session);

  // Sends a command and waits for its reply's `result`, or its error.
  Result<Value> call(std::string_view method, Value params = Value::object(),
                     std::chrono::seconds limit = std::chrono::seconds(30));

  // A command sent whose reply is awaited later, so that several may be
  // under way at once.
  class Reply {
   public:
    Reply() = default;

   private:
    friend class CdpConnection;
    std::uint64_t id_ = 0;
    std::shared_ptr<PendingReply> pending_;  // none once failed or taken
    std::string error_ = "the reply was taken already";
  };
  Reply start(std::string_view method, Value params = Value::object());
  // The same, given the JSON text of the params object: a long text goes
  // out without an object built for it.
  Reply start_text(std::string_view method, std::string_view params_json);
  // Waits for the reply of a started command: its `result`, or its error.
  Result<Value> wait(Reply& reply, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Sends a command whose reply is not awaited.
  void send(std::string_view method, Value params = Value::object());
  bool closed();
  // Waits up to `limit` for the channel to end (the reader has seen its
  // end); true when it has.
  bool wait_closed(std::chrono::milliseconds limit);

 private:
  using Pending = PendingReply;
  Status send_message(std::uint64_t id, std::string_view method, std::string_view params_json);
  Reply start_message(std::string_view method, std::string_view params_json);
  void read_loop();
  void dispatch_loop();
  void end(const std::string& why);

  std::unique_ptr<CdpTransport> transport_;
  EventHandler on_event_;
  std::function<void()> on_closed_;

  std::mutex send_lock_;  // also the message being written
  std::string message_;
  std::mutex lock_;  // pending calls, the event queue, the closed flag, the session
  std::condition_variable changed_;
  std::uint64_t next_id_ = 0;
  std::string session_;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
  std::deque<std::pair<std::string, Value>> events_;
  bool closed_ = false;
  bool stopping_ = false;

  std::thread reader_;
  std::thread dispatcher_;
};

}  // namespace kolvane::editor
