// The window host over the DevTools Protocol: Edge or Chrome in app mode
// with a profile of the editor's own, driven over its DevTools pipe, showing the packed interface at a
// fixed origin from memory. The page reaches the back end through one
// binding and a small shim; events go back as JSON text evaluated in the
// page.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/os/process.h"
#include "editor/cdp_connection.h"
#include "editor/window_host.h"

namespace kolvane::editor {

inline constexpr std::string_view kAppOrigin = "https://kolvane.localhost";

// The shim's source: the global bridge object and what it blocks.
extern const char kBridgeShim[];

// The longest answer the page is given, in bytes of JSON text. The page puts
// the parts of an answer together into one text, and it cannot make a text
// longer than 536,870,888 characters; an open of a script with one text of
// 500,000,000 characters was measured to show (the page then held 1 GB).
inline constexpr std::uint64_t kMaxAnswerBytes = 500'000'000;
// The failure that an answer longer than that becomes, before any of it
// reaches the page.
std::string answer_too_large(std::uint64_t size, std::uint64_t limit);
// Tests only: a smaller limit than kMaxAnswerBytes (0: that one again), so
// that it is tried without answers of hundreds of megabytes.
void set_answer_limit_for_tests(std::uint64_t limit);

// The browser of the editor's window: Edge first, then Chrome, where the
// browser steps look for them; none when neither is installed.
std::optional<std::string> find_browser();
// The folder of a window's browser profile of the given name, in the
// editor's own folder of the user's local application data.
std::string window_profile(const std::string& name);
// The browser's arguments for a window of the editor's kind: driven over
// its DevTools pipe (and, for the project's tests, a port on loopback as
// well), on the profile given, an app window of the size given on `url`.
std::vector<std::string> window_browser_args(const std::string& profile, int width, int height, const std::string& url,
                                             bool test_port);

// The interface file for a request URL of the app's origin, or none.
const Asset* find_asset(std::span<const Asset> assets, std::string_view url);

// One call of the page through the bridge's binding: {"id", "name", "args"}.
struct BindingCall {
  std::optional<double> id;  // none when not even the id can be read
  std::string name;
  Value args = Value::object();
  std::optional<std::string> error;  // the payload could not be read
};
// Reads a binding payload. The page's JSON.stringify writes a lone
// surrogate as an escape ("\ud800") that the JSON reader refuses: it reads
// as U+FFFD. A payload that still cannot be read gives its id and name, when
// they can be read, with an error, so that the call is still answered.
BindingCall read_binding_call(std::string_view payload);

// Where a navigation of the main frame goes: the interface reloads, or the
// window would leave it.
enum class Navigation { none, reload, away };

class CdpHost final : public WindowHost {
 public:
  CdpHost() = default;
  ~CdpHost() override;

  // Starts the browser, opens the window and serves it until its page
  // target goes away. Errors: the browser cannot be found, started or
  // reached.
  Status run(const WindowConfig& config, std::span<const Asset> assets, CommandHandler handler);

  void minimize() override;
  void unminimize() override;
  void show() override;
  void focus() override;
  void emit(std::string_view event, const Value& payload) override;
  void emit_all(std::string_view event, const JsonTexts& payloads) override;

 private:
  struct Context {
    std::string origin;
    std::string frame_id;
    bool is_default = false;
  };
  CdpConnection::Reply start_grant_clipboard();
  void on_event(const std::string& method, const Value& params);
  void on_binding(const Value& params);
  void host_command(const std::string& name, const Value& args, const Answer& answer);
  void answer_call(int context_id, double call_id, const Result<Value>& r);
  // Hands the page a long JSON text in parts; the number that names them,
  // or none when a part did not arrive.
  // The page's own context when none is given.
  std::optional<std::uint64_t> send_parts(std::string_view json, std::optional<int> context_id);
  // The interface's context in the main frame, or none.
  std::optional<int> page_context();
  // emit, given the payload's JSON text.
  void emit_text(std::string_view event, std::string_view json);
  void set_window_state(const char* state);
  void enforce_min_size();
  void post(std::function<void()> work);
  void command_loop();

  WindowConfig config_;
  std::span<const Asset> assets_;
  CommandHandler handler_;
  std::unique_ptr<proc::BoundProgram> browser_;
  std::unique_ptr<CdpConnection> conn_;
  std::optional<int> window_id_;

  std::mutex lock_;  // contexts, main frame, the work queue, ended
  std::condition_variable changed_;
  std::map<int, Context> contexts_;
  std::string target_id_;
  // While the window is awaited: the marker of its blank page, and the
  // target found with it.
  std::string awaited_marker_;
  std::string found_target_;
  std::uint64_t next_delivery_ = 0;
  std::string main_frame_;
  // A navigation that its beforeunload question belongs to: that question
  // is no close.
  Navigation navigation_ = Navigation::none;
  std::deque<std::function<void()>> work_;
  bool ended_ = false;

  std::mutex deliveries_lock_;  // the deliveries of emit_all, one batch at a time
  // Per event, the deliveries the page has not answered yet, oldest first.
  std::map<std::string, std::deque<CdpConnection::Reply>> unanswered_;
  std::string delivery_;  // the params of the delivery being written, kept for the next
  std::thread worker_;
};

}  // namespace kolvane::editor
