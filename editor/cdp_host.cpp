#include "editor/cdp_host.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "core/os/env.h"
#include "core/os/files.h"
#include "core/os/lock.h"
#include "core/os/process.h"
#include "core/browser/websocket.h"
#include "editor/cdp_messages.h"
#include "editor/dialogs.h"
#include "editor/json_text.h"

namespace kolvane::editor {
namespace {

using namespace std::chrono_literals;

std::string text_member(const Value& v, const char* name) {
  if (!v.is_object()) return {};
  auto m = v.find(name);
  return m != v.end() && m->is_string() ? m->get<std::string>() : std::string();
}

// The most bytes of JSON text that one evaluation in the page carries;
// longer texts go in parts of this size.
// Reading and building a part of run events costs the page about 3 ms at
// 64 KB under Wine, but 12 ms at 128 KB and 100 ms at 512 KB.
constexpr std::size_t kPartBytes = 64 * 1024;

std::atomic<std::uint64_t> g_answer_limit{kMaxAnswerBytes};

// The editor's own profile: never one of the browser steps' profiles, so a
// script that closes its browser cannot close the editor's window. Each
// editor has a browser of its own, which only it can drive, so editors
// that run at once take profiles of their own too: "editor", "editor-2",
// ... The lock on one is held while its editor uses it.
constexpr int kProfiles = 16;
std::string editor_profile(int i) {
  return window_profile(i == 1 ? std::string("editor") : "editor-" + std::to_string(i));
}

// Whether a target is the editor's page: the one whose blank page carries
// this marker.
bool is_window_page(const Value& info, const std::string& marker) {
  const std::string url = text_member(info, "url");
  return text_member(info, "type") == "page" && url.starts_with("data:") && url.find(marker) != std::string::npos &&
         !text_member(info, "targetId").empty();
}

// The editor's page among the browser's targets.
std::optional<std::string> find_target(const Value& targets, const std::string& marker) {
  const Value& infos = targets.is_object() ? targets.value("targetInfos", Value::array()) : Value::array();
  if (!infos.is_array()) return std::nullopt;
  for (const Value& t : infos)
    if (is_window_page(t, marker)) return text_member(t, "targetId");
  return std::nullopt;
}

// Whether the browser's list of targets still holds `id`.
bool lists_target(const Value& targets, const std::string& id) {
  const Value& infos = targets.is_object() ? targets.value("targetInfos", Value::array()) : Value::array();
  if (!infos.is_array()) return false;
  for (const Value& t : infos)
    if (text_member(t, "targetId") == id) return true;
  return false;
}

FileDialog file_dialog_from(const Value& args, bool save) {
  FileDialog d;
  d.save = save;
  if (args.is_object()) {
    d.directory = args.value("directory", false);
    d.default_path = text_member(args, "defaultPath");
    if (auto f = args.find("filters"); f != args.end() && f->is_array()) {
      for (const Value& e : *f) {
        FileFilter filter;
        filter.name = text_member(e, "name");
        if (auto x = e.find("extensions"); x != e.end() && x->is_array())
          for (const Value& ext : *x)
            if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
        d.filters.push_back(std::move(filter));
      }
    }
  }
  return d;
}

// The JSON text with every escape of a lone surrogate made "\ufffd"; a
// pair stays as it is.
std::string replace_lone_surrogate_escapes(std::string_view json) {
  auto escape_at = [&](std::size_t i, unsigned& unit) {
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return false;
    unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      char c = json[k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  for (std::size_t i = 0; i < json.size();) {
    char c = json[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    unsigned unit = 0, next = 0;
    if (!escape_at(i, unit)) {
      // Any other escape: its two characters as they are.
      out.append(json.substr(i, 2));
      i += 2;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && escape_at(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(json.substr(i, 12));
      i += 12;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 6;
    } else {
      out.append(json.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

// The number after `"id":` and the text after `"name":` at the top of a
// payload that does not parse; the shim writes them first.
void read_call_head(std::string_view payload, BindingCall& call) {
  std::size_t at = payload.find("\"id\":");
  if (at == std::string_view::npos) return;
  std::size_t end = payload.find_first_of(",}", at);
  Value id = Value::parse(payload.substr(at + 5, end == std::string_view::npos ? end : end - at - 5), nullptr, false);
  if (id.is_number()) call.id = id.get<double>();
  std::size_t n = payload.find("\"name\":\"");
  if (n == std::string_view::npos) return;
  std::size_t q = n + 7;
  for (std::size_t i = q + 1; i < payload.size(); ++i) {
    if (payload[i] == '\\') {
      ++i;
    } else if (payload[i] == '"') {
      Value name = Value::parse(payload.substr(q, i - q + 1), nullptr, false);
      if (name.is_string()) call.name = name.get<std::string>();
      return;
    }
  }
}

}  // namespace

// Edge first, then Chrome, where the browser steps look for them.
std::optional<std::string> find_browser() {
  for (const char* rel : {"Microsoft\\Edge\\Application\\msedge.exe", "Google\\Chrome\\Application\\chrome.exe"}) {
    for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
      auto base = get_env_var(var);
      if (!base) continue;
      std::string candidate = fsys::path_join(*base, rel);
      if (fsys::exists(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::string window_profile(const std::string& name) {
  std::string base = fsys::path_join(get_env_var("LOCALAPPDATA").value_or(system_temp_dir()), "Kolvane");
  return fsys::path_join(base, name);
}

std::vector<std::string> window_browser_args(const std::string& profile, int width, int height, const std::string& url,
                                             bool test_port) {
  std::vector<std::string> args = {"--remote-debugging-pipe"};
  if (test_port) args.push_back("--remote-debugging-port=0");
  for (std::string a : {"--user-data-dir=" + profile, std::string("--no-first-run"),
                        std::string("--no-default-browser-check"), std::string("--hide-crash-restore-bubble"),
                        std::string("--disable-session-crashed-bubble"),
                        "--window-size=" + std::to_string(width) + "," + std::to_string(height), "--app=" + url})
    args.push_back(std::move(a));
  return args;
}

BindingCall read_binding_call(std::string_view payload) {
  BindingCall call;
  // Only a text with the escape of a surrogate can hold a lone one: any
  // other is read as it is, without a copy (a save carries the whole script).
  const bool surrogates =
      payload.find("\\ud") != std::string_view::npos || payload.find("\\uD") != std::string_view::npos;
  Value v = surrogates ? Value::parse(replace_lone_surrogate_escapes(payload), nullptr, false)
                       : Value::parse(payload, nullptr, false);
  if (v.is_object() && v["id"].is_number()) {
    call.id = v["id"].get<double>();
    call.name = text_member(v, "name");
    call.args = v.value("args", Value::object());
    return call;
  }
  read_call_head(payload, call);
  call.error = "the arguments of " + (call.name.empty() ? std::string("the call") : call.name) + " cannot be read";
  return call;
}

const Asset* find_asset(std::span<const Asset> assets, std::string_view url) {
  std::string prefix = std::string(kAppOrigin) + "/";
  if (!url.starts_with(prefix)) return nullptr;
  std::string_view path = url.substr(prefix.size() - 1);
  path = path.substr(0, path.find_first_of("?#"));
  if (path == "/") path = "/index.html";
  for (const Asset& a : assets)
    if (a.path == path) return &a;
  return nullptr;
}

CdpHost::~CdpHost() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    changed_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  conn_.reset();
}

Status CdpHost::run(const WindowConfig& config, std::span<const Asset> assets, CommandHandler handler) {
  config_ = config;
  assets_ = assets;
  handler_ = std::move(handler);

  auto exe = find_browser();
  if (!exe) return fail("Microsoft Edge or Google Chrome is needed to show the editor's window");
  // The window opens on an empty page of its own; the interface loads only
  // once requests are intercepted and the bridge is in place. Its URL tells
  // the editor's target from any other page of the browser.
  const std::string pid = std::to_string(proc::current_process_id());
  const std::string marker = "kolvane-" + pid + "--";
  const std::string blank = "data:text/html,%3Ctitle%3EKolvane%3C/title%3E%3C!--" + marker + "%3E";
  // The window is driven over the browser's DevTools pipe, which only this
  // process holds: a DevTools port on loopback would let any local program
  // drive the page, and through it the commands. The project's tests alone
  // ask for the port as well, to attach to the window.
  const bool test_port = get_env_var("KOLVANE_TEST_DEVTOOLS").value_or("") == "1";

  std::optional<ProcessLock> profile_lock;
  std::optional<std::string> target;
  for (int slot = 1; slot <= kProfiles && !target; ++slot) {
    const std::string profile = editor_profile(slot);
    profile_lock.reset();
    if (auto lock = ProcessLock::acquire(profile + ".lock", std::chrono::steady_clock::now()))
      profile_lock.emplace(std::move(*lock));
    else
      continue;
    if (auto made = fsys::make_dirs(profile); !made) return fail("cannot create " + profile + ": " + made.error());
    // A port file of an earlier browser would send a program looking for a
    // port to one that is not there, or not ours.
    (void)fsys::remove_file(fsys::path_join(profile, "DevToolsActivePort"));
    const auto args = window_browser_args(profile, config.width, config.height, blank, test_port);
    // The window must never outlive its back end: a window whose commands
    // nobody answers would hang every save. The browser sees the end of its
    // pipe when we end, however we end, and closes.
    conn_.reset();
    browser_.reset();
    auto started = proc::start_bound(*exe, args);
    if (!started) return fail("cannot start " + *exe + ": " + started.error());
    browser_ = std::move(*started);
    conn_ = std::make_unique<CdpConnection>(
        pipe_transport(*browser_), [this](const std::string& m, const Value& p) { on_event(m, p); },
        [this] {
          std::lock_guard<std::mutex> hold(lock_);
          ended_ = true;
          changed_.notify_all();
        });
    // The browser tells of its targets, those it has and those it makes,
    // once discovery is on: the window is ours as soon as its blank page
    // is named. Should that news not come, a look at the list every few
    // seconds still finds it.
    {
      std::lock_guard<std::mutex> hold(lock_);
      awaited_marker_ = marker;
      found_target_.clear();
    }
    // Also tells when the window's page goes: the window has closed then.
    conn_->send("Target.setDiscoverTargets", {{"discover", true}});
    for (auto until = std::chrono::steady_clock::now() + 60s;
         !target && std::chrono::steady_clock::now() < until && !conn_->closed();) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        if (changed_.wait_for(hold, 2s, [&] { return !found_target_.empty() || conn_->closed(); })) {
          if (!found_target_.empty()) target = found_target_;
          continue;
        }
      }
      if (auto targets = conn_->call("Target.getTargets", Value::object(), 10s))
        target = find_target(*targets, marker);
    }
    // A browser that ends at once has handed its window to one still
    // running on that profile (one that has not yet closed after its
    // editor ended): that window is not ours to drive, so another profile
    // is taken.
    if (!target && !conn_->closed()) break;
  }
  if (!target) return fail("the browser did not open the editor's window");
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the connection kept counts: those of profiles given up on ended.
    ended_ = conn_->closed();
  }
  worker_ = std::thread([this] { command_loop(); });
  {
    std::lock_guard<std::mutex> hold(lock_);
    target_id_ = *target;
  }
  auto attached = conn_->call("Target.attachToTarget", {{"targetId", *target}, {"flatten", true}});
  if (!attached) return fail("Target.attachToTarget: " + attached.error());
  conn_->set_session(text_member(*attached, "sessionId"));

  // The set-up commands go out at once and their replies are taken after:
  // one at a time, each a round trip to the browser, they cost the window
  // a fifth of a second under Wine before its page could start loading.
  // The browser carries out a session's commands in the order they came,
  // so the page still loads only with every one of them in place.
  CdpConnection::Reply clipboard = start_grant_clipboard();
  std::vector<std::pair<const char*, CdpConnection::Reply>> setup;
  auto start = [&](const char* method, Value params) {
    setup.emplace_back(method, conn_->start(method, std::move(params)));
  };
  start("Fetch.enable", {{"patterns", {{{"urlPattern", "*"}, {"requestStage", "Request"}}}}});
  start("Page.enable", Value::object());
  start("Runtime.enable", Value::object());
  CdpConnection::Reply tree = conn_->start("Page.getFrameTree");
  start("Runtime.addBinding", {{"name", "__kolvaneInvoke"}});
  start("Page.addScriptToEvaluateOnNewDocument", {{"source", std::string(kBridgeShim)}});
  CdpConnection::Reply window = conn_->start("Browser.getWindowForTarget", {{"targetId", *target}});
  (void)conn_->wait(clipboard);
  for (auto& [method, reply] : setup)
    if (auto r = conn_->wait(reply); !r) return fail(std::string(method) + ": " + r.error());
  if (auto t = conn_->wait(tree)) {
    std::lock_guard<std::mutex> hold(lock_);
    main_frame_ = text_member((*t)["frameTree"]["frame"], "id");
  }
  if (auto w = conn_->wait(window); w && (*w)["windowId"].is_number_integer())
    window_id_ = (*w)["windowId"].get<int>();
  if (window_id_)
    conn_->send("Browser.setWindowBounds",
                {{"windowId", *window_id_},
                 {"bounds", {{"windowState", "normal"}, {"width", config.width}, {"height", config.height}}}});
  if (auto r = conn_->call("Page.navigate", {{"url", std::string(kAppOrigin) + "/?i=" + pid}}); !r)
    return fail("Page.navigate: " + r.error());

  // The window's end comes as an event or as the end of the pipe. Neither
  // may be missed, or the editor would outlive its window with nobody to
  // end it: a look at the browser's targets every few seconds makes sure.
  {
    std::unique_lock<std::mutex> hold(lock_);
    while (!changed_.wait_for(hold, 3s, [&] { return ended_; })) {
      const std::string id = target_id_;
      hold.unlock();
      auto targets = conn_->call("Target.getTargets", Value::object(), 10s);
      // an answer that is late says nothing: a loaded machine is slow
      bool gone = conn_->closed() || (targets && !lists_target(*targets, id));
      hold.lock();
      if (gone) ended_ = true;
    }
  }
  // The window has closed, or the connection to it was lost: either way the
  // browser is told to end, and given the time to write what it keeps (the
  // interface's preferences). Whatever still runs then ends with us. The
  // connection's reader must see the end first: only then may the wait for
  // the browser look at the channel, which takes one reader at a time (of
  // two reads at once under Wine, one can wait for ever).
  browser_->close_input();
  const auto until = std::chrono::steady_clock::now() + 5s;
  if (conn_->wait_closed(5s)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    (void)browser_->wait_end(static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
  }
  return {};
}

// Copy and paste of steps go through the system clipboard: the editor's own
// origin reads and writes it without the browser's question, in a new
// profile and in one that stored "Block" for it (the grant overrides that).
// The grant lasts while this connection stays open, and must be in place
// before the interface loads. A browser that refuses it still shows the
// editor: its paste then says that the clipboard cannot be read.
CdpConnection::Reply CdpHost::start_grant_clipboard() {
  return conn_->start("Browser.grantPermissions", {{"origin", std::string(kAppOrigin)},
                                                   {"permissions", {"clipboardReadWrite", "clipboardSanitizedWrite"}}});
}

void CdpHost::post(std::function<void()> work) {
  std::lock_guard<std::mutex> hold(lock_);
  work_.push_back(std::move(work));
  changed_.notify_all();
}

// Commands run one at a time on a thread of their own, as a framework's
// main thread would carry them out, so that requests and events keep
// flowing while a command waits.
void CdpHost::command_loop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return !work_.empty() || ended_; });
      if (work_.empty()) return;
      work = std::move(work_.front());
      work_.pop_front();
    }
    work();
  }
}

void CdpHost::on_event(const std::string& method, const Value& p) {
  if (method == "Target.targetCreated" || method == "Target.targetInfoChanged") {
    const Value& info = p.value("targetInfo", Value::object());
    std::lock_guard<std::mutex> hold(lock_);
    if (!awaited_marker_.empty() && found_target_.empty() && is_window_page(info, awaited_marker_)) {
      found_target_ = text_member(info, "targetId");
      changed_.notify_all();
    }
  } else if (method == "Target.targetDestroyed" || method == "Target.detachedFromTarget") {
    std::lock_guard<std::mutex> hold(lock_);
    if (text_member(p, "targetId") == target_id_) {
      ended_ = true;
      changed_.notify_all();
    }
  } else if (method == "Fetch.requestPaused") {
    std::string id = text_member(p, "requestId");
    std::string url = text_member(p.value("request", Value::object()), "url");
    bool document = text_member(p, "resourceType") == "Document";
    if (document) {
      // The navigation has got past its beforeunload question, if it had one.
      std::lock_guard<std::mutex> hold(lock_);
      if (text_member(p, "frameId") == main_frame_) navigation_ = Navigation::none;
    }
    if (const Asset* a = find_asset(assets_, url)) {
      conn_->send("Fetch.fulfillRequest",
                  {{"requestId", id},
                   {"responseCode", 200},
                   {"responseHeaders",
                    {{{"name", "Content-Type"}, {"value", std::string(a->content_type)}},
                     {{"name", "Cache-Control"}, {"value", "no-store"}}}},
                   {"body", base64_encode(a->bytes)}});
    } else {
      // A navigation away is cancelled ("Aborted" shows no error page), so
      // the interface stays; any other request simply fails.
      conn_->send("Fetch.failRequest", {{"requestId", id}, {"errorReason", document ? "Aborted" : "BlockedByClient"}});
    }
  } else if (method == "Runtime.executionContextCreated") {
    const Value& c = p["context"];
    if (!c.is_object() || !c["id"].is_number_integer()) return;
    Context ctx;
    ctx.origin = text_member(c, "origin");
    if (auto aux = c.find("auxData"); aux != c.end() && aux->is_object()) {
      ctx.frame_id = text_member(*aux, "frameId");
      ctx.is_default = aux->value("isDefault", false);
    }
    std::lock_guard<std::mutex> hold(lock_);
    contexts_[c["id"].get<int>()] = ctx;
  } else if (method == "Runtime.executionContextDestroyed") {
    if (!p["executionContextId"].is_number_integer()) return;
    std::lock_guard<std::mutex> hold(lock_);
    contexts_.erase(p["executionContextId"].get<int>());
  } else if (method == "Runtime.executionContextsCleared") {
    std::lock_guard<std::mutex> hold(lock_);
    contexts_.clear();
  } else if (method == "Page.frameNavigated") {
    const Value& f = p["frame"];
    if (f.is_object() && !f.contains("parentId")) {
      std::lock_guard<std::mutex> hold(lock_);
      main_frame_ = text_member(f, "id");
      navigation_ = Navigation::none;
    }
  } else if (method == "Page.frameRequestedNavigation" || method == "Page.frameStartedNavigating") {
    // Both come before the beforeunload question of a navigation (one from
    // the page, one from the browser: a reload from its menu); a close has
    // neither.
    std::string kind = text_member(p, method == "Page.frameRequestedNavigation" ? "reason" : "navigationType");
    if (kind == "sameDocument" || kind == "historySameDocument") return;
    std::string url = text_member(p, "url");
    std::lock_guard<std::mutex> hold(lock_);
    if (text_member(p, "frameId") != main_frame_) return;
    navigation_ = kind.starts_with("reload") || url.starts_with(std::string(kAppOrigin) + "/") ? Navigation::reload
                                                                                   : Navigation::away;
  } else if (method == "Runtime.bindingCalled") {
    on_binding(p);
  } else if (method == "Page.javascriptDialogOpening") {
    // Only the close veto comes this way (alert and confirm are the
    // shim's): the window stays, and the interface decides. A navigation
    // is no close: away from the interface it is refused; a reload asks
    // the same unsaved-changes question, then reloads.
    conn_->send("Page.handleJavaScriptDialog", {{"accept", false}});
    if (text_member(p, "type") != "beforeunload") return;
    Navigation nav;
    {
      std::lock_guard<std::mutex> hold(lock_);
      nav = std::exchange(navigation_, Navigation::none);
    }
    if (nav == Navigation::away) return;
    conn_->send("Runtime.evaluate",
                {{"expression", std::string("window.__KOLVANE__ && window.__KOLVANE__.__closeRequested(") +
                                    (nav == Navigation::reload ? "true" : "false") + ")"}});
  }
}

void CdpHost::on_binding(const Value& p) {
  if (text_member(p, "name") != "__kolvaneInvoke" || !p["executionContextId"].is_number_integer()) return;
  int context = p["executionContextId"].get<int>();
  // Read where it lies: a save's payload is the whole script.
  auto payload = p.find("payload");
  BindingCall call = read_binding_call(payload != p.end() && payload->is_string()
                                           ? std::string_view(payload->get_ref<const std::string&>())
                                           : std::string_view());
  if (!call.id) return;
  double id = *call.id;
  bool trusted = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = contexts_.find(context);
    // run_script runs shell commands without asking: only the editor's own
    // page, in its main frame, may reach the commands.
    trusted = it != contexts_.end() && it->second.origin == kAppOrigin && it->second.is_default &&
              !main_frame_.empty() && it->second.frame_id == main_frame_;
  }
  if (!trusted) {
    answer_call(context, id, fail("the editor's commands answer only the editor's own page"));
    return;
  }
  if (call.error) {
    answer_call(context, id, fail(*call.error));
    return;
  }
  std::string name = std::move(call.name);
  Value args = std::move(call.args);
  Answer answer = [this, context, id](Result<Value> r) { answer_call(context, id, r); };
  if (name.starts_with("host:")) {
    host_command(name, args, answer);
    return;
  }
  post([this, name, args, answer] {
    if (!handler_(name, args, *this, answer)) answer(fail("command " + name + " not found"));
  });
}

std::string answer_too_large(std::uint64_t size, std::uint64_t limit) {
  // only the answer of an open is ever this long
  return "the script is too large for the editor's window: it takes " + std::to_string(size) +
         " bytes, more than the " + std::to_string(limit) + " bytes the window can hold";
}

void set_answer_limit_for_tests(std::uint64_t limit) { g_answer_limit = limit ? limit : kMaxAnswerBytes; }

void CdpHost::answer_call(int context_id, double call_id, const Result<Value>& r) {
  if (!conn_) return;
  const std::string id = dump(Value(call_id));
  std::string json = r ? dump(*r) : dump(Value(r.error()));
  bool ok = r.ok();
  // Past the limit the page would die putting the parts together, and the
  // window with it: it is told why instead, and keeps what it shows.
  if (std::uint64_t limit = g_answer_limit; json.size() > limit) {
    json = dump(Value(answer_too_large(json.size(), limit)));
    ok = false;
  }
  if (json.size() <= kPartBytes) {
    conn_->send("Runtime.evaluate",
                {{"expression", "window.__KOLVANE__ && window.__KOLVANE__.__answer(" + id + "," +
                                    (ok ? "true," : "false,") + json + ")"},
                 {"contextId", context_id}});
    return;
  }
  // Only an answer can be this long; an error text never is.
  std::optional<std::uint64_t> n = send_parts(json, context_id);
  json.clear();
  std::string expr = n ? "window.__KOLVANE__ && window.__KOLVANE__.__answerParts(" + id + "," + std::to_string(*n) + ")"
                       : "window.__KOLVANE__ && window.__KOLVANE__.__answer(" + id + ",false," +
                             dump(Value("the answer is too large for the window")) + ")";
  conn_->send("Runtime.evaluate", {{"expression", expr}, {"contextId", context_id}});
}

std::optional<int> CdpHost::page_context() {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [id, c] : contexts_)
    if (c.origin == kAppOrigin && c.is_default && !main_frame_.empty() && c.frame_id == main_frame_) return id;
  return std::nullopt;
}

std::optional<std::uint64_t> CdpHost::send_parts(std::string_view json, std::optional<int> context_id) {
  if (!context_id) context_id = page_context();
  if (!context_id) return std::nullopt;
  std::uint64_t n;
  {
    std::lock_guard<std::mutex> hold(lock_);
    n = ++next_delivery_;
  }
  // Each part is an argument of a call of one short function, never a
  // literal in the source of an evaluation: the page keeps what it has
  // compiled, and each evaluation of a long source cost it more the more
  // such sources it had compiled before (the 1,700th part of a 100 MB
  // answer about six times the first), so that an open grew faster than
  // its script. An argument is only read, at the same cost for every part.
  const std::string head = "{\"functionDeclaration\":\"function (n, text) { window.__KOLVANE__ && "
                           "window.__KOLVANE__.__part(n, text) }\",\"executionContextId\":" +
                           std::to_string(*context_id) + ",\"arguments\":[{\"value\":" + std::to_string(n) +
                           "},{\"value\":\"";
  // A few parts travel at once, so that the page is not idle while the next
  // one comes; beyond that each is awaited, which paces the sender, and a
  // page that has gone stops the delivery.
  constexpr std::size_t kPartsInFlight = 4;
  std::deque<CdpConnection::Reply> sent;
  bool ok = true;
  auto settle_oldest = [&] {
    auto done = conn_->wait(sent.front());
    sent.pop_front();
    if (!done || done->contains("exceptionDetails")) ok = false;
  };
  std::string params;
  for (std::string_view part : utf8_parts(json, kPartBytes)) {
    if (sent.size() >= kPartsInFlight) settle_oldest();
    if (!ok) break;
    params.assign(head);
    append_json_escaped(params, part);
    params += "\"}]}";
    sent.push_back(conn_->start_text("Runtime.callFunctionOn", params));
  }
  while (!sent.empty()) settle_oldest();
  if (!ok) return std::nullopt;
  return n;
}

void CdpHost::host_command(const std::string& name, const Value& args, const Answer& answer) {
  const std::string caption = config_.title;
  if (name == "host:alert") {
    std::thread([caption, text = text_member(args, "text")] { show_message(caption, text); }).detach();
    answer(Value(nullptr));
  } else if (name == "host:confirm") {
    std::thread([caption, text = text_member(args, "text"), answer] { answer(Value(show_confirm(caption, text))); })
        .detach();
  } else if (name == "host:open_dialog" || name == "host:save_dialog") {
    FileDialog d = file_dialog_from(args, name == "host:save_dialog");
    d.owner_process = browser_ ? browser_->process_id() : 0;
    std::thread([d, answer] {
      auto path = show_file_dialog(d);
      answer(path ? Value(*path) : Value(nullptr));
    }).detach();
  } else if (name == "host:close") {
    // The interface allowed it: no veto any more, then the page goes. The
    // page must have taken the first before the close asks it again, or a
    // loaded machine would see the question a second time and the window
    // stay; a thread of its own waits for that, so that events keep coming.
    std::thread([this, answer] {
      (void)conn_->call("Runtime.evaluate", {{"expression", "window.__KOLVANE__.__allowClose()"}}, 10s);
      conn_->send("Page.close");
      answer(Value(nullptr));
    }).detach();
  } else if (name == "host:min_size") {
    post([this] { enforce_min_size(); });
    answer(Value(nullptr));
  } else {
    answer(fail("command " + name + " not found"));
  }
}

void CdpHost::enforce_min_size() {
  if (!window_id_ || !conn_) return;
  auto b = conn_->call("Browser.getWindowBounds", {{"windowId", *window_id_}});
  if (!b) return;
  const Value& bounds = (*b)["bounds"];
  if (text_member(bounds, "windowState") != "normal") return;
  int w = bounds.value("width", 0), h = bounds.value("height", 0);
  if (w >= config_.min_width && h >= config_.min_height) return;
  conn_->send("Browser.setWindowBounds",
              {{"windowId", *window_id_},
               {"bounds", {{"width", std::max(w, config_.min_width)}, {"height", std::max(h, config_.min_height)}}}});
}

void CdpHost::set_window_state(const char* state) {
  if (!window_id_ || !conn_) return;
  (void)conn_->call("Browser.setWindowBounds", {{"windowId", *window_id_}, {"bounds", {{"windowState", state}}}},
                    5s);
}

void CdpHost::minimize() { set_window_state("minimized"); }
void CdpHost::unminimize() { set_window_state("normal"); }
void CdpHost::show() { set_window_state("normal"); }

void CdpHost::focus() {
  if (conn_) (void)conn_->call("Page.bringToFront", Value::object(), 5s);
}

void CdpHost::emit(std::string_view event, const Value& payload) { emit_text(event, dump(payload)); }

void CdpHost::emit_text(std::string_view event, std::string_view json) {
  if (!conn_) return;
  const std::string name = dump(Value(std::string(event)));
  if (json.size() > kPartBytes) {
    if (auto n = send_parts(json, std::nullopt))
      conn_->send("Runtime.evaluate",
                  {{"expression", "window.__KOLVANE__ && window.__KOLVANE__.__emitParts(" + name + "," +
                                      std::to_string(*n) + ")"}});
    return;
  }
  // As data, like a delivery: JSON.parse of the payload's text.
  std::string expr = "window.__KOLVANE__ && window.__KOLVANE__.__emit(" + name + ",JSON.parse('";
  append_single_quoted(expr, json);
  expr += "'))";
  conn_->send("Runtime.evaluate", {{"expression", std::move(expr)}});
}

void CdpHost::emit_all(std::string_view event, const JsonTexts& payloads) {
  if (!conn_ || payloads.empty()) return;
  // A very large batch goes in parts, so that no one evaluation holds the
  // page for long. A payload too long for one part goes alone, in parts of
  // its text.
  // The page applies what it takes a few milliseconds a frame, and answers
  // a delivery once no more than a few frames' worth of the events up to
  // its last one are left to apply. A few deliveries may be unanswered at
  // once, so that the page is not idle while the next one travels (the
  // browser evaluates them in the order they were sent, and whatever is
  // sent later comes after them); beyond that the next one waits, so that
  // a fast run's backlog stays here (where it stops the runner) rather than
  // in the page, ahead of a run's end. The page's wait is bounded, so a
  // page that stops applying cannot stop delivery. Measured under Wine:
  // with 4 unanswered the page took less a frame than a fast runner makes.
  constexpr int kMostHeld = 1000;
  constexpr int kMostWaitMs = 1000;
  constexpr std::size_t kMostUnanswered = 8;
  const std::string name = dump(Value(std::string(event)));
  // The payloads go as one JSON text in a single-quoted string, which the
  // page reads with JSON.parse: a few times cheaper for it than the same
  // objects written out as code, and a text that can never run as code.
  // The DevTools message's params are written straight into one kept
  // buffer, the expression already escaped as a JSON string.
  std::string head = "{\"expression\":\"";
  append_json_escaped(head, "window.__KOLVANE__ ? window.__KOLVANE__.__emitAllWhen(" + name + ",'[");
  std::string tail;
  append_json_escaped(tail, "]'," + std::to_string(kMostHeld) + "," + std::to_string(kMostWaitMs) + ") : 0");
  tail += "\",\"awaitPromise\":true,\"returnByValue\":true}";
  std::lock_guard<std::mutex> hold(deliveries_lock_);
  std::deque<CdpConnection::Reply>& unanswered = unanswered_[std::string(event)];
  std::string& params = delivery_;
  std::size_t bytes = 0;  // of the payloads in `params`
  auto deliver = [&] {
    while (unanswered.size() >= kMostUnanswered) {
      (void)conn_->wait(unanswered.front());
      unanswered.pop_front();
    }
    params += tail;
    unanswered.push_back(conn_->start_text("Runtime.evaluate", params));
    bytes = 0;
  };
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    std::string_view one = payloads[i];
    if (one.size() > kPartBytes) {
      if (bytes) deliver();
      emit_text(event, one);
      continue;
    }
    if (bytes && bytes + one.size() > kPartBytes) deliver();
    if (!bytes) params.assign(head);
    else params += ',';
    append_json_single_quoted(params, one);
    bytes += one.size() + 1;
  }
  if (bytes) deliver();
}

}  // namespace kolvane::editor
