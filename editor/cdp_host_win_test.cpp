// The window host on the Windows path of its browser's DevTools pipe: the
// browser, a stand-in at the place of Edge, is started as the editor starts
// it and takes the pipe as its C runtime's descriptors 3 and 4.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/os/env.h"
#include "core/os/process.h"
#include "core/os/text.h"
#include "core/testing/remove_tree.h"
#include "editor/cdp_host.h"

namespace kolvane::editor {
namespace cdp_host_win_tests {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// An environment variable set for the life of this object, then restored.
class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<std::string> value) : name_(widen(name)) {
    if (auto old = get_env_var(name)) old_ = widen(*old);
    SetEnvironmentVariableW(name_.c_str(), value ? widen(*value).c_str() : nullptr);
  }
  ~EnvOverride() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

Strings lines_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  Strings out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The first line that begins with `head`, or "".
std::string line_starting(const Strings& lines, std::string_view head) {
  for (const std::string& l : lines)
    if (l.starts_with(head)) return l;
  return {};
}

struct Outcome {
  Status status;
  Strings calls;    // the commands the page reached, with their arguments
  Strings browser;  // what the browser was sent, as its log has it
};

// Runs a window host whose browser is the stand-in, with its way of ending.
Outcome run_host(const char* end, const std::string& big) {
  static int n = 0;
  const fs::path dir = fs::path(system_temp_dir()) /
                       ("kolvane-pipe-" + std::to_string(proc::current_process_id()) + "-" + std::to_string(++n));
  const fs::path edge = dir / "programs" / "Microsoft" / "Edge" / "Application";
  fs::create_directories(edge);
  fs::copy_file(fs::path(proc::own_exe_path()).parent_path() / "kolvane-test-browser.exe", edge / "msedge.exe");
  Outcome out;
  {
    EnvOverride programs_x86("ProgramFiles(x86)", (dir / "programs").string());
    EnvOverride local("LOCALAPPDATA", (dir / "local").string());
    EnvOverride port("KOLVANE_TEST_DEVTOOLS", std::nullopt);
    EnvOverride how("KOLVANE_TEST_BROWSER_END", std::string(end));
    CdpHost host;
    out.status = host.run(WindowConfig{}, {}, [&](std::string_view name, const Value& args, WindowHost&, Answer answer) {
      out.calls.push_back(std::string(name) + " " + args.dump());
      if (name == "echo") answer(Value{{"echo", args.value("text", "")}});
      else if (name == "big") answer(Value(big));
      else return false;
      return true;
    });
  }
  out.browser = lines_of(dir / "local" / "Kolvane" / "editor" / "browser.log");
  testing::remove_tree(dir.string());
  return out;
}

// The browser's log for a failure's message, each line cut short.
std::string shown(const Strings& browser) {
  std::string out;
  for (const std::string& l : browser) out += "\n  " + l.substr(0, 120);
  return out;
}

// The expressions that the page was given to evaluate.
Strings evaluations(const Strings& browser) {
  Strings out;
  const std::string head = "Runtime.evaluate @S-1 ";
  for (const std::string& l : browser)
    if (l.starts_with(head)) out.push_back(Value::parse(l.substr(head.size())).get<std::string>());
  return out;
}

// The text that the parts of an answer carried, put together, and the
// contexts they went to: each part is a call of the page's __part with the
// delivery's number and the part's text as its arguments.
struct Parts {
  std::string text;
  std::vector<int> contexts;
};
Parts parts_of(const Strings& browser) {
  Parts out;
  const std::string head = "Runtime.callFunctionOn @S-1 ";
  for (const std::string& l : browser) {
    if (!l.starts_with(head)) continue;
    const Value call = Value::parse(l.substr(head.size()));
    if (call["functionDeclaration"].get<std::string>().find("__part(n, text)") == std::string::npos) continue;
    out.text += call["arguments"][1]["value"].get<std::string>();
    out.contexts.push_back(call["executionContextId"].get<int>());
  }
  return out;
}

TEST(WindowHostPipe, AttachesAnswersACallInPartsAndEndsTheBrowserWithTheWindow) {
  const std::string big = std::string(150000, 'x') + "\u00e9" + std::string(50000, 'y');
  Outcome o = run_host("close", big);
  ASSERT_TRUE(o.status.ok()) << o.status.error() << shown(o.browser);
  ASSERT_FALSE(o.browser.empty());
  EXPECT_EQ(o.browser.front(), "descriptors 3 and 4 are pipes");

  // the attach took the editor's page (the stand-in refuses any other), and
  // the page's commands went to its session (it refuses them elsewhere, and
  // the host would have failed)
  // the window was known from the browser's news of its targets, without
  // asking for their list
  const auto attach = std::find_if(o.browser.begin(), o.browser.end(),
                                   [](const std::string& l) { return l.starts_with("Target.attachToTarget"); });
  ASSERT_NE(attach, o.browser.end()) << shown(o.browser);
  EXPECT_TRUE(std::none_of(o.browser.begin(), attach,
                           [](const std::string& l) { return l.starts_with("Target.getTargets"); }))
      << shown(o.browser);
  for (const char* page_command : {"Fetch.enable @S-1", "Runtime.addBinding @S-1", "Page.navigate @S-1"})
    EXPECT_NE(line_starting(o.browser, page_command), "") << page_command;

  // A call of the page reached the commands, and its answer the page. The
  // host trusts a call only from the main frame named in the frame tree's
  // reply, which came in pieces, its NUL alone: had it not been read, the
  // page would have been refused.
  EXPECT_EQ(o.calls, (Strings{R"(echo {"text":"héllo"})", "big {}"}));
  const Strings evals = evaluations(o.browser);
  auto answers = [&](std::string_view head, std::string_view tail) {
    return std::any_of(evals.begin(), evals.end(), [&](const std::string& e) {
      return e.starts_with(std::string("window.__KOLVANE__ && window.__KOLVANE__.") + std::string(head)) &&
             e.ends_with(tail);
    });
  };
  EXPECT_TRUE(answers("__answer(1", R"(,true,{"echo":"héllo"}))"));
  // the long answer went in parts to the context of its call, and they
  // carry it whole
  const Parts parts = parts_of(o.browser);
  EXPECT_EQ(parts.text, Value(big).dump());
  EXPECT_EQ(parts.contexts, std::vector<int>(4, 5));
  EXPECT_TRUE(answers("__answerParts(2", ")"));

  // the window went, the host ended, and the browser saw the end of its input
  EXPECT_EQ(o.browser.back(), "input ended") << shown(o.browser);
}

// An answer longer than the page can put together is refused with its size
// before any part of it goes, and the window goes on.
TEST(WindowHostPipe, AnAnswerTooLongForThePageIsRefusedWithItsSize) {
  const std::string big(200000, 'x');
  set_answer_limit_for_tests(150000);
  Outcome o = run_host("close", big);
  set_answer_limit_for_tests(0);
  ASSERT_TRUE(o.status.ok()) << o.status.error() << shown(o.browser);
  EXPECT_EQ(parts_of(o.browser).text, "");
  const Strings evals = evaluations(o.browser);
  const std::string refused = ",false," + Value(answer_too_large(Value(big).dump().size(), 150000)).dump() + ")";
  EXPECT_NE(std::find_if(evals.begin(), evals.end(),
                         [&](const std::string& e) {
                           return e.starts_with("window.__KOLVANE__ && window.__KOLVANE__.__answer(2") &&
                                  e.ends_with(refused);
                         }),
            evals.end())
      << shown(o.browser);
  EXPECT_EQ(answer_too_large(200002, 150000),
            "the script is too large for the editor's window: it takes 200002 bytes, more than the 150000 "
            "bytes the window can hold");
  // the small answer before it still came whole
  EXPECT_NE(std::find_if(evals.begin(), evals.end(),
                         [](const std::string& e) { return e.ends_with(R"(,true,{"echo":"héllo"}))"); }),
            evals.end());
  EXPECT_EQ(o.browser.back(), "input ended") << shown(o.browser);
}

TEST(WindowHostPipe, TheBrowsersEndEndsTheWindow) {
  Outcome o = run_host("exit", "short");
  ASSERT_TRUE(o.status.ok()) << o.status.error() << shown(o.browser);
  EXPECT_EQ(o.calls, (Strings{R"(echo {"text":"héllo"})", "big {}"}));
  ASSERT_FALSE(o.browser.empty());
  EXPECT_EQ(o.browser.back(), "exit") << shown(o.browser);
}

}  // namespace
}  // namespace cdp_host_win_tests
}  // namespace kolvane::editor
