// Browser automation over the Chrome DevTools Protocol: one blocking
// connection to one tab (`BrowserSession`), the page operations built on it,
// and starting or finding Edge or Chrome. Everything runs on the calling
// thread; protocol events are read and dropped while a reply is awaited.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/browser_session.h"
#include "core/engine/run_control.h"
#include "core/result.h"
#include "core/os/socket.h"
#include "core/engine/platform.h"
#include "core/script/value.h"

namespace kolvane {

// A box the page shows (alert, confirm, prompt, or the question before
// leaving the page), as the browser announced it: `type` is the protocol's
// name of its kind.
struct PageDialog {
  std::string type;
  std::string message;
};

// The DevTools connection behind a context's BrowserSession. Timeouts are
// seconds, as in scripts.
class CdpSession final : public BrowserSession {
 public:
  std::string rx;  // received bytes not yet taken as frames
  std::string partial;  // the fragments of a message not yet whole
  Socket stream;
  std::uint64_t last_id = 0;  // the id of the last command sent
  // The run's stop flag (none outside a run): every wait and read of the
  // session looks at it at least every 200 ms and then gives "stopped".
  StopFlag stop;
  // The box the page shows now, if any. While one is up the page answers
  // nothing, so every command but the closing ones fails at once naming it.
  std::optional<PageDialog> dialog;
  // The tab's id among the browser's targets (empty when its description
  // had none): the browser closes a tab by its id without asking the page.
  std::string target_id;
};
using CdpSessionPtr = std::unique_ptr<CdpSession>;

// --- connection ---
// The limits here and of open_browser are plain seconds with floors of
// their own (2 s for an answer, 10 s for a start; the open step has its own
// default and maximum): they are not waits under the waiting rule, so not a
// Timeout.
Result<CdpSessionPtr> connect_tab(const Value& target, double timeout, StopFlag stop = nullptr);
// The reply's `result` (null when it has none).
Result<Value> cdp_call(CdpSession& s, std::string_view method, const Value& params, double timeout);
// The expression's value by value, promises awaited; null for undefined.
Result<Value> evaluate_js(CdpSession& s, std::string_view js, double timeout);
// Polls document.readyState until "complete", the timeout or a box the
// page shows; fails only when stopped.
Status wait_page_loaded(CdpSession& s, double timeout);
// The step's error while the page shows `d`.
std::string dialog_error(const PageDialog& d);
Status ws_send_frame(Socket& sock, std::uint8_t opcode, std::string_view payload);
Status ws_fill(CdpSession& s, std::size_t n, SteadyClock::time_point deadline);
// Close the tab, or the whole browser, and end the session. The page is not
// asked (a leave-page handler does not hold the tab); either is done only
// once the browser has ended the tab's connection, within `limit` seconds.
inline constexpr double kCloseLimit = 10;
Status close_tab(CdpSessionPtr s, double limit = kCloseLimit);
Status close_browser(CdpSessionPtr s, double limit = kCloseLimit);
void ws_close(Socket& sock);
void drop_session(CdpSessionPtr s);

// --- page operations ---
// They wait like every other step (core/platform.h): one deadline for the
// whole operation, and "stopped" once the session's stop flag is set.
std::string query_selector_expr(std::string_view selector);
// Whether the element reached the wanted visibility within the timeout.
Result<bool> wait_for_element(CdpSession& s, std::string_view selector, bool visible, Timeout timeout);
Status wait_visible(CdpSession& s, std::string_view selector, Timeout timeout);
Status browser_navigate(CdpSession& s, std::string_view url, Timeout timeout);
Status browser_click(CdpSession& s, std::string_view selector, Timeout timeout);
Status browser_type(CdpSession& s, std::string_view selector, std::string_view text, bool clear, bool submit,
                    Timeout timeout);
Result<std::string> browser_read(CdpSession& s, std::string_view selector, std::string_view prop,
                                 Timeout timeout);

// --- start and discovery ---
// The profile folder of a kind ("edge"/"chrome") and mode.
std::string browser_profile_dir(std::string_view browser, bool private_mode);
std::optional<std::uint16_t> read_devtools_port(const std::string& profile_dir);
// The port of a DevToolsActivePort file's bytes: its first line, trimmed.
std::optional<std::uint16_t> parse_devtools_port(std::string_view bytes);
// What a DevToolsActivePort file names: the port, and the path of the
// browser's own endpoint from its second line ("/devtools/browser/<id>"),
// by which the browser that wrote it is told from any other program that
// listens on that port later.
struct DevToolsPortFile {
  std::uint16_t port = 0;
  std::string browser_path;  // empty when the file has no such line
};
std::optional<DevToolsPortFile> parse_devtools_port_file(std::string_view bytes);
// Whether a /json/version answer comes from the browser that wrote `file`.
bool version_names_browser(std::string_view body, const DevToolsPortFile& file);
// "%", blank, "#" and "&" encoded, in that order, for "/json/new?".
std::string encode_new_tab_url(std::string_view url);
Result<CdpSessionPtr> open_browser(std::string_view browser, std::string_view url, bool private_mode,
                                    double timeout, StopFlag stop = nullptr);

}  // namespace kolvane
