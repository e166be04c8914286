// Starting or finding Edge or Chrome: a profile folder of our own per kind
// and mode, so that a browser started by an earlier run is found again
// through the port it wrote into DevToolsActivePort.
#include <charconv>

#include "core/ascii.h"
#include "core/browser/browser.h"
#include "core/browser/browser_internal.h"
#include "core/browser/http.h"
#include "core/os/env.h"
#include "core/os/files.h"
#include "core/os/lock.h"
#include "core/os/process.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

using fsys::path_join;

bool is_chrome(std::string_view browser) { return browser == "chrome"; }

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The first page target of a /json/list answer.
std::optional<Value> first_page(const std::string& body) {
  Value list;
  if (json_nested_deeper_than(body, kMaxJsonDepth)) return std::nullopt;
  try {
    list = Value::parse(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!list.is_array()) return std::nullopt;
  for (const Value& t : list)
    if (t.is_object() && t.contains("type") && t["type"].is_string() && t["type"].get<std::string>() == "page")
      return t;
  return std::nullopt;
}

// How long a started browser has to report a page: the step's time limit,
// but never less than a slow start needs.
SteadyClock::time_point launch_deadline(double timeout) {
  return std::max(deadline_after(timeout), SteadyClock::now() + std::chrono::seconds(10));
}

// Whether the browser that wrote the port file answers on its port. A port
// file outlives its browser, and the port may then belong to any other
// program: one that answers otherwise, names another browser, answers
// slowly or not at all counts as no browser there, and is sent nothing
// else (the session would carry what the script types).
bool answers_as_our_browser(const DevToolsPortFile& file, const StopFlag& stop,
                            SteadyClock::time_point deadline = SteadyClock::time_point::max()) {
  if (file.browser_path.empty()) return false;
  auto body = devtools_http(file.port, "GET", "/json/version", stop.get(), deadline);
  return body && version_names_browser(*body, file);
}

std::optional<DevToolsPortFile> read_port_file(const std::string& dir) {
  auto bytes = fsys::read_file(path_join(dir, "DevToolsActivePort"));
  if (!bytes) return std::nullopt;
  return parse_devtools_port_file(*bytes);
}

// The tab is opened blank and connected to, with the page's events on, and
// only then sent to the start URL: a box the page shows while it loads
// is then heard of as it opens (a page showing one answers nothing else).
Result<CdpSessionPtr> connect_and_open(const Value& target, double timeout, const std::string& start_url,
                                       const StopFlag& stop) {
  auto session = connect_page_events(target, timeout, stop);
  if (!session) return session;
  if (auto opened = navigate_opened_tab(**session, start_url, timeout); !opened) {
    drop_session(std::move(*session));
    return opened.take_error();
  }
  return session;
}

}  // namespace

std::string browser_profile_dir(std::string_view browser, bool private_mode) {
  std::string name = is_chrome(browser) ? "chrome" : "edge";
  if (private_mode) name += "-private";
  std::string base = get_env_var("LOCALAPPDATA").value_or(system_temp_dir());
  return path_join(base, "Kolvane\\browser\\" + name);
}

std::optional<std::uint16_t> read_devtools_port(const std::string& profile_dir) {
  auto file = read_port_file(profile_dir);
  if (!file) return std::nullopt;
  return file->port;
}

std::optional<DevToolsPortFile> parse_devtools_port_file(std::string_view bytes) {
  auto port = parse_devtools_port(bytes);
  if (!port) return std::nullopt;
  DevToolsPortFile file{*port, {}};
  auto eol = bytes.find('\n');
  if (eol == std::string_view::npos) return file;
  std::string_view rest = bytes.substr(eol + 1);
  std::string path(trim_ascii_space(rest.substr(0, rest.find('\n'))));
  constexpr std::string_view kPrefix = "/devtools/browser/";
  if (path.size() > kPrefix.size() && path.compare(0, kPrefix.size(), kPrefix) == 0) file.browser_path = path;
  return file;
}

bool version_names_browser(std::string_view body, const DevToolsPortFile& file) {
  if (file.browser_path.empty() || json_nested_deeper_than(body, kMaxJsonDepth)) return false;
  Value v;
  try {
    v = Value::parse(body);
  } catch (const std::exception&) {
    return false;
  }
  if (!v.is_object() || !v.contains("webSocketDebuggerUrl") || !v["webSocketDebuggerUrl"].is_string()) return false;
  // ws://HOST:PORT/devtools/browser/<id>: the host is the one asked for,
  // the path is the browser's own.
  const std::string url = v["webSocketDebuggerUrl"].get<std::string>();
  if (url.rfind("ws://", 0) != 0) return false;
  auto slash = url.find('/', 5);
  return slash != std::string::npos && url.compare(slash, std::string::npos, file.browser_path) == 0;
}

std::optional<std::uint16_t> parse_devtools_port(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  std::string line(trim_ascii_space(bytes.substr(0, bytes.find('\n'))));
  std::string_view v = line;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  unsigned port = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size() || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::string encode_new_tab_url(std::string_view url) {
  std::string s(url);
  replace_all(s, "%", "%25");
  replace_all(s, " ", "%20");
  replace_all(s, "#", "%23");
  replace_all(s, "&", "%26");
  return s;
}

Result<CdpSessionPtr> open_browser(std::string_view browser, std::string_view url, bool private_mode,
                                    double timeout, StopFlag stop) {
  const bool chrome = is_chrome(browser);
  const std::string dir = browser_profile_dir(browser, private_mode);
  if (auto made = fsys::make_dirs(dir); !made) return fail("cannot create " + dir + ": " + made.error());
  std::string start_url(trim_ascii_space(url));
  if (start_url.empty()) start_url = "about:blank";

  // Two runs that find no browser at the same moment would both launch it;
  // the second launch only hands its URL to the first browser, and both
  // runs would take the same first tab. So finding or starting the browser
  // of a profile is done by one run at a time: the next one finds the
  // browser this one started and opens a tab of its own. Should the lock
  // not come in time, the run goes on without it.
  // The wait for it is made in slices, to see a stop in time.
  std::optional<ProcessLock> lock;
  for (const auto until = launch_deadline(timeout);;) {
    if (stop_requested(stop)) return fail("stopped");
    const auto slice = std::min(until, SteadyClock::now() + std::chrono::milliseconds(200));
    if (auto got = ProcessLock::acquire(dir + ".lock", slice)) {
      lock.emplace(std::move(*got));
      break;
    }
    // Out of time, or refused at once (no lock file can be made); a wait
    // may end a few milliseconds early, as system waits count whole ones.
    if (slice == until || SteadyClock::now() + std::chrono::milliseconds(50) < slice) break;
  }

  if (auto file = read_port_file(dir); file && answers_as_our_browser(*file, stop)) {
    auto body = devtools_http(file->port, "PUT", "/json/new?" + encode_new_tab_url("about:blank"), stop.get());
    if (!body) return body.take_error();
    Value target;
    if (json_nested_deeper_than(*body, kMaxJsonDepth))
      return fail("browser connection lost: message too deeply nested");
    try {
      target = Value::parse(*body);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    lock.reset();
    return connect_and_open(target, timeout, start_url, stop);
  }
  if (stop_requested(stop)) return fail("stopped");

  (void)fsys::remove_file(path_join(dir, "DevToolsActivePort"));  // a stale one may remain
  const char* rel = chrome ? "Google\\Chrome\\Application\\chrome.exe" : "Microsoft\\Edge\\Application\\msedge.exe";
  std::optional<std::string> exe;
  for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    auto base = get_env_var(var);
    if (!base) continue;
    std::string candidate = path_join(*base, rel);
    if (fsys::exists(candidate)) {
      exe = candidate;
      break;
    }
  }
  if (!exe) return fail(std::string(chrome ? "Google Chrome" : "Microsoft Edge") + " is not installed");

  std::vector<std::string> args = {"--remote-debugging-port=0",
                                   "--user-data-dir=" + dir,
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--hide-crash-restore-bubble",
                                   "--disable-session-crashed-bubble"};
  if (private_mode) args.push_back(chrome ? "--incognito" : "--inprivate");
  args.push_back("about:blank");
  if (auto started = proc::start_detached(*exe, args); !started)
    return fail("cannot start " + *exe + ": " + started.error());

  const auto deadline = launch_deadline(timeout);
  for (;;) {
    // The file is the started browser's only once it names the browser that
    // answers: should the stale one have stayed (it could not be removed),
    // its port is asked nothing else.
    if (auto file = read_port_file(dir); file && answers_as_our_browser(*file, stop, deadline)) {
      if (auto body = devtools_http(file->port, "GET", "/json/list", stop.get(), deadline)) {
        if (auto page = first_page(*body)) {
          lock.reset();
          return connect_and_open(*page, timeout, start_url, stop);
        }
      }
    }
    if (SteadyClock::now() >= deadline) break;
    if (!sleep_unless_stopped(stop, 200)) return fail("stopped");
  }
  return fail(
      "the browser did not start remote control. If an Kolvane browser window is still open from before, close it "
      "and run again");
}

}  // namespace kolvane
