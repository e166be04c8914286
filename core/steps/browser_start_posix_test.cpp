// Finding or starting the browser, with a scripted DevTools server and a
// stand-in browser executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "core/browser/browser.h"
#include "core/steps/browser_steps.h"
#include "core/engine/exec.h"
#include "core/testing/test_browser_server.h"
#include "core/os/lock.h"
#include "core/testing/remove_tree.h"

namespace kolvane {
namespace browser_start_posix_tests {
namespace {

namespace fs = std::filesystem;
using testing::FakeServer;
using testing::Peer;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A fresh LOCALAPPDATA and program folders for each test.
class BrowserStart : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kv-browser-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    kolvane::testing::remove_tree(root_);
    fs::create_directories(root_ / "local");
    setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
    unsetenv("ProgramFiles(x86)");
    setenv("ProgramFiles", (root_ / "pf").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LOCALAPPDATA");
    unsetenv("ProgramFiles");
    kolvane::testing::remove_tree(root_);
  }
  fs::path profile(const char* name) { return root_ / "local" / "Kolvane" / "browser" / name; }
  fs::path root_;
};

FakeServer::Handler http_answer(std::string body, std::string* request = nullptr) {
  return [body, request](Peer& p) {
    std::string head = p.read_head();
    if (request) *request = head.substr(0, head.find("\r\n"));
    p.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
}

// What a browser answers on /json/version: its own endpoint, whose path
// its port file's second line holds.
std::string version_of(const std::string& id) {
  return Value{{"Browser", "Chrome/120"}, {"webSocketDebuggerUrl", "ws://127.0.0.1:9222/devtools/browser/" + id}}.dump();
}

TEST_F(BrowserStart, ProfileFolders) {
  EXPECT_EQ(browser_profile_dir("", false), profile("edge").string());
  EXPECT_EQ(browser_profile_dir("Chrome", false), profile("edge").string());
  EXPECT_EQ(browser_profile_dir("chrome", false), profile("chrome").string());
  EXPECT_EQ(browser_profile_dir("edge", true), profile("edge-private").string());
  EXPECT_EQ(browser_profile_dir("chrome", true), profile("chrome-private").string());
  unsetenv("LOCALAPPDATA");
  EXPECT_EQ(browser_profile_dir("chrome", false).rfind("/Kolvane/browser/chrome"),
            browser_profile_dir("chrome", false).size() - std::string("/Kolvane/browser/chrome").size());
}

TEST_F(BrowserStart, DevToolsActivePortReading) {
  const std::pair<std::string, std::optional<std::uint16_t>> cases[] = {
      {"9222\n/devtools/browser/abc", 9222}, {"  +41234 \r\nx", 41234}, {"65535", 65535},
      {"", std::nullopt},  {"65536\n", std::nullopt},  {"92 22", std::nullopt},
      {"-1", std::nullopt}, {"9222\xFF\n", std::nullopt}, {"\n9222", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    spit(profile("edge") / "DevToolsActivePort", text);
    EXPECT_EQ(read_devtools_port(profile("edge").string()), want) << text;
  }
  fs::remove(profile("edge") / "DevToolsActivePort");
  EXPECT_EQ(read_devtools_port(profile("edge").string()), std::nullopt);
}

// The new tab's target names the WebSocket server.
FakeServer::Handler new_tab(const FakeServer& ws, std::string* request) {
  return [&ws, request](Peer& p) {
    std::string head = p.read_head();
    *request = head.substr(0, head.find("\r\n"));
    std::string body = Value{{"type", "page"}, {"webSocketDebuggerUrl", ws.ws_url()}}.dump();
    p.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
}

TEST_F(BrowserStart, ReusesARunningBrowserInANewTab) {
  std::string version_request, new_request;
  std::vector<Value> commands;
  FakeServer ws({[&](Peer& p) { p.accept_session(&commands); }});
  FakeServer http({http_answer(version_of("x"), &version_request), new_tab(ws, &new_request)});
  // "Chrome" with a capital C is Edge: the port is found in Edge's folder.
  spit(profile("edge") / "DevToolsActivePort", std::to_string(http.port()) + "\n/devtools/browser/x");
  auto s = open_browser("Chrome", "  http://h/a b#c&d%20  ", false, 5);
  ASSERT_TRUE(s) << s.error();
  drop_session(std::move(*s));
  ws.join();
  EXPECT_EQ(version_request, "GET /json/version HTTP/1.1");
  // The tab opens blank; the page's events are on before it is sent to the
  // start URL, which goes as it is, trimmed.
  EXPECT_EQ(new_request, "PUT /json/new?about:blank HTTP/1.1");
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0]["method"], "Page.enable");
  EXPECT_EQ(commands[2]["method"], "Page.navigate");
  EXPECT_EQ(commands[2]["params"], Value({{"url", "http://h/a b#c&d%20"}}));
}

TEST_F(BrowserStart, ReusedBrowserRefusingTheTabIsTheAnswer) {
  std::string version_request;
  FakeServer http({http_answer(version_of("r"), &version_request), [](Peer& p) {
                     p.read_head();
                     p.send("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
                   }});
  spit(profile("chrome-private") / "DevToolsActivePort", std::to_string(http.port()) + "\n/devtools/browser/r\n");
  auto s = open_browser("chrome", "", true, 5);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "HTTP/1.1 405 Method Not Allowed");
}

TEST_F(BrowserStart, NothingToStart) {
  EXPECT_EQ(open_browser("edge", "", false, 1).error(), "Microsoft Edge is not installed");
  EXPECT_EQ(open_browser("chrome", "", false, 1).error(), "Google Chrome is not installed");
  // LOCALAPPDATA is a file: the profile folder cannot be made
  spit(root_ / "file", "x");
  setenv("LOCALAPPDATA", (root_ / "file").c_str(), 1);
  auto r = open_browser("edge", "", false, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("cannot create " + (root_ / "file" / "Kolvane" / "browser" / "edge").string() + ": ", 0),
            0u)
      << r.error();
}

// A stale DevToolsActivePort (its port is dead) leads to a launch: the file is
// deleted first, the browser gets its arguments and the null device, and
// the first page target of /json/list is connected to.
TEST_F(BrowserStart, LaunchesWhenThePortIsStale) {
  std::uint16_t dead;
  {
    auto l = Listener::open_loopback();
    ASSERT_TRUE(l);
    dead = l->port();
  }
  spit(profile("edge") / "DevToolsActivePort", std::to_string(dead) + "\n");
  std::string list_request;
  FakeServer ws({[](Peer& p) { p.accept_session(); }});
  std::string list = Value::array({Value{{"type", "service_worker"}, {"webSocketDebuggerUrl", "ws://x:1/"}},
                                   Value{{"type", "page"}, {"webSocketDebuggerUrl", ws.ws_url()}}})
                         .dump();
  FakeServer http({http_answer(version_of("b")), http_answer(list, &list_request)});

  fs::path log = root_ / "launch.log";
  fs::path exe = root_ / "pf" / "Microsoft" / "Edge" / "Application" / "msedge.exe";
  spit(exe, "#!/bin/sh\n"
            "log=" + log.string() + "\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >>$log; done\n"
            "sh -c 'ls -l /proc/$PPID/fd >\"$0\"' $log.fds\n"
            "dir=$(printf '%s' \"$2\" | sed 's/^--user-data-dir=//')\n"
            "[ -e \"$dir/DevToolsActivePort\" ] && echo stale-left >>$log\n"
            "sleep 0.5; printf '" + std::to_string(http.port()) + "\\n/devtools/browser/b' >\"$dir/DevToolsActivePort\"\n");
  fs::permissions(exe, fs::perms::owner_all);

  auto s = open_browser("edge", "http://127.0.0.1:1/page", true, 1);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(list_request, "GET /json/list HTTP/1.1");
  std::string want = "--remote-debugging-port=0\n--user-data-dir=" + profile("edge-private").string() +
                     "\n--no-first-run\n--no-default-browser-check\n--hide-crash-restore-bubble\n"
                     "--disable-session-crashed-bubble\n--inprivate\nabout:blank\n"
                     ;
  std::string got = slurp(log);
  EXPECT_EQ(got, want);
  // The standard handles are the null device, and no socket or pipe of ours
  // is open in the browser.
  std::string fds = slurp(log.string() + ".fds");
  for (const char* fd : {" 0 -> /dev/null\n", " 1 -> /dev/null\n", " 2 -> /dev/null\n"})
    EXPECT_NE(fds.find(fd), std::string::npos) << fds;
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("pipe:"), std::string::npos) << fds;
  EXPECT_EQ(got.find("stale-left"), std::string::npos) << got;
}

// A stand-in browser that, once started, writes `port` into the port file
// of its profile; each start adds a line to `log`.
void browser_writing_port(const fs::path& exe, const fs::path& log, std::uint16_t port) {
  spit(exe, "#!/bin/sh\n"
            "echo launched >>" + log.string() + "\n"
            "dir=$(printf '%s' \"$2\" | sed 's/^--user-data-dir=//')\n"
            "sleep 0.2; printf '" + std::to_string(port) + "\\n/devtools/browser/b' >\"$dir/DevToolsActivePort\"\n");
  fs::permissions(exe, fs::perms::owner_all);
}

// The port file names a port where another program now listens: one that
// never answers, one that answers as no DevTools do, one that floods, one
// that answers as a browser but names another one than the file, and a
// browser's answer to a file that names none. Each counts as no browser
// there: it is asked nothing beyond /json/version, and a browser of our own
// is started.
TEST_F(BrowserStart, APortThatIsNoBrowserOfOursLeadsToALaunch) {
  struct Case {
    const char* name;
    std::string file_tail;  // after the port
    FakeServer::Handler squatter;
  };
  const std::string mib(1 << 20, 'x');
  std::vector<std::string> asked;
  std::mutex asked_lock;
  auto answering = [&](std::string body) {
    return [&, body](Peer& p) {
      std::string head = p.read_head();
      {
        std::lock_guard<std::mutex> g(asked_lock);
        asked.push_back(head.substr(0, head.find("\r\n")));
      }
      p.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
  };
  const Case cases[] = {
      {"silent", "\n/devtools/browser/x", [](Peer& p) { p.hold(); }},
      {"a web page", "\n/devtools/browser/x", answering("<html>hi</html>")},
      {"a flood", "\n/devtools/browser/x", [&mib](Peer& p) {
         p.read_head();
         p.send("HTTP/1.1 200 OK\r\n\r\n");
         p.hold(mib);
       }},
      {"an empty object", "\n/devtools/browser/x", answering("{}")},
      {"another browser", "\n/devtools/browser/x", answering(version_of("y"))},
      {"a longer id", "\n/devtools/browser/x", answering(version_of("xy"))},
      {"a file naming no browser", "\n", answering(version_of(""))},
      {"a file of the port alone", "", answering(version_of("x"))},
  };
  int n = 0;
  for (const Case& c : cases) {
    asked.clear();
    FakeServer squatter({c.squatter});
    FakeServer ws({[](Peer& p) { p.accept_session(); }});
    FakeServer http({http_answer(version_of("b")), http_answer(Value::array({ws.target()}).dump())});
    fs::path log = root_ / ("launch-" + std::to_string(++n));
    browser_writing_port(root_ / "pf" / "Microsoft" / "Edge" / "Application" / "msedge.exe", log, http.port());
    spit(profile("edge") / "DevToolsActivePort", std::to_string(squatter.port()) + c.file_tail);
    auto s = open_browser("edge", "", false, 10);
    ASSERT_TRUE(s) << c.name << ": " << s.error();
    drop_session(std::move(*s));
    EXPECT_EQ(slurp(log), "launched\n") << c.name;
    std::lock_guard<std::mutex> g(asked_lock);
    for (const std::string& line : asked) EXPECT_EQ(line, "GET /json/version HTTP/1.1") << c.name;
  }
}

TEST_F(BrowserStart, PortFileNamesThePortAndTheBrowser) {
  struct Case {
    std::string text;
    std::optional<std::uint16_t> port;
    std::string browser_path;
  };
  const Case cases[] = {
      {"9222\n/devtools/browser/abc-1", 9222, "/devtools/browser/abc-1"},
      {"9222\r\n  /devtools/browser/abc \r\nmore", 9222, "/devtools/browser/abc"},
      {"9222", 9222, ""},
      {"9222\n", 9222, ""},
      {"9222\n/devtools/browser/", 9222, ""},
      {"9222\n/devtools/page/abc", 9222, ""},
      {"x\n/devtools/browser/abc", std::nullopt, ""},
  };
  for (const Case& k : cases) {
    auto f = parse_devtools_port_file(k.text);
    ASSERT_EQ(f.has_value(), k.port.has_value()) << k.text;
    if (!f) continue;
    EXPECT_EQ(f->port, *k.port) << k.text;
    EXPECT_EQ(f->browser_path, k.browser_path) << k.text;
  }
  const DevToolsPortFile file{9222, "/devtools/browser/abc"};
  const std::pair<std::string, bool> answers[] = {
      {R"({"webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/browser/abc"})", true},
      {R"({"webSocketDebuggerUrl":"ws://localhost:1/devtools/browser/abc"})", true},
      {R"({"webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/browser/abcd"})", false},
      {R"({"webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/browser/ab"})", false},
      {R"({"webSocketDebuggerUrl":"wss://127.0.0.1:9222/devtools/browser/abc"})", false},
      {R"({"webSocketDebuggerUrl":"ws://127.0.0.1:9222"})", false},
      {R"({"webSocketDebuggerUrl":7})", false},
      {R"({})", false},
      {R"(["ws://127.0.0.1:9222/devtools/browser/abc"])", false},
      {"not json", false},
  };
  for (const auto& [body, ours] : answers) EXPECT_EQ(version_names_browser(body, file), ours) << body;
  EXPECT_FALSE(version_names_browser(R"({"webSocketDebuggerUrl":"ws://h/"})", DevToolsPortFile{1, ""}));
}

// A browser.open stopped in each kind of wait it makes ends as stopped soon
// after the stop, long before its own time limit: the profile's lock held
// by another run, a port that takes the question and never answers, a new
// tab that is never made, a tab that never takes the connection or never
// answers on it, a page that never loads, a started browser that never
// reports a page.
TEST_F(BrowserStart, StopEndsEveryWaitOfAnOpen) {
  struct Servers {
    std::vector<std::unique_ptr<FakeServer>> running;
    std::optional<ProcessLock> lock;
    FakeServer& add(std::vector<FakeServer::Handler> hs) {
      running.push_back(std::make_unique<FakeServer>(std::move(hs)));
      return *running.back();
    }
  };
  std::atomic<bool> reached{false};
  const fs::path port_file = profile("edge") / "DevToolsActivePort";
  auto reuse = [&](Servers& on, const FakeServer& ws) {
    static std::string created;
    FakeServer& http = on.add({http_answer(version_of("x")), new_tab(ws, &created)});
    spit(port_file, std::to_string(http.port()) + "\n/devtools/browser/x");
  };
  struct Case {
    const char* name;
    std::function<void(Servers&)> setup;
  };
  const Case cases[] = {
      {"another run holds the profile",
       [&](Servers& on) {
         fs::create_directories(profile("edge"));
         auto held = ProcessLock::acquire(profile("edge").string() + ".lock", SteadyClock::now() + std::chrono::seconds(5));
         ASSERT_TRUE(held);
         on.lock.emplace(std::move(*held));
         reached = true;
       }},
      {"the port never answers",
       [&](Servers& on) {
         FakeServer& squatter = on.add({[&](Peer& p) {
           reached = true;
           p.hold();
         }});
         spit(port_file, std::to_string(squatter.port()) + "\n/devtools/browser/x");
       }},
      {"the new tab is never made",
       [&](Servers& on) {
         FakeServer& http = on.add({http_answer(version_of("x")), [&](Peer& p) {
                                      p.read_head();
                                      reached = true;
                                      p.hold();
                                    }});
         spit(port_file, std::to_string(http.port()) + "\n/devtools/browser/x");
       }},
      {"the tab never takes the connection",
       [&](Servers& on) {
         reuse(on, on.add({[&](Peer& p) {
           p.read_head();
           reached = true;
           p.hold();
         }}));
       }},
      {"the tab never answers",
       [&](Servers& on) {
         reuse(on, on.add({[&](Peer& p) {
           p.accept_websocket();
           p.read_command();
           reached = true;
           p.hold();
         }}));
       }},
      {"the page never loads",
       [&](Servers& on) {
         reuse(on, on.add({[&](Peer& p) {
           p.accept_websocket();
           for (Value cmd = p.read_command(); !cmd.is_null(); cmd = p.read_command()) {
             if (cmd["method"] != "Runtime.evaluate") {
               p.reply(cmd, Value::object());
               continue;
             }
             reached = true;
             p.reply(cmd, Value{{"result", {{"type", "string"}, {"value", "loading"}}}});
           }
         }}));
       }},
      {"the started browser never reports a page",
       [&](Servers&) {
         fs::path exe = root_ / "pf" / "Microsoft" / "Edge" / "Application" / "msedge.exe";
         spit(exe, "#!/bin/sh\nexit 0\n");
         fs::permissions(exe, fs::perms::owner_all);
         reached = true;
       }},
  };
  for (const Case& k : cases) {
    fs::remove(port_file);
    reached = false;
    Servers on;
    k.setup(on);
    testing::NoDesktop platform;
    Script script;
    ExecContext ctx(script, platform, [](RunEvent) {}, new_run_control());
    std::thread stopper([control = ctx.control, &reached] {
      while (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      request_stop(*control);
    });
    Step open;
    open.id = "o";
    open.type = "browser.open";
    open.params = Value{{"url", "http://h/page"}, {"timeout", 120}};
    const auto started = SteadyClock::now();
    auto r = step_handlers().at("browser.open")(ctx, open, Timeout::from_seconds(5));
    const auto took = SteadyClock::now() - started;
    reached = true;
    stopper.join();
    ASSERT_FALSE(r) << k.name;
    EXPECT_EQ(r.error(), "stopped") << k.name;
    EXPECT_LT(took, std::chrono::seconds(60)) << k.name;
    if (ctx.browser) drop_session(CdpSessionPtr(static_cast<CdpSession*>(ctx.browser.release())));
  }
}

// A tab opened for a URL shows an empty about:blank document (complete at
// once) until its navigation commits: the open waits for a later document.
TEST_F(BrowserStart, OpenWaitsPastTheNewTabsBlankDocument) {
  struct Case {
    const char* url;
    std::vector<std::string> states;  // answers to the load polls, the last repeated
    std::size_t polls;
    bool past_blank;  // the polls skip about:blank
  };
  const Case cases[] = {
      {"http://h/slow", {"blank", "blank", "loading", "complete"}, 4, true},
      {"http://h/fast", {"complete"}, 1, true},
      {"", {"complete"}, 1, false},
      {"About:Blank", {"complete"}, 1, false},
  };
  for (const Case& k : cases) {
    std::vector<std::string> polled;
    FakeServer ws({[&](Peer& p) {
      p.accept_websocket();
      for (;;) {
        Value cmd = p.read_command();
        if (cmd.is_null()) return;
        if (cmd["method"] != "Runtime.evaluate") {
          p.reply(cmd, Value::object());
          continue;
        }
        polled.push_back(cmd["params"]["expression"]);
        const std::string& state = k.states[std::min(polled.size(), k.states.size()) - 1];
        p.reply(cmd, Value{{"result", {{"type", "string"}, {"value", state}}}});
      }
    }});
    std::string version, created;
    FakeServer http({http_answer(version_of("w"), &version), new_tab(ws, &created)});
    spit(profile("edge") / "DevToolsActivePort", std::to_string(http.port()) + "\n/devtools/browser/w");
    auto s = open_browser("edge", k.url, false, 10);
    ASSERT_TRUE(s) << k.url << ": " << s.error();
    drop_session(std::move(*s));
    ws.join();
    EXPECT_EQ(polled.size(), k.polls) << k.url;
    for (const std::string& js : polled) {
      if (k.past_blank) EXPECT_EQ(js, "(location.href === 'about:blank' ? 'blank' : document.readyState)");
      else EXPECT_EQ(js, "document.readyState");
    }
  }
}

// The blank tab is sent to the start URL once the page's events are on: a
// box the page shows while it loads ends the open at once, as done, and the
// next command fails naming it; a navigation that is not answered in time
// leaves the page as loaded as it gets; a bare address goes as a web one,
// a file's path as the file's address.
TEST_F(BrowserStart, OpenNavigatesTheBlankTab) {
  enum class Page { loads, box_at_navigation, box_while_loading, mute, refuses_bare, refuses_all, unreachable };
  struct Case {
    const char* name;
    Page page;
    std::string url;
    std::vector<std::string> navigations;
    const char* error;  // nullptr: opened
    bool box;           // the session knows of the box
    double limit = 60;  // the open's; the boxes are not waited out
  };
  const Case cases[] = {
      {"page loads", Page::loads, "http://h/a", {"http://h/a"}, nullptr, false},
      {"box as the navigation commits", Page::box_at_navigation, "http://h/a", {"http://h/a"}, nullptr, true},
      {"box while the page loads", Page::box_while_loading, "http://h/a", {"http://h/a"}, nullptr, true},
      {"navigation never answered", Page::mute, "http://h/a", {"http://h/a"}, nullptr, false, 1},
      {"bare address", Page::refuses_bare, "h/a", {"h/a", "http://h/a"}, nullptr, false},
      {"a file's path", Page::refuses_bare, "C:\\pages\\a b.html", {"file:///C:/pages/a b.html"}, nullptr, false},
      {"no address at all", Page::refuses_all, "a b", {"a b", "http://a b"},
       "cannot open a b: Page.navigate: Cannot navigate to invalid URL", false},
      // as when the browser was given it at its start: the tab shows the
      // browser's page for the error
      {"page not reachable", Page::unreachable, "http://h/a", {"http://h/a"}, nullptr, false},
  };
  const Value box = Value{{"method", "Page.javascriptDialogOpening"},
                          {"params", {{"url", "http://h/a"}, {"message", "Loading!"}, {"type", "alert"}}}};
  for (const Case& k : cases) {
    std::vector<std::string> navigations;
    bool enabled_first = false;
    FakeServer ws({[&](Peer& p) {
      p.accept_websocket();
      bool boxed = false;
      for (;;) {
        Value cmd = p.read_command();
        if (cmd.is_null()) return;
        const std::string method = cmd["method"];
        if (boxed) continue;  // a page that shows a box answers nothing
        if (method == "Page.enable") enabled_first = navigations.empty();
        if (method == "Page.navigate") {
          const std::string url = cmd["params"]["url"];
          navigations.push_back(url);
          if (k.page == Page::mute) continue;
          if (k.page == Page::box_at_navigation) {
            p.send_json(box);
            boxed = true;
            continue;
          }
          const bool refused =
              k.page == Page::refuses_all || (k.page == Page::refuses_bare && url.find("://") == std::string::npos);
          if (refused) {
            p.send_json(Value{{"id", cmd["id"]}, {"error", {{"code", -32000}, {"message", "Cannot navigate to invalid URL"}}}});
            continue;
          }
          Value result{{"frameId", "F"}};
          if (k.page == Page::unreachable) result["errorText"] = "net::ERR_CONNECTION_REFUSED";
          p.reply(cmd, result);
          continue;
        }
        if (method == "Runtime.evaluate" && k.page == Page::box_while_loading) {
          p.send_json(box);
          boxed = true;
          continue;
        }
        p.reply(cmd, method == "Runtime.evaluate" ? Value{{"result", {{"type", "string"}, {"value", "complete"}}}}
                                                  : Value::object());
      }
    }});
    std::string version, created;
    FakeServer http({http_answer(version_of("n"), &version), new_tab(ws, &created)});
    spit(profile("edge") / "DevToolsActivePort", std::to_string(http.port()) + "\n/devtools/browser/n");
    const auto started = SteadyClock::now();
    auto s = open_browser("edge", k.url, false, k.limit);
    const auto took = SteadyClock::now() - started;
    if (k.error) {
      ASSERT_FALSE(s) << k.name;
      EXPECT_EQ(s.error(), k.error) << k.name;
    } else {
      ASSERT_TRUE(s) << k.name << ": " << s.error();
      EXPECT_EQ((*s)->dialog.has_value(), k.box) << k.name;
      if (k.box) {
        // the next command fails at once, naming the box
        auto v = evaluate_js(**s, "1", 60);
        ASSERT_FALSE(v) << k.name;
        EXPECT_EQ(v.error(), "the page shows a message box: \"Loading!\"") << k.name;
      }
      drop_session(std::move(*s));
    }
    // nothing waits out the limit of a minute
    EXPECT_LT(took, std::chrono::seconds(30)) << k.name;
    ws.join();
    EXPECT_TRUE(enabled_first) << k.name;
    EXPECT_EQ(created.rfind("PUT /json/new?about:blank ", 0), 0u) << k.name << ": " << created;
    EXPECT_EQ(navigations, k.navigations) << k.name;
  }
}

// Two runs that find no browser at the same moment: one starts it, the
// other finds it and opens a tab of its own, so each drives its own tab.
TEST_F(BrowserStart, SimultaneousOpensStartOneBrowserAndDriveTabsOfTheirOwn) {
  bool first_tab = false, second_tab = false;
  FakeServer ws1({[&](Peer& p) {
    p.accept_session();
    first_tab = true;
  }});
  FakeServer ws2({[&](Peer& p) {
    p.accept_session();
    second_tab = true;
  }});
  std::vector<std::string> requests;
  std::mutex requests_lock;
  // The browser's endpoints, in whatever order they are asked: its first
  // tab is on ws1, a new tab on ws2.
  auto endpoint = [&](Peer& p) {
    std::string head = p.read_head();
    std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard<std::mutex> g(requests_lock);
      requests.push_back(line.substr(0, line.find('?')));
    }
    std::string body = version_of("b");
    if (line.rfind("GET /json/list ", 0) == 0) body = Value::array({ws1.target()}).dump();
    if (line.rfind("PUT /json/new?", 0) == 0) body = ws2.target().dump();
    p.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  FakeServer http({endpoint, endpoint, endpoint, endpoint});

  fs::path log = root_ / "launch.log";
  fs::path exe = root_ / "pf" / "Microsoft" / "Edge" / "Application" / "msedge.exe";
  spit(exe, "#!/bin/sh\n"
            "echo launched >>" + log.string() + "\n"
            "dir=$(printf '%s' \"$2\" | sed 's/^--user-data-dir=//')\n"
            "sleep 0.5; printf '" + std::to_string(http.port()) + "\\n/devtools/browser/b' >\"$dir/DevToolsActivePort\"\n");
  fs::permissions(exe, fs::perms::owner_all);

  std::optional<Result<CdpSessionPtr>> a, b;
  std::thread ta([&] { a.emplace(open_browser("edge", "http://127.0.0.1:1/a", false, 10)); });
  std::thread tb([&] { b.emplace(open_browser("edge", "http://127.0.0.1:1/b", false, 10)); });
  ta.join();
  tb.join();
  ASSERT_TRUE(*a) << a->error();
  ASSERT_TRUE(*b) << b->error();
  drop_session(std::move(**a));
  drop_session(std::move(**b));
  ws1.join();
  ws2.join();
  http.join();
  EXPECT_EQ(slurp(log), "launched\n");
  EXPECT_TRUE(first_tab);
  EXPECT_TRUE(second_tab);
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests, (std::vector<std::string>{"GET /json/list HTTP/1.1", "GET /json/version HTTP/1.1",
                                                "GET /json/version HTTP/1.1", "PUT /json/new"}));
}

// A second browser.open ends the first connection with a close frame (its
// tab stays open) and works in a new tab of the same browser.
TEST_F(BrowserStart, SecondOpenStepReplacesTheConnection) {
  bool first_closed = false;
  std::string new1, new2, version;
  std::vector<std::string> navigated;
  auto note_navigation = [&](const std::vector<Value>& cmds) {
    for (const Value& c : cmds)
      if (c["method"] == "Page.navigate") navigated.push_back(c["params"]["url"]);
  };
  FakeServer ws({[&](Peer& p) {
                   std::vector<Value> cmds;
                   p.accept_session(&cmds);
                   note_navigation(cmds);
                   auto f = p.read_frame();
                   first_closed = f && f->opcode == kWsClose;
                 },
                 [&](Peer& p) {
                   std::vector<Value> cmds;
                   p.accept_session(&cmds);
                   note_navigation(cmds);
                 }});
  FakeServer http({http_answer(version_of("c"), &version), new_tab(ws, &new1), http_answer(version_of("c"), &version),
                   new_tab(ws, &new2)});
  spit(profile("chrome") / "DevToolsActivePort", std::to_string(http.port()) + "\n/devtools/browser/c");
  testing::NoDesktop platform;
  Script script;
  ExecContext ctx(script, platform, [](RunEvent) {}, new_run_control());
  ctx.vars["page"] = "two";
  Step open;
  open.id = "o";
  open.type = "browser.open";
  open.params = Value{{"url", "http://h/one"}, {"browser", "chrome"}, {"timeout", "5"}};
  auto handler = step_handlers().at("browser.open");
  ASSERT_TRUE(handler(ctx, open, Timeout::from_seconds(10)));
  BrowserSession* first = ctx.browser.get();
  ASSERT_TRUE(first);
  open.params["url"] = "http://h/{{page}}";
  ASSERT_TRUE(handler(ctx, open, Timeout::from_seconds(10)));
  EXPECT_TRUE(ctx.browser);
  drop_session(CdpSessionPtr(static_cast<CdpSession*>(ctx.browser.release())));
  ws.join();
  EXPECT_TRUE(first_closed);
  EXPECT_EQ(new1, "PUT /json/new?about:blank HTTP/1.1");
  EXPECT_EQ(new2, "PUT /json/new?about:blank HTTP/1.1");
  ASSERT_EQ(navigated.size(), 2u);
  EXPECT_EQ(navigated[0], "http://h/one");
  EXPECT_EQ(navigated[1], "http://h/two");
}

}  // namespace
}  // namespace browser_start_posix_tests
}  // namespace kolvane
