// Browser steps end to end: the real runner drives real Chromium (started
// through the launchers the Wine harness puts at the Edge and Chrome paths)
// on fixture pages served by a small HTTP server inside this test.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "core/browser/browser.h"
#include "core/browser/http.h"
#include "core/os/socket.h"
#include "tests/runner_process.h"

namespace kolvane::e2e {
namespace browser_tests {
namespace {

using Json = nlohmann::ordered_json;

const std::map<std::string, std::string> kPages = {
    {"/form.html", R"html(<!doctype html><title>Form</title>
<form onsubmit="document.getElementById('echo').textContent = 'sent:' + document.getElementById('q').value; return false;">
<input id="q" value="old" data-id="field-7"></form>
<div id="echo"></div>
<button id="go" onclick="setTimeout(() => { document.getElementById('later').style.display = 'block'; document.getElementById('spinner').remove(); }, 400)">Go</button>
<div id="later" style="display:none">Appeared</div><div id="spinner">working</div>
<button id="jump" onclick="location.href = '/slow.html'">Jump</button>)html"},
    {"/second.html", R"html(<!doctype html><title>Second</title><h1 id="title">Second page</h1>)html"},
    // served late, so that a wait right after the click that leads here
    // lands between the two documents
    {"/slow.html", R"html(<!doctype html><title>Slow</title><div id="arrived">here</div>)html"},
    // elements that do not take typed text, beside one field that does
    {"/typing.html", R"html(<!doctype html><title>Typing</title>
<input id="q" value="old"><h1 id="head">Heading</h1>
<input id="ro" readonly value="keep"><input id="off" disabled value="keep">
<select id="pick"><option value="a">A</option><option value="b" selected>B</option></select>
<div id="note" contenteditable="true">note</div>
<input id="check" type="checkbox"><input id="radio" type="radio"><input id="range" type="range">
<input id="colour" type="color"><input id="file" type="file"><input id="send" type="submit">
<input id="num" type="number"><input id="short" maxlength="3"><input id="day" type="date"><input id="at" type="time">
<script>window.changes = 0; document.getElementById('day').addEventListener('change', () => changes++);</script>)html"},
    // a button under a translucent layer, both counting the clicks they get,
    // and a check box under its label
    {"/covered.html", R"html(<!doctype html><title>Covered</title>
<script>window.hits = {under: 0, cover: 0};</script>
<button id="under" style="position:absolute; left:20px; top:20px; width:200px; height:60px"
 onclick="hits.under++"><span style="display:block; padding:20px 0">Under</span></button>
<div id="cover" style="position:absolute; left:0; top:0; width:400px; height:200px; background:rgba(0,0,0,0.3)"
 onclick="hits.cover++"></div>
<input type="checkbox" id="box" style="position:absolute; left:20px; top:300px">
<label for="box" style="position:absolute; left:0; top:290px; width:100px; height:40px">Box</label>)html"},
    // what users click on real pages: a permalink shown while its heading is
    // hovered, a link wrapped over two lines (its box's middle is on the
    // paragraph), a button under a layer that lets clicks through; and what
    // no user can click: a hidden button, a flat one, one left of the page
    {"/shapes.html", R"html(<!doctype html><title>Shapes</title>
<style>body { margin: 0; font: 16px/20px sans-serif; }
a.headerlink { visibility: hidden; } h2:hover > a.headerlink { visibility: visible; }</style>
<script>window.hits = {}; const hit = id => { hits[id] = (hits[id] || 0) + 1; };
window.mice = 0; for (const t of ['mousemove', 'mousedown', 'mouseup']) document.addEventListener(t, () => mice++, true);
window.presses = 0; document.addEventListener('mousedown', () => presses++, true);</script>
<h2 id="sec" style="margin:0; width:300px">Section<a class="headerlink" href="#sec" onclick="hit('perma')">&para;</a></h2>
<p id="para" style="margin:0; width:300px"><span style="display:inline-block; width:230px">before</span> <a id="wrapped"
 href="#w" onclick="hit('wrapped'); return false">one two three four</a> and the words after the link</p>
<button id="through" style="position:absolute; left:20px; top:200px; width:120px; height:40px" onclick="hit('through')">Through</button>
<div id="glass" style="position:absolute; left:0; top:180px; width:400px; height:100px; pointer-events:none;
 background:rgba(0,0,255,0.1)" onclick="hit('glass')"></div>
<button id="ghost" style="position:absolute; left:20px; top:300px; visibility:hidden" onclick="hit('ghost')">Ghost</button>
<div id="flat" style="position:absolute; left:20px; top:340px; width:100px; height:0" onclick="hit('flat')"></div>
<button id="away" style="position:absolute; left:-400px; top:360px" onclick="hit('away')">Away</button>
<button id="off" disabled style="position:absolute; left:20px; top:420px" onclick="hit('off')">Off</button>
<fieldset disabled style="position:absolute; left:20px; top:460px"><button id="inset" onclick="hit('inset')">In set</button></fieldset>
<details id="more" style="position:absolute; left:20px; top:540px"><summary>More</summary>
<a id="folded" href="#f" onclick="hit('folded'); return false">folded link</a></details>
<div style="position:absolute; left:20px; top:600px; width:0; height:0; overflow:hidden">
<button id="clipped" onclick="hit('clipped')">Clipped</button></div>
<div id="dot" style="position:absolute; left:450px; top:20px; width:1px; height:1px" onclick="hit('dot')"></div>
<div id="dot2" style="position:absolute; left:470.23px; top:11.65px; width:1px; height:1px" onclick="hit('dot2')"></div>
<div id="dot3" style="position:absolute; left:490.5px; top:40.5px; width:1px; height:1px" onclick="hit('dot3')"></div>
<div id="dot4" style="position:absolute; left:510.77px; top:30.49px; width:1px; height:1px" onclick="hit('dot4')"></div>
<button id="slid" style="position:absolute; left:450px; top:200px; width:100px; height:40px" onclick="hit('slid')">Slid</button>
<div id="lid" style="display:none; position:absolute; left:430px; top:180px; width:150px; height:80px;
 background:rgba(0,0,0,0.3)" onclick="hit('lid')"></div>
<script>
// A cover that comes over #slid at once after the click's look at its
// point, while the mouse is on it: the press lands on the cover.
document.getElementById('slid').addEventListener('mousemove', () => { window.armed = true; });
const look = document.elementFromPoint.bind(document);
document.elementFromPoint = (x, y) => { const h = look(x, y);
  if (window.armed && h && h.id === 'slid') document.getElementById('lid').style.display = 'block'; return h; };
window.seen = 0; for (const t of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'])
  window.addEventListener(t, () => seen++);
</script>)html"},
    // far apart on a page that scrolls smoothly: a click's point is taken
    // while the page still scrolls towards the button unless it jumps there
    {"/smooth.html", R"html(<!doctype html><title>Smooth</title>
<style>html { scroll-behavior: smooth; } body { margin: 0; height: 4000px; }</style>
<script>window.hits = {far: 0, near: 0};</script>
<button id="near" style="position:absolute; left:20px; top:100px" onclick="hits.near++">Near</button>
<button id="far" style="position:absolute; left:20px; top:3500px" onclick="hits.far++">Far</button>)html"},
    // a link that opens a tab over the script's own, a button, and a
    // covered one
    {"/tabs.html", R"html(<!doctype html><title>Tabs</title><script>window.hits = 0;</script>
<a id="new" href="/second.html?tab" target="_blank" style="display:block; margin:20px">New tab</a>
<button id="b" style="margin:20px" onclick="hits++">B</button>
<div style="position:relative"><button id="under" onclick="hits += 100">Under</button>
<div style="position:absolute; left:0; top:0; width:300px; height:60px; background:rgba(0,0,0,0.3)"></div></div>)html"},
    // a message box while the page loads
    {"/loading-alert.html", R"html(<!doctype html><title>Loading</title>
<script>alert('Loading!')</script><div id="after">after</div>)html"},
    // a page that asks before it is left, once it was typed into
    {"/leave.html", R"html(<!doctype html><title>Leave</title><input id="q">
<script>addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });</script>)html"},
    // a button whose click shows a message box
    {"/alert.html", R"html(<!doctype html><title>Alert</title>
<button id="say" onclick="alert('Saved!')">Say</button><div id="out">text</div>)html"},
};

// A Sphinx page that a Debian package installs (python3-dev's policy), with
// its style sheets: its permalinks show only while their heading is hovered.
const char* const kDocFolder = "Z:\\usr\\share\\doc\\python3\\";

// Serves kPages on 127.0.0.1 until destroyed.
class FixtureServer {
 public:
  FixtureServer() {
    auto l = Listener::open_loopback();
    if (!l) return;
    listener_ = std::move(*l);
    port_ = listener_->port();
    thread_ = std::thread([this] {
      while (!stop_) {
        auto s = listener_->accept(SteadyClock::now() + std::chrono::milliseconds(200));
        if (s) serve(*s);
      }
    });
  }
  ~FixtureServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  static void serve(Socket& s) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      RecvResult r = s.recv_some(buf, sizeof buf, SteadyClock::now() + std::chrono::seconds(5));
      if (r.kind != RecvResult::data) return;
      head.append(buf, r.size);
    }
    std::string path = head.substr(head.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    path = path.substr(0, path.find('?'));  // a query only tells runs apart
    auto page = kPages.find(path);
    if (path == "/slow.html") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::string body = page == kPages.end() ? "not here" : page->second;
    std::string status = page == kPages.end() ? "404 Not Found" : "200 OK";
    std::string type = "text/html";
    if (path.rfind("/doc/", 0) == 0 && path.find("..") == std::string::npos) {
      std::ifstream f(kDocFolder + path.substr(5), std::ios::binary);
      std::ostringstream text;
      text << f.rdbuf();
      if (f) {
        body = text.str();
        status = "200 OK";
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".css") == 0) type = "text/css";
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0) type = "text/javascript";
      }
    }
    (void)s.send_all("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    s.shutdown_both();
  }

  std::optional<Listener> listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Json step(const std::string& id, const std::string& type, Json params) {
  return Json{{"id", id}, {"type", type}, {"params", std::move(params)}};
}

std::string script_text(const Json& steps) {
  Json s = {{"format", "kolvane"}, {"version", 1}, {"name", "web"}, {"settings", {{"stepDelay", 0}}},
            {"vars", Json::array()}, {"steps", steps}};
  return s.dump();
}

// The outcome line of a run.
Json outcome_of(RunnerProcess& p) {
  Json outcome;
  for (const std::string& line : p.read_rest(std::chrono::seconds(120))) {
    Json v = Json::parse(line, nullptr, false);
    if (v.is_object() && v.value("kind", "") == "outcome") outcome = v;
  }
  p.wait(std::chrono::seconds(10));
  return outcome;
}

// Every output line of a run, in order.
std::vector<Json> lines_of(RunnerProcess& p) {
  std::vector<Json> lines;
  for (const std::string& line : p.read_rest(std::chrono::seconds(120))) lines.push_back(Json::parse(line, nullptr, false));
  p.wait(std::chrono::seconds(10));
  return lines;
}

// The stepDone line of a step, null when there is none.
Json done_of(const std::vector<Json>& lines, const std::string& id) {
  for (const Json& v : lines)
    if (v.is_object() && v.value("kind", "") == "stepDone" && v.value("id", "") == id) return v;
  return Json();
}

Json outcome_in(const std::vector<Json>& lines) {
  for (const Json& v : lines)
    if (v.is_object() && v.value("kind", "") == "outcome") return v;
  return Json();
}

// Runs a script and answers its outcome line.
Json run_script(const TempDir& dir, const Json& steps, const std::string& name = "web.brix") {
  std::string path = dir.write(name, script_text(steps));
  // The input stays open: its end would stop the run.
  RunnerProcess p({"--events", "--yes", "--no-overlay", path});
  return outcome_of(p);
}

// The runner refuses every script while it has no desktop platform.
bool runner_lacks_desktop(const Json& outcome) {
  // find, not [], since a const object's [] of a missing member is undefined
  if (!outcome.is_object()) return false;
  auto error = outcome.find("error");
  return error != outcome.end() && error->is_string() &&
         error->get_ref<const std::string&>().rfind("UI Automation is not available", 0) == 0;
}
#define SKIP_WITHOUT_DESKTOP(outcome) \
  if (runner_lacks_desktop(outcome)) GTEST_SKIP() << "the runner has no desktop platform: " << outcome["error"]

// The Linux processes (under Wine) whose command line names `profile` as
// their --user-data-dir: the browser and every child it started. The
// launcher turns the Windows path into a Unix one under the prefix, so the
// path is matched from the drive's root on, which the test's own temporary
// folder makes unique. Empty where no /proc is to be seen.
std::vector<std::string> profile_processes(const std::string& profile) {
  std::string tail = profile.size() > 2 && profile[1] == ':' ? profile.substr(2) : profile;
  for (char& c : tail)
    if (c == '\\') c = '/';
  std::vector<std::string> found;
  WIN32_FIND_DATAW entry;
  HANDLE dir = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (dir == INVALID_HANDLE_VALUE) return found;
  do {
    std::wstring name = entry.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    HANDLE f = CreateFileW((L"Z:\\proc\\" + name + L"\\cmdline").c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) continue;
    std::string cmdline;
    char buf[4096];
    DWORD got = 0;
    while (cmdline.size() < (1u << 20) && ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) cmdline.append(buf, got);
    CloseHandle(f);
    // one word of the NUL-separated command line
    for (std::size_t at = 0; at < cmdline.size();) {
      std::size_t end = cmdline.find('\0', at);
      if (end == std::string::npos) end = cmdline.size();
      std::string_view word(cmdline.data() + at, end - at);
      if (word.rfind("--user-data-dir=", 0) == 0 && word.size() >= tail.size() &&
          word.substr(word.size() - tail.size()) == tail) {
        found.push_back(narrow(name));
        break;
      }
      at = end + 1;
    }
  } while (FindNextFileW(dir, &entry));
  FindClose(dir);
  return found;
}

// Waits, within `limit`, until no process of the browser of `profile` runs.
void wait_for_profile_processes(const std::string& profile, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> left = profile_processes(profile);
  while (!left.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = profile_processes(profile);
  }
  if (!left.empty()) {
    std::string ids;
    for (const std::string& id : left) ids += " " + id;
    std::fprintf(stderr, "browser processes of %s still run after %lld s:%s\n", profile.c_str(),
                 static_cast<long long>(limit.count()), ids.c_str());
  }
}

// The test's own profile folders, so that no browser of another run is found.
class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t old[32768];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", old, 32768);
    if (n > 0 && n < 32768) saved_local_ = std::wstring(old, n);
    SetEnvironmentVariableW(L"LOCALAPPDATA", wide(local_.str()).c_str());
    profile_ = browser_profile_dir("edge", false);
  }
  void TearDown() override {
    // A browser left over by a failed test is ended through a tab of its own.
    if (auto port = read_devtools_port(profile_); port && devtools_http(*port, "GET", "/json/version")) {
      if (auto body = devtools_http(*port, "PUT", "/json/new?about:blank")) {
        if (auto s = connect_tab(Json::parse(*body, nullptr, false), 5)) (void)close_browser(std::move(*s));
      }
    }
    // The profile folder is removed next, while a child of the browser may
    // still be writing it: wait until the browser says it is gone, then
    // until none of its processes runs any more.
    for (int i = 0; i < 300 && browser_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    wait_for_profile_processes(profile_, std::chrono::seconds(30));
    SetEnvironmentVariableW(L"LOCALAPPDATA", saved_local_ ? saved_local_->c_str() : nullptr);
  }
  bool browser_running() {
    if (auto port = read_devtools_port(profile_); port && devtools_http(*port, "GET", "/json/version")) return true;
    std::error_code ec;
    for (const wchar_t* name : {L"SingletonLock", L"SingletonSocket"})
      if (std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(wide(profile_)) / name, ec)))
        return true;
    return false;
  }
  // The page targets of the running browser, or -1 when none answers.
  int page_count() {
    auto port = read_devtools_port(profile_);
    if (!port) return -1;
    auto body = devtools_http(*port, "GET", "/json/list");
    if (!body) return -1;
    int n = 0;
    for (const Json& t : Json::parse(*body, nullptr, false))
      if (t.is_object() && t.value("type", "") == "page") ++n;
    return n;
  }
  std::optional<std::wstring> saved_local_;
  TempDir local_;
  TempDir scripts_;
  FixtureServer server_;
  std::string profile_;
};

TEST_F(Browser, PageStepsOnRealChromium) {
  Json steps = Json::array({
      step("open", "browser.open", {{"url", server_.url("/form.html")}, {"timeout", 60}}),
      step("type", "browser.type", {{"selector", "#q"}, {"text", "hello"}, {"submit", true}}),
      step("echo", "browser.read", {{"selector", "#echo"}, {"var", "echo"}}),
      step("value", "browser.read", {{"selector", "#q"}, {"prop", "value"}, {"var", "value"}}),
      step("attr", "browser.read", {{"selector", "#q"}, {"prop", "data-id"}, {"var", "attr"}}),
      step("go", "browser.click", {{"selector", "#go"}}),
      step("later", "browser.wait", {{"selector", "#later"}, {"timeout", 5}}),
      step("spin", "browser.wait", {{"selector", "#spinner"}, {"state", "disappear"}, {"timeout", 5}}),
      step("text", "browser.read", {{"selector", "#later"}, {"var", "text"}}),
      step("js", "browser.eval", {{"script", "new Promise(r => r(document.title + ':' + (1 + 2)))"}, {"var", "js"}}),
      step("jump", "browser.click", {{"selector", "#jump"}}),
      step("arrived", "browser.wait", {{"selector", "#arrived"}, {"timeout", 15}}),
      step("nav", "browser.navigate", {{"url", server_.url("/second.html")}}),
      step("title", "browser.read", {{"selector", "#title"}, {"var", "title"}}),
      step("close", "browser.close", Json::object()),
  });
  Json outcome = run_script(scripts_, steps);
  SKIP_WITHOUT_DESKTOP(outcome);
  ASSERT_TRUE(outcome.is_object()) << "no outcome line";
  EXPECT_EQ(outcome["ok"], true) << outcome.dump();
  EXPECT_EQ(outcome["vars"], Json({{"attr", "field-7"},
                                   {"echo", "sent:hello"},
                                   {"js", "Form:3"},
                                   {"text", "Appeared"},
                                   {"title", "Second page"},
                                   {"value", "hello"}}))
      << outcome.dump();
}

TEST_F(Browser, StepErrorsReuseAndClosingTheBrowser) {
  Json no_browser = run_script(scripts_, Json::array({step("c", "browser.click", {{"selector", "#go"}})}));
  SKIP_WITHOUT_DESKTOP(no_browser);
  EXPECT_EQ(no_browser["error"], "no browser is open: add an \"Open browser\" step first") << no_browser.dump();
  EXPECT_EQ(no_browser["failedStep"], "c");

  // A stale DevToolsActivePort names a dead port: a fresh launch follows.
  std::uint16_t dead;
  {
    auto l = Listener::open_loopback();
    ASSERT_TRUE(l);
    dead = l->port();
  }
  std::filesystem::create_directories(std::filesystem::path(wide(profile_)));
  std::ofstream(std::filesystem::path(wide(profile_)) / L"DevToolsActivePort") << dead << "\n/devtools/browser/x";
  Json missing = run_script(
      scripts_, Json::array({step("o", "browser.open", {{"url", server_.url("/form.html")}}),
                             step("c", "browser.click", {{"selector", "#missing"}, {"timeout", 1}})}));
  EXPECT_EQ(missing["error"], "\"#missing\" not found on the page within 1 s") << missing.dump();
  auto port = read_devtools_port(profile_);
  ASSERT_TRUE(port);
  EXPECT_NE(*port, dead);
  EXPECT_EQ(page_count(), 1);

  // The next run finds the same browser and opens a second tab in it.
  Json wait = run_script(
      scripts_, Json::array({step("o", "browser.open", {{"url", server_.url("/second.html")}}),
                             step("w", "browser.wait", {{"selector", "#missing"}, {"timeout", 1}})}));
  EXPECT_EQ(wait["error"], "\"#missing\" did not appear within 1 s") << wait.dump();
  EXPECT_EQ(read_devtools_port(profile_), port);
  EXPECT_EQ(page_count(), 2);

  Json all = run_script(scripts_, Json::array({step("o", "browser.open", Json::object()),
                                               step("x", "browser.close", {{"all", true}})}));
  EXPECT_EQ(all["ok"], true) << all.dump();
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !devtools_http(*port, "GET", "/json/version");
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(gone);
}

// A new tab shows about:blank, already complete, until the requested page
// arrives: an open must not end on it, whether it launches the browser or
// opens a tab in the running one. The page is served 1.5 s late.
TEST_F(Browser, OpenWaitsForTheRequestedPage) {
  const std::string where = "document.title + '|' + location.pathname";
  Json outcome = run_script(
      scripts_, Json::array({
                    step("launch", "browser.open", {{"url", server_.url("/slow.html?launch")}, {"timeout", 60}}),
                    step("first", "browser.eval", {{"script", where}, {"var", "first"}}),
                    step("gone", "browser.wait", {{"selector", "#arrived"}, {"state", "disappear"}, {"timeout", 0}}),
                }));
  SKIP_WITHOUT_DESKTOP(outcome);
  // the element is there at once, so "disappear" fails at its one test
  EXPECT_EQ(outcome["error"], "\"#arrived\" did not disappear within 0 s") << outcome.dump();
  EXPECT_EQ(outcome["vars"], Json({{"first", "Slow|/slow.html"}})) << outcome.dump();

  Json reused = run_script(
      scripts_, Json::array({
                    step("reuse", "browser.open", {{"url", server_.url("/slow.html?reuse")}, {"timeout", 60}}),
                    step("second", "browser.eval", {{"script", where}, {"var", "second"}}),
                    step("again", "browser.open", {{"url", server_.url("/slow.html?again")}, {"timeout", 60}}),
                    step("third", "browser.eval", {{"script", where}, {"var", "third"}}),
                }));
  EXPECT_EQ(reused["ok"], true) << reused.dump();
  EXPECT_EQ(reused["vars"], Json({{"second", "Slow|/slow.html"}, {"third", "Slow|/slow.html"}})) << reused.dump();
}

// Two runs that start at the same moment, with no browser running yet: each
// drives the tab of its own start URL.
TEST_F(Browser, SimultaneousLaunchesDriveTabsOfTheirOwn) {
  auto script = [&](const std::string& run) {
    return scripts_.write("run-" + run + ".brix",
                          script_text(Json::array({
                              step("open", "browser.open", {{"url", server_.url("/second.html?" + run)}, {"timeout", 60}}),
                              step("where", "browser.eval", {{"script", "location.search"}, {"var", "where"}}),
                          })));
  };
  std::string one = script("one"), two = script("two");
  RunnerProcess a({"--events", "--yes", "--no-overlay", one});
  RunnerProcess b({"--events", "--yes", "--no-overlay", two});
  Json first = outcome_of(a), second = outcome_of(b);
  SKIP_WITHOUT_DESKTOP(first);
  EXPECT_EQ(first["ok"], true) << first.dump();
  EXPECT_EQ(second["ok"], true) << second.dump();
  EXPECT_EQ(first["vars"], Json({{"where", "?one"}})) << first.dump();
  EXPECT_EQ(second["vars"], Json({{"where", "?two"}})) << second.dump();
  EXPECT_EQ(page_count(), 2);
}

// browser.type on elements that do not take the keyboard focus, or take no
// typed text, fails and leaves every field as it was.
TEST_F(Browser, TypingNeedsTheKeyboardFocus) {
  auto s = open_browser("edge", server_.url("/typing.html"), false, 60);
  ASSERT_TRUE(s) << s.error();
  CdpSession& page = **s;
  ASSERT_TRUE(browser_type(page, "#q", "first", true, false, Timeout::from_seconds(5)));
  const std::pair<const char*, const char*> refused[] = {
      {"#head", "cannot type into \"#head\": it did not take the keyboard focus"},
      {"#off", "cannot type into \"#off\": it did not take the keyboard focus"},
      {"#ro", "cannot type into \"#ro\": it does not take typed text"},
      {"#pick", "cannot type into \"#pick\": it does not take typed text"},
      {"#check", "cannot type into \"#check\": a field of type checkbox takes no typed text"},
      {"#radio", "cannot type into \"#radio\": a field of type radio takes no typed text"},
      {"#range", "cannot type into \"#range\": a field of type range takes no typed text"},
      {"#colour", "cannot type into \"#colour\": a field of type color takes no typed text"},
      {"#file", "cannot type into \"#file\": a field of type file takes no typed text"},
      {"#send", "cannot type into \"#send\": a field of type submit takes no typed text"},
      // a number field takes no letters: its value stays empty
      {"#num", "cannot type into \"#num\": the field did not take the text"},
  };
  for (const auto& [selector, error] : refused) {
    // the field typed into before has the focus again each time
    ASSERT_TRUE(evaluate_js(page, "document.getElementById('q').focus()", 5));
    auto r = browser_type(page, selector, "x", true, false, Timeout::from_seconds(5));
    ASSERT_FALSE(r) << selector;
    EXPECT_EQ(r.error(), error);
  }
  auto values = evaluate_js(page,
                            "['q', 'ro', 'off', 'pick', 'range', 'colour', 'num'].map(id => document.getElementById(id).value)"
                            ".concat([document.getElementById('head').textContent, document.getElementById('check').checked])",
                            5);
  ASSERT_TRUE(values) << values.error();
  EXPECT_EQ(*values, Json({"first", "keep", "keep", "b", "50", "#000000", "", "Heading", false}));
  // fields that take the text their own way: a length limit keeps part of
  // it, date and time fields take their value in its written form (and
  // tell the page as an edit would) and refuse another
  struct Typed {
    const char* selector;
    const char* text;
    const char* error;  // nullptr: typed
    const char* value;  // the field's value after
  };
  const Typed typed[] = {
      {"#short", "abcdef", nullptr, "abc"},
      {"#num", "42", nullptr, "42"},
      {"#day", "2020-03-02", nullptr, "2020-03-02"},
      {"#at", "13:45", nullptr, "13:45"},
      {"#day", "02.03.2020",
       "cannot type into \"#day\": a field of type date does not take \"02.03.2020\" (it takes a value such as 2020-03-02)",
       ""},
  };
  for (const Typed& k : typed) {
    auto r = browser_type(page, k.selector, k.text, true, false, Timeout::from_seconds(5));
    if (k.error) {
      ASSERT_FALSE(r) << k.selector << " " << k.text;
      EXPECT_EQ(r.error(), k.error);
    } else {
      EXPECT_TRUE(r) << k.selector << " " << k.text << ": " << r.error();
    }
    auto value = evaluate_js(page, "document.querySelector('" + std::string(k.selector) + "').value", 5);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, k.value) << k.selector << " " << k.text;
  }
  EXPECT_EQ(evaluate_js(page, "changes", 5).value(), 2);
  // a contenteditable element takes the focus and the text
  ASSERT_TRUE(browser_type(page, "#note", "typed", true, false, Timeout::from_seconds(5)));
  auto note = evaluate_js(page, "document.getElementById('note').textContent", 5);
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(*note, "typed");
  EXPECT_TRUE(close_browser(std::move(*s)));
}

// A click on an element that another one covers waits for the cover to go
// and fails while it stays: the cover never gets the click.
TEST_F(Browser, ClickOnACoveredButton) {
  auto s = open_browser("edge", server_.url("/covered.html"), false, 60);
  ASSERT_TRUE(s) << s.error();
  CdpSession& page = **s;
  auto hits = [&] {
    auto v = evaluate_js(page, "[hits.under, hits.cover]", 5);
    return v ? *v : Value(v.error());
  };
  auto covered = browser_click(page, "#under", Timeout::from_seconds(1));
  ASSERT_FALSE(covered);
  EXPECT_EQ(covered.error(), "\"#under\" is covered by another element");
  EXPECT_EQ(hits(), Value({0, 0}));
  // the cover goes while the click waits; the button's own label takes it
  ASSERT_TRUE(evaluate_js(page, "setTimeout(() => document.getElementById('cover').remove(), 600), true", 5));
  auto clicked = browser_click(page, "#under", Timeout::from_seconds(10));
  ASSERT_TRUE(clicked) << clicked.error();
  EXPECT_EQ(hits(), Value({1, 0}));
  // a check box under its own label is reached through the label
  ASSERT_TRUE(browser_click(page, "#box", Timeout::from_seconds(5)));
  EXPECT_EQ(evaluate_js(page, "document.getElementById('box').checked", 5).value(), true);
  EXPECT_TRUE(close_browser(std::move(*s)));
}

// Clicks that a user could make succeed, and land on the element; clicks
// that reach nothing fail with their reason, and the page gets no press
// (no mouse event at all for a point outside the view).
TEST_F(Browser, ClicksAsAUserWould) {
  auto s = open_browser("edge", server_.url("/shapes.html"), false, 60);
  ASSERT_TRUE(s) << s.error();
  CdpSession& page = **s;
  auto js = [&](const char* e) {
    auto v = evaluate_js(page, e, 5);
    return v ? *v : Value(v.error());
  };
  // the shapes are what they claim: two pieces with the paragraph between
  // them at the box's middle, a permalink hidden before the hover
  EXPECT_EQ(js("(() => { const a = document.getElementById('wrapped'), r = a.getBoundingClientRect(); "
               "return [a.getClientRects().length, document.elementFromPoint(r.left + r.width / 2, "
               "r.top + r.height / 2).id, getComputedStyle(document.querySelector('a.headerlink')).visibility]; })()"),
            Value({2, "para", "hidden"}));
  // elements of one pixel, at a whole and at sub-pixel positions, each
  // clicked once
  for (const char* selector : {"a.headerlink", "#wrapped", "#through", "#dot", "#dot2", "#dot3", "#dot4"}) {
    auto r = browser_click(page, selector, Timeout::from_seconds(5));
    EXPECT_TRUE(r) << selector << ": " << r.error();
  }
  const Value clicked = {{"perma", 1}, {"wrapped", 1}, {"through", 1}, {"dot", 1}, {"dot2", 1}, {"dot3", 1}, {"dot4", 1}};
  EXPECT_EQ(js("[hits, location.hash]"), Value({clicked, "#sec"}));

  const std::pair<const char*, const char*> refused[] = {
      {"#ghost", "\"#ghost\" is hidden and cannot be clicked"},
      {"#flat", "\"#flat\" has no size and cannot be clicked"},
      {"#away", "\"#away\" lies outside the visible part of the page and cannot be clicked"},
      {"#off", "\"#off\" is disabled and cannot be clicked"},
      {"#inset", "\"#inset\" is disabled and cannot be clicked"},
      {"#folded", "\"#folded\" is hidden and cannot be clicked"},
      {"#clipped", "\"#clipped\" is hidden and cannot be clicked"},
      // a cover came in between the look and the press
      {"#slid", "\"#slid\" is covered by another element"},
  };
  for (const auto& [selector, error] : refused) {
    ASSERT_TRUE(evaluate_js(page, "mice = 0, presses = 0, seen = 0", 5));
    auto r = browser_click(page, selector, Timeout::from_seconds(1));
    ASSERT_FALSE(r) << selector;
    EXPECT_EQ(r.error(), error);
    // an element that takes no click may be aimed at, never pressed; a
    // press that landed elsewhere reached no handler of the page
    EXPECT_EQ(js("presses"), 0) << selector;
    EXPECT_EQ(js("seen"), 0) << selector;
    if (std::string_view(selector) == "#away") {
      EXPECT_EQ(js("mice"), 0) << selector;
    }
  }
  EXPECT_EQ(js("hits"), clicked);
  EXPECT_EQ(js("getComputedStyle(document.getElementById('lid')).display"), "block");
  // what a closed <details> holds is not drawn, so it never appears; once
  // the details are open it is there and takes the click
  auto folded = wait_for_element(page, "#folded", true, Timeout::from_seconds(1));
  ASSERT_TRUE(folded) << folded.error();
  EXPECT_FALSE(*folded);
  ASSERT_TRUE(evaluate_js(page, "document.getElementById('more').open = true", 5));
  auto opened = browser_click(page, "#folded", Timeout::from_seconds(5));
  EXPECT_TRUE(opened) << opened.error();
  EXPECT_EQ(js("hits.folded"), 1);
  // buttons far apart on a page that scrolls smoothly, in turn
  ASSERT_TRUE(browser_navigate(page, server_.url("/smooth.html"), Timeout::from_seconds(10)));
  for (int round = 0; round < 3; ++round) {
    for (const char* selector : {"#far", "#near"}) {
      auto r = browser_click(page, selector, Timeout::from_seconds(5));
      EXPECT_TRUE(r) << selector << ": " << r.error();
    }
  }
  EXPECT_EQ(js("hits"), Value({{"far", 3}, {"near", 3}}));
  EXPECT_TRUE(close_browser(std::move(*s)));
}

// The permalinks of a documentation page that no one here wrote: each
// shows only while its heading is hovered, and a click on it goes to its
// section.
TEST_F(Browser, PermalinkOnADebianDocumentationPage) {
  if (!std::ifstream(std::string(kDocFolder) + "python-policy.html"))
    GTEST_SKIP() << "no python3-dev documentation in " << kDocFolder;
  auto s = open_browser("edge", server_.url("/doc/python-policy.html"), false, 60);
  ASSERT_TRUE(s) << s.error();
  CdpSession& page = **s;
  const char* link = "a.headerlink[href=\"#copyright\"]";
  auto before = evaluate_js(page, "getComputedStyle(document.querySelector('a.headerlink[href=\"#copyright\"]')).visibility", 5);
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(*before, "hidden");  // the page's own style sheet hides it
  auto r = browser_click(page, link, Timeout::from_seconds(5));
  ASSERT_TRUE(r) << r.error();
  auto hash = evaluate_js(page, "location.hash", 5);
  ASSERT_TRUE(hash) << hash.error();
  EXPECT_EQ(*hash, "#copyright");
  EXPECT_TRUE(close_browser(std::move(*s)));
}

// A program on loopback that is no browser of ours: it takes connections,
// reads the request, and then says nothing, sends without end, or answers
// as a browser with another id; it counts what it sent and keeps the
// request lines it got.
class Squatter {
 public:
  enum class Mode { silent, flood, other_browser };
  explicit Squatter(Mode mode) {
    auto l = Listener::open_loopback();
    if (!l) return;
    listener_ = std::move(*l);
    port_ = listener_->port();
    thread_ = std::thread([this, mode] {
      const std::string chunk(64 << 10, 'x');
      while (!stop_) {
        auto s = listener_->accept(SteadyClock::now() + std::chrono::milliseconds(200));
        if (!s) continue;
        char buf[4096];
        RecvResult got = s->recv_some(buf, sizeof buf, SteadyClock::now() + std::chrono::seconds(5));
        if (got.kind == RecvResult::data) {
          std::string head(buf, got.size);
          std::lock_guard<std::mutex> g(lock_);
          requests_.push_back(head.substr(0, head.find("\r\n")));
        }
        if (mode == Mode::other_browser) {
          const std::string body = R"({"Browser":"Chrome/120","webSocketDebuggerUrl":"ws://127.0.0.1:)" +
                                   std::to_string(port_) + R"(/devtools/browser/another"})";
          (void)s->send_all("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
          s->shutdown_both();
          continue;
        }
        const bool flood = mode == Mode::flood;
        if (flood) (void)s->send_all("HTTP/1.1 200 OK\r\n\r\n");
        const auto until = SteadyClock::now() + std::chrono::seconds(60);
        while (!stop_ && SteadyClock::now() < until) {
          if (flood) {
            // A blocking send may never learn that the runner has gone.
            Status sent = s->send_all(chunk, SteadyClock::now() + std::chrono::milliseconds(200));
            if (!sent && sent.error() != Socket::timeout_text()) break;
            if (sent) sent_ += chunk.size();
          } else {
            RecvResult r = s->recv_some(buf, sizeof buf, SteadyClock::now() + std::chrono::milliseconds(100));
            if (r.kind == RecvResult::end || r.kind == RecvResult::failed) break;
          }
        }
      }
    });
  }
  ~Squatter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::uint64_t sent() const { return sent_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
  }

 private:
  std::optional<Listener> listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A stop line while a step waits ends the run as stopped (exit code 3, the
// step not ok), long before the step's own 60 s: a browser.wait for an
// element that never comes, a browser.open whose page's server takes the
// request and never answers. The stop comes once the step is in its wait
// (the open's: once the page's server has the browser's request).
TEST_F(Browser, StopEndsAStepThatWaits) {
  Squatter mute(Squatter::Mode::silent);
  struct Case {
    const char* name;
    Json steps;
    std::string waiting;  // the step during which the stop comes
    std::function<bool()> in_wait;
  };
  auto at_once = [] { return true; };
  auto page_asked = [&mute] { return !mute.requests().empty(); };
  const Case cases[] = {
      {"an element that never comes",
       Json::array({step("o", "browser.open", {{"url", server_.url("/form.html")}, {"timeout", 60}}),
                    step("w", "browser.wait", {{"selector", "#never"}, {"timeout", 60}})}),
       "w", at_once},
      {"a page that never answers",
       Json::array({step("o", "browser.open",
                         {{"url", "http://127.0.0.1:" + std::to_string(mute.port()) + "/"}, {"timeout", 60}})}),
       "o", page_asked},
  };
  for (const Case& k : cases) {
    std::string path = scripts_.write("stop.brix", script_text(k.steps));
    RunnerProcess p({"--events", "--yes", "--no-overlay", path});
    bool waiting = false;
    std::vector<Json> lines;
    while (auto line = p.read_line(std::chrono::seconds(90))) {
      lines.push_back(Json::parse(*line, nullptr, false));
      const Json& v = lines.back();
      if (v.is_object() && v.value("kind", "") == "outcome") {
        if (runner_lacks_desktop(v)) GTEST_SKIP() << "the runner has no desktop platform";
        FAIL() << k.name << ": the run ended before the stop: " << v.dump();
      }
      if (v.is_object() && v.value("kind", "") == "step" && v.value("id", "") == k.waiting) {
        waiting = true;
        break;
      }
    }
    ASSERT_TRUE(waiting) << k.name << ": the step did not start";
    for (int i = 0; i < 600 && !k.in_wait(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(k.in_wait()) << k.name << ": the step did not reach its wait";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    p.write_line("stop");
    for (const std::string& line : p.read_rest(std::chrono::seconds(30)))
      lines.push_back(Json::parse(line, nullptr, false));
    Json outcome = outcome_in(lines);
    ASSERT_TRUE(outcome.is_object()) << k.name << ": no outcome within 30 s of the stop";
    EXPECT_EQ(outcome["stopped"], true) << k.name << ": " << outcome.dump();
    EXPECT_EQ(outcome["ok"], false) << k.name << ": " << outcome.dump();
    Json done = done_of(lines, k.waiting);
    EXPECT_TRUE(done.is_null() || done["ok"] == false) << k.name << ": " << done.dump();
    EXPECT_EQ(p.wait(std::chrono::seconds(10)), 3) << k.name;
  }
}

// A stale DevToolsActivePort names a port that another program holds now:
// browser.open takes it for no browser and starts one of its own, and a
// flood is not read beyond a small answer's size.
TEST_F(Browser, PortHeldByAnotherProgram) {
  for (bool flood : {false, true}) {
    Squatter squatter(flood ? Squatter::Mode::flood : Squatter::Mode::silent);
    std::filesystem::create_directories(std::filesystem::path(wide(profile_)));
    std::ofstream(std::filesystem::path(wide(profile_)) / L"DevToolsActivePort")
        << squatter.port() << "\n/devtools/browser/x";
    Json outcome = run_script(
        scripts_, Json::array({step("o", "browser.open", {{"url", server_.url("/second.html")}, {"timeout", 8}}),
                               step("t", "browser.read", {{"selector", "#title"}, {"var", "title"}}),
                               step("x", "browser.close", {{"all", true}})}));
    SKIP_WITHOUT_DESKTOP(outcome);
    EXPECT_EQ(outcome["ok"], true) << (flood ? "flood: " : "silent: ") << outcome.dump();
    EXPECT_EQ(outcome["vars"], Json({{"title", "Second page"}})) << outcome.dump();
    // what the runner let in: at most the cap and what the sockets buffer
    EXPECT_LT(squatter.sent(), 64u << 20);
    for (int i = 0; i < 300 && browser_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    wait_for_profile_processes(profile_, std::chrono::seconds(30));
  }
}

// A stale DevToolsActivePort names a port where another program answers
// as a browser, but names another browser than the file: it is asked
// nothing beyond /json/version, and the run types into a browser of its own.
TEST_F(Browser, PortAnsweredByAnotherBrowser) {
  Squatter squatter(Squatter::Mode::other_browser);
  std::filesystem::create_directories(std::filesystem::path(wide(profile_)));
  std::ofstream(std::filesystem::path(wide(profile_)) / L"DevToolsActivePort")
      << squatter.port() << "\n/devtools/browser/ours";
  Json outcome = run_script(
      scripts_, Json::array({step("o", "browser.open", {{"url", server_.url("/form.html")}, {"timeout", 60}}),
                             step("t", "browser.type", {{"selector", "#q"}, {"text", "secret"}}),
                             step("r", "browser.read", {{"selector", "#q"}, {"prop", "value"}, {"var", "typed"}})}));
  SKIP_WITHOUT_DESKTOP(outcome);
  EXPECT_EQ(outcome["ok"], true) << outcome.dump();
  EXPECT_EQ(outcome["vars"], Json({{"typed", "secret"}})) << outcome.dump();
  EXPECT_EQ(squatter.requests(), std::vector<std::string>{"GET /json/version HTTP/1.1"});
  auto port = read_devtools_port(profile_);
  ASSERT_TRUE(port);
  EXPECT_NE(*port, squatter.port());
}

// After a click opens a link in a new tab, the script's own tab is behind
// it: the next clicks bring it to the front and take their usual time, and
// a covered button fails as covered, all within a 2 s limit.
TEST_F(Browser, ClicksAfterANewTabOpened) {
  Json steps = Json::array({
      step("o", "browser.open", {{"url", server_.url("/tabs.html")}, {"timeout", 60}}),
      step("n", "browser.click", {{"selector", "#new"}, {"timeout", 2}}),
      step("b1", "browser.click", {{"selector", "#b"}, {"timeout", 2}}),
      step("b2", "browser.click", {{"selector", "#b"}, {"timeout", 2}}),
      step("h", "browser.eval", {{"script", "[hits, document.visibilityState]"}, {"var", "h"}}),
      step("n2", "browser.click", {{"selector", "#new"}, {"timeout", 2}}),
      step("u", "browser.click", {{"selector", "#under"}, {"timeout", 2}}),
  });
  Json outcome = run_script(scripts_, steps);
  SKIP_WITHOUT_DESKTOP(outcome);
  EXPECT_EQ(outcome["error"], "\"#under\" is covered by another element") << outcome.dump();
  EXPECT_EQ(outcome["failedStep"], "u") << outcome.dump();
  EXPECT_EQ(outcome["vars"], Json({{"h", {2, "visible"}}})) << outcome.dump();
  EXPECT_EQ(page_count(), 3);
}

// A click that shows a message box is made; the next step fails at once
// naming the box instead of waiting out its time limit; the tab closes
// with the box up, and the next run works.
TEST_F(Browser, AMessageBoxStallsNothing) {
  std::string path = scripts_.write(
      "alert.brix",
      script_text(Json::array({
          step("o", "browser.open", {{"url", server_.url("/alert.html")}, {"timeout", 60}}),
          step("say", "browser.click", {{"selector", "#say"}, {"timeout", 10}}),
          step("r", "browser.read", {{"selector", "#out"}, {"var", "out"}, {"timeout", 30}, {"onError", "continue"}}),
          step("x", "browser.close", Json::object()),
      })));
  RunnerProcess p({"--events", "--yes", "--no-overlay", path});
  std::vector<Json> lines = lines_of(p);
  Json outcome = outcome_in(lines);
  SKIP_WITHOUT_DESKTOP(outcome);
  EXPECT_EQ(outcome["ok"], true) << outcome.dump();
  EXPECT_EQ(done_of(lines, "say")["ok"], true) << done_of(lines, "say").dump();
  Json read = done_of(lines, "r");
  EXPECT_EQ(read["error"], "the page shows a message box: \"Saved!\"") << read.dump();
  EXPECT_LT(read.value("ms", 999999), 15000) << read.dump();
  EXPECT_EQ(done_of(lines, "x")["ok"], true);
  // the tab is gone (and with it, as it was the last, the browser, which
  // the next run then waits to be gone)
  for (int i = 0; i < 150 && page_count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(page_count(), 0);
  for (int i = 0; i < 300 && page_count() < 0 && browser_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

  Json again = run_script(scripts_, Json::array({
                                        step("o", "browser.open", {{"url", server_.url("/second.html")}, {"timeout", 60}}),
                                        step("t", "browser.read", {{"selector", "#title"}, {"var", "title"}}),
                                    }));
  EXPECT_EQ(again["ok"], true) << again.dump();
  EXPECT_EQ(again["vars"], Json({{"title", "Second page"}})) << again.dump();
}

// A page that shows a message box while it loads: the open ends at once as
// done, with a browser the run starts and with one it finds running (whose
// tab from the run before still shows its box), and the next step fails
// at once naming the box.
TEST_F(Browser, AMessageBoxWhileThePageLoads) {
  for (const char* browser : {"started", "running"}) {
    std::string path = scripts_.write(
        "loading.brix", script_text(Json::array({
                            step("o", "browser.open", {{"url", server_.url("/loading-alert.html")}, {"timeout", 60}}),
                            step("r", "browser.read", {{"selector", "#after"}, {"var", "after"}, {"timeout", 60}}),
                        })));
    RunnerProcess p({"--events", "--yes", "--no-overlay", path});
    std::vector<Json> lines = lines_of(p);
    Json outcome = outcome_in(lines);
    SKIP_WITHOUT_DESKTOP(outcome);
    Json open = done_of(lines, "o");
    EXPECT_EQ(open["ok"], true) << browser << ": " << open.dump();
    // neither waited out its minute
    EXPECT_LT(open.value("ms", 999999), 30000) << browser << ": " << open.dump();
    EXPECT_EQ(outcome["failedStep"], "r") << browser << ": " << outcome.dump();
    EXPECT_EQ(outcome["error"], "the page shows a message box: \"Loading!\"") << browser << ": " << outcome.dump();
    EXPECT_LT(done_of(lines, "r").value("ms", 999999), 30000) << browser;
  }
  EXPECT_EQ(page_count(), 2);
}

// A close of a tab whose page asks before it is left closes it: the page is
// not asked, and the step is done once the tab is gone. The run's other tab
// stays.
TEST_F(Browser, CloseOfAPageThatAsksBeforeLeaving) {
  Json outcome = run_script(
      scripts_, Json::array({
                    step("o1", "browser.open", {{"url", server_.url("/second.html")}, {"timeout", 60}}),
                    step("o2", "browser.open", {{"url", server_.url("/leave.html")}, {"timeout", 60}}),
                    // the page asks only once the user did something on it
                    step("c", "browser.click", {{"selector", "#q"}}),
                    step("t", "browser.type", {{"selector", "#q"}, {"text", "unsaved"}}),
                    step("x", "browser.close", Json::object()),
                }));
  SKIP_WITHOUT_DESKTOP(outcome);
  EXPECT_EQ(outcome["ok"], true) << outcome.dump();
  auto port = read_devtools_port(profile_);
  ASSERT_TRUE(port);
  auto body = devtools_http(*port, "GET", "/json/list");
  ASSERT_TRUE(body) << body.error();
  std::vector<std::string> pages;
  for (const Json& t : Json::parse(*body, nullptr, false))
    if (t.is_object() && t.value("type", "") == "page") pages.push_back(t.value("url", ""));
  EXPECT_EQ(pages, std::vector<std::string>{server_.url("/second.html")});
}

// The browser module itself on real Chromium: the same page operations
// without the runner, and a session left by the runner's close.
TEST_F(Browser, SessionOnRealChromium) {
  auto s = open_browser("edge", server_.url("/form.html"), false, 60);
  ASSERT_TRUE(s) << s.error();
  CdpSession& page = **s;
  ASSERT_TRUE(browser_type(page, "#q", "hello", true, true, Timeout::from_seconds(5)));
  EXPECT_EQ(browser_read(page, "#echo", "", Timeout::from_seconds(5)).value(), "sent:hello");
  ASSERT_TRUE(browser_click(page, "#go", Timeout::from_seconds(5)));
  EXPECT_EQ(wait_for_element(page, "#later", true, Timeout::from_seconds(5)).value(), true);
  EXPECT_EQ(wait_for_element(page, "#spinner", false, Timeout::from_seconds(5)).value(), true);
  EXPECT_EQ(browser_read(page, "#q", "data-id", Timeout::from_seconds(5)).value(), "field-7");
  auto js = evaluate_js(page, "new Promise(r => r(document.title + ':' + (1 + 2)))", 5);
  ASSERT_TRUE(js) << js.error();
  EXPECT_EQ(*js, "Form:3");
  auto thrown = evaluate_js(page, "(() => { throw new Error('boom'); })()", 5);
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "Error: boom");
  // a click that navigates, then a wait that spans the change of document
  ASSERT_TRUE(browser_click(page, "#jump", Timeout::from_seconds(5)));
  auto arrived = wait_for_element(page, "#arrived", true, Timeout::from_seconds(15));
  ASSERT_TRUE(arrived) << arrived.error();
  EXPECT_TRUE(*arrived);
  ASSERT_TRUE(browser_navigate(page, server_.url("/second.html"), Timeout::from_seconds(10)));
  EXPECT_EQ(browser_read(page, "#title", "", Timeout::from_seconds(5)).value(), "Second page");
  auto bad = browser_navigate(page, "http://127.0.0.1:1/", Timeout::from_seconds(10));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("cannot open http://127.0.0.1:1/: net::", 0), 0u) << bad.error();
  EXPECT_EQ(page_count(), 1);
  // a second open of the same kind finds the browser and adds a tab
  auto second = open_browser("edge", server_.url("/second.html"), false, 30);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(page_count(), 2);
  EXPECT_TRUE(close_tab(std::move(*second)));
  auto port = read_devtools_port(profile_);
  ASSERT_TRUE(port);
  EXPECT_TRUE(close_browser(std::move(*s)));
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !devtools_http(*port, "GET", "/json/version");
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace browser_tests
}  // namespace kolvane::e2e
