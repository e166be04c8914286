// A stand-in for the editor's browser on Windows, where the editor hands
// its browser the DevTools pipe as the C runtime's descriptors 3 (the
// browser reads) and 4 (it writes), as Chromium takes them. It reads and
// writes them through the C runtime only, and answers what the editor's
// window host sends with a page that calls the bridge twice:
//   "echo" with {"text": "h\u00e9llo"}, then "big" (an answer long enough to
//   come in parts); then the window ends as KOLVANE_TEST_BROWSER_END says:
//   "close" (the default): the page's target goes, and the stand-in waits
//   for the end of its input; "exit": the process ends at once.
// Every message goes to browser.log in the --user-data-dir folder, one line
// each: the method, "@" and the session when there is one, and for
// Runtime.evaluate the expression as a JSON text.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

const char kSession[] = "S-1";
const char kTarget[] = "T-1";
const char kFrame[] = "F-1";
const int kContext = 5;

std::FILE* g_log = nullptr;

void log_line(const std::string& line) {
  if (!g_log) return;
  std::fwrite(line.data(), 1, line.size(), g_log);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

std::string narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

bool write_all(const char* data, std::size_t size) {
  while (size > 0) {
    int n = _write(4, data, static_cast<unsigned>(size));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One message as Chromium writes it: the text, then its NUL apart.
void send(const Json& message) {
  std::string text = message.dump();
  write_all(text.data(), text.size());
  write_all("", 1);
}

// The same message in three writes, a pause between them, and the NUL
// alone: the reader must put it together.
void send_in_pieces(const Json& message) {
  std::string text = message.dump();
  std::size_t third = text.size() / 3;
  write_all(text.data(), third);
  Sleep(30);
  write_all(text.data() + third, third);
  Sleep(30);
  write_all(text.data() + 2 * third, text.size() - 2 * third);
  Sleep(30);
  write_all("", 1);
}

// Several messages, each with its NUL, in one write.
void send_together(const std::vector<Json>& messages) {
  std::string bytes;
  for (const Json& m : messages) {
    bytes += m.dump();
    bytes += '\0';
  }
  write_all(bytes.data(), bytes.size());
}

Json reply(const Json& m, Json result) {
  Json r = {{"id", m["id"]}, {"result", std::move(result)}};
  if (m.contains("sessionId")) r["sessionId"] = m["sessionId"];
  return r;
}

Json error_reply(const Json& m, const std::string& text) {
  Json r = {{"id", m["id"]}, {"error", {{"code", -32000}, {"message", text}}}};
  if (m.contains("sessionId")) r["sessionId"] = m["sessionId"];
  return r;
}

Json page_event(const char* method, Json params) {
  return {{"method", method}, {"params", std::move(params)}, {"sessionId", kSession}};
}

Json binding_call(int id, const char* name, Json args) {
  Json payload = {{"id", id}, {"name", name}, {"args", std::move(args)}};
  return page_event("Runtime.bindingCalled",
                    {{"name", "__kolvaneInvoke"}, {"payload", payload.dump()}, {"executionContextId", kContext}});
}

// The call that an evaluation answers: the number after `head`, or 0.
double answer_id(const std::string& expr, const char* head) {
  std::size_t at = expr.find(head);
  return at == std::string::npos ? 0 : std::strtod(expr.c_str() + at + std::strlen(head), nullptr);
}

struct Page {
  std::string app_url;
  bool exit_at_end = false;
  bool attached = false;
  bool ended = false;  // the page's target has gone

  // What the browser answers; false once the stand-in is to end at once.
  bool answer(const Json& m) {
    const std::string method = m.value("method", "");
    const std::string session = m.value("sessionId", "");
    const Json params = m.value("params", Json::object());
    std::string line = method;
    if (!session.empty()) line += " @" + session;
    if (method == "Runtime.evaluate") line += " " + Json(params.value("expression", "")).dump();
    log_line(line);

    const bool browser_domain = method.rfind("Browser.", 0) == 0 || method.rfind("Target.", 0) == 0;
    if (browser_domain && !session.empty()) {
      send(error_reply(m, "'" + method + "' wasn't found"));
      return true;
    }
    if (!browser_domain && session != kSession) {
      // as the browser's own target answers a page's command
      send(error_reply(m, "'" + method + "' wasn't found"));
      return true;
    }
    if (method == "Target.getTargets") {
      Json infos = Json::array({{{"targetId", "T-0"}, {"type", "page"}, {"url", "https://example.com/"}}});
      if (!ended) infos.push_back({{"targetId", kTarget}, {"type", "page"}, {"url", app_url}});
      send(reply(m, {{"targetInfos", infos}}));
    } else if (method == "Target.setDiscoverTargets") {
      // as the browser tells of the targets it has once discovery is on:
      // the window's page before its first page has come, then with it
      send(reply(m, Json::object()));
      if (params.value("discover", false) == true) {
        send({{"method", "Target.targetCreated"},
              {"params", {{"targetInfo", {{"targetId", "T-0"}, {"type", "page"}, {"url", "https://example.com/"}}}}}});
        send({{"method", "Target.targetCreated"},
              {"params", {{"targetInfo", {{"targetId", kTarget}, {"type", "page"}, {"url", ""}}}}}});
        send({{"method", "Target.targetInfoChanged"},
              {"params", {{"targetInfo", {{"targetId", kTarget}, {"type", "page"}, {"url", app_url}}}}}});
      }
    } else if (method == "Target.attachToTarget") {
      if (params.value("targetId", "") != kTarget || params.value("flatten", false) != true) {
        send(error_reply(m, "No target with given id found"));
      } else {
        attached = true;
        send(reply(m, {{"sessionId", kSession}}));
      }
    } else if (method == "Page.getFrameTree") {
      send_in_pieces(reply(m, {{"frameTree", {{"frame", {{"id", kFrame}, {"url", app_url}}}}}}));
    } else if (method == "Browser.getWindowForTarget") {
      send(reply(m, {{"windowId", 7}, {"bounds", {{"windowState", "normal"}}}}));
    } else if (method == "Page.navigate") {
      send_together({reply(m, {{"frameId", kFrame}}),
                     page_event("Runtime.executionContextCreated",
                                {{"context",
                                  {{"id", kContext},
                                   {"origin", "https://kolvane.localhost"},
                                   {"auxData", {{"isDefault", true}, {"type", "default"}, {"frameId", kFrame}}}}}}),
                     binding_call(1, "echo", {{"text", "h\u00e9llo"}})});
    } else if (method == "Runtime.evaluate") {
      send(reply(m, {{"result", {{"type", "undefined"}}}}));
      const std::string expr = params.value("expression", "");
      const double answered = std::max(answer_id(expr, "__answer("), answer_id(expr, "__answerParts("));
      if (answered == 1) {
        send(binding_call(2, "big", Json::object()));
      } else if (answered == 2) {
        if (exit_at_end) return false;
        ended = true;
        send({{"method", "Target.targetDestroyed"}, {"params", {{"targetId", kTarget}}}});
      }
    } else {
      send(reply(m, Json::object()));
    }
    return true;
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Page page;
  std::wstring profile;
  bool pipe_asked = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = narrow(argv[i]);
    if (a.rfind("--user-data-dir=", 0) == 0) profile = std::wstring(argv[i]).substr(16);
    if (a.rfind("--app=", 0) == 0) page.app_url = a.substr(6);
    if (a == "--remote-debugging-pipe") pipe_asked = true;
  }
  const char* end = std::getenv("KOLVANE_TEST_BROWSER_END");
  page.exit_at_end = end && std::string(end) == "exit";
  if (!profile.empty()) g_log = _wfopen((profile + L"\\browser.log").c_str(), L"wb");
  if (!pipe_asked) {
    log_line("no --remote-debugging-pipe");
    return 2;
  }
  for (int fd : {3, 4}) {
    intptr_t h = _get_osfhandle(fd);
    if (h == -1 || h == -2) {
      log_line("descriptor " + std::to_string(fd) + " is not open");
      return 3;
    }
    if (GetFileType(reinterpret_cast<HANDLE>(h)) != FILE_TYPE_PIPE) {
      log_line("descriptor " + std::to_string(fd) + " is not a pipe");
      return 3;
    }
  }
  log_line("descriptors 3 and 4 are pipes");

  std::string pending;
  char buf[4096];
  for (;;) {
    int n = _read(3, buf, sizeof buf);
    if (n < 0) {
      log_line("read failed");
      return 4;
    }
    if (n == 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nul; (nul = pending.find('\0')) != std::string::npos;) {
      Json m = Json::parse(pending.substr(0, nul), nullptr, false);
      pending.erase(0, nul + 1);
      if (m.is_discarded() || !m.is_object()) {
        log_line("not a JSON object");
        continue;
      }
      if (!page.answer(m)) {
        log_line("exit");
        return 0;
      }
    }
  }
  log_line(pending.empty() ? "input ended" : "input ended inside a message");
  return 0;
}
