/*
 * Exercises the code that joins the editor to its runner process, using scripted children, pipes
 * and windows instead of a real runner. In the pump tests, text chunks go in through a fake child,
 * and what comes out is the ordered list of window calls, compared as strings. A fake input pipe
 * fills the slot in the shared state beforehand, so a test can see that the pump emptied it. Two
 * special windows, one slow and one gated, check batching and back-pressure across threads. The
 * other tests cover command lines, control lines, one-shot answers and temp files.
 */
#include "editor/runner_jobs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/os/env.h"
#include "core/os/files.h"
#include "editor/event_batcher.h"
#include "editor/test_host.h"

namespace kolvane::editor {
namespace runner_jobs_tests {
namespace {

using Strings = std::vector<std::string>;

// A child whose output is given in pieces and whose exit is scripted.
class FakeChild final : public proc::ChildProcess {
 public:
  // The exit is a Result, so a test can script a failing wait as well as a code; a plain number
  // converts to a success.
  FakeChild(Strings chunks, Result<std::int32_t> exit = 0) : chunks_(std::move(chunks)), exit_(std::move(exit)) {}
  // Each call serves at most one chunk, so the chunk borders a test chooses become the read
  // borders. Returning 0 means the end of the output, so an empty chunk placed before others would
  // look like the end.
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (on_read) on_read();
    if (next_ == chunks_.size()) return std::size_t{0};
    std::string& c = chunks_[next_];
    std::size_t n = std::min(size, c.size());
    std::copy_n(c.data(), n, buffer);
    // Only the part handed over is dropped. A chunk of 20001 bytes read into a smaller buffer
    // therefore continues at the next read, and `next_` moves on once nothing of it is left.
    c.erase(0, n);
    if (c.empty()) ++next_;
    return n;
  }
  void close_output() override {}
  Result<std::int32_t> wait() override { return exit_; }

  std::function<void()> on_read;  // called at each read, before it

 private:
  Strings chunks_;
  std::size_t next_ = 0;
  Result<std::int32_t> exit_;
};

// Collects all bytes written to the child in a string of the test. The string is not owned and
// must outlive any write.
class FakeInput final : public proc::ChildInput {
 public:
  explicit FakeInput(std::string* log) : log_(log) {}
  Status write_all(std::string_view bytes) override {
    log_->append(bytes);
    return {};
  }

 private:
  std::string* log_;
};

// Reads until `next()` yields nothing, which happens both at the end of the output and at invalid
// text, so a caller sees only the lines before that point.
Strings read_lines(Strings chunks) {
  FakeChild child(std::move(chunks));
  LineReader r(child);
  Strings out;
  while (auto l = r.next()) out.emplace_back(*l);
  return out;
}

TEST(LineReader, SplitsAcrossReadsAndStopsAtInvalidText) {
  // "b" and "c\n" come from two reads yet make one line "bc". The carriage return goes with the
  // break, an empty line is kept, and "last" counts although no break follows it.
  EXPECT_EQ(read_lines({"a\r\nb", "c\n", "\n", "last"}), (Strings{"a", "bc", "", "last"}));
  std::string longline(20000, 'x');
  EXPECT_EQ(read_lines({longline + "\n" + "y\n"}), (Strings{longline, "y"}));
  // The bytes FF FE are not valid UTF-8. Reading stops there for good, so the well-formed line
  // after them is not returned either.
  EXPECT_EQ(read_lines({"ok\n\xff\xfe\nnever\n"}), (Strings{"ok"}));
  EXPECT_EQ(read_lines({}), Strings{});
}

// A line longer than many reads, its break at any place of a read: each
// line comes whole, once.
TEST(LineReader, ALongLineInManyReads) {
  const std::string longline(100000, 'v');
  Strings pieces;
  // Cuts the line into 14 pieces of 7000 bytes and a last one of 2000. The cases then put the
  // break at the end of a piece, in a read of its own, or before the first piece.
  for (std::size_t i = 0; i < longline.size(); i += 7000) pieces.push_back(longline.substr(i, 7000));
  struct Case {
    Strings chunks;
    Strings lines;
  } cases[] = {
      {[&] { Strings c = pieces; c.back() += "\nnext\n"; return c; }(), {longline, "next"}},
      {[&] { Strings c = pieces; c.push_back("\n"); c.push_back("a\nb"); return c; }(), {longline, "a", "b"}},
      {[&] { Strings c = {"x\n"}; c.insert(c.end(), pieces.begin(), pieces.end()); return c; }(), {"x", longline}},
      {{"a", "b\r", "\nc", "\n\n", "d"}, {"ab", "c", "", "d"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_lines(c.chunks), c.lines);
}

// The base is the folder holding the path: a bare file name gives an empty base, while no path or
// a drive root gives no `--base` at all. A trailing separator is ignored, so `C:\scripts\sub\`
// gives `C:\scripts`. When no breakpoint id survives the filter, the `--breakpoints` option is
// left out too.
TEST(RunArguments, TheCasesOfTheCommandLine) {
  struct Case {
    std::optional<std::string> path, start_at;
    Strings breakpoints;
    bool step_mode;
    Strings tail;  // after "--events F --yes --lang en"
  } cases[] = {
      {"C:\\scripts\\a.brix", {}, {}, false, {"--base", "C:\\scripts"}},
      {"a.brix", {}, {}, false, {"--base", ""}},
      {std::nullopt, {}, {}, false, {}},
      {"C:\\", {}, {}, false, {}},
      {"C:\\scripts\\sub\\", {}, {}, false, {"--base", "C:\\scripts"}},
      {"\\\\server\\share\\a.brix", {}, {}, false, {"--base", "\\\\server\\share\\"}},
      {std::nullopt, "s3", {"s1", "s4"}, true, {"--start-at", "s3", "--breakpoints", "s1,s4", "--step-mode"}},
      {std::nullopt, {}, {"a b", "c"}, false, {"--breakpoints", "a b,c"}},
      // ids that would carry a control line or split the list are left out
      {std::nullopt, {}, {"zz\nstop", "s1", "a,b", "x\ry"}, false, {"--breakpoints", "s1"}},
      {std::nullopt, {}, {"zz\npause"}, false, {}},
  };
  for (const auto& c : cases) {
    RunRequest r;
    r.path = c.path;
    r.start_at = c.start_at;
    r.breakpoints = c.breakpoints;
    r.step_mode = c.step_mode;
    r.lang = "en";
    Strings want = {"--events", "F", "--yes", "--lang", "en"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(run_arguments("F", r), want) << c.path.value_or("(none)");
  }
}

TEST(TempFiles, NamesCarryProcessAndCounter) {
  EXPECT_EQ(temp_file_name(4242, 0, "brix"), "kolvane-4242-0.brix");
  // The largest 32-bit counter must print as an unsigned number, without a minus sign.
  EXPECT_EQ(temp_file_name(7, 4294967295u, "json"), "kolvane-7-4294967295.json");
  // Taken before the writes, because each write uses up one number: the two files are expected to
  // carry n and n + 1.
  std::uint32_t n = peek_temp_counter();
  auto a = write_temp_file("json", "{}");
  auto b = write_temp_file("json", "[]");
  ASSERT_TRUE(a && b);
  // Searches for the name within the result, since the returned path has a folder in front of it.
  EXPECT_NE(a->find(temp_file_name(proc::current_process_id(), n, "json")), std::string::npos) << *a;
  EXPECT_NE(b->find(temp_file_name(proc::current_process_id(), n + 1, "json")), std::string::npos) << *b;
  std::remove(a->c_str());
  std::remove(b->c_str());
}

// Runs the pump to its end on the calling thread and returns the window calls in order. The slot
// gets a pipe first, so finding it empty afterwards shows that the pump cleared it.
std::vector<std::string> pump_run(Strings output, Result<std::int32_t> exit, bool* slot_empty = nullptr) {
  auto host = std::make_shared<TestHost>();
  auto state = std::make_shared<AppState>();
  std::string input;
  state->runner.pipe = std::make_unique<FakeInput>(&input);
  RunWatch w;
  w.child = std::make_unique<FakeChild>(std::move(output), std::move(exit));
  w.temp_file = "";
  w.window = host;
  w.state = state;
  run_pump(std::move(w));
  if (slot_empty) *slot_empty = state->runner.pipe == nullptr;
  return host->calls();
}

TEST(RunPump, ForwardsLinesAndTurnsTheOutcomeIntoRunEnd) {
  bool empty = false;
  // The first four lines have no text `kind` and leave no trace. "paused" raises the window before
  // its event and "resumed" minimizes it before its event. The outcome line becomes run-end
  // instead of a run-event, the log line after it is dropped, and the exit code 3 shows up nowhere
  // because an outcome was given.
  auto calls = pump_run({"not json\n[1]\n{\"kind\":5}\n{}\n{\"kind\":\"start\",\"n\":1}\n",
                         "{\"kind\":\"paused\",\"id\":\"s1\"}\n{\"kind\":\"resumed\"}\n",
                         "{\"kind\":\"outcome\",\"ok\":true,\"stopped\":false}\n{\"kind\":\"log\",\"b\":1,\"a\":2}"},
                        3, &empty);
  EXPECT_EQ(calls, (Strings{
                       R"(run-event {"kind":"start","n":1})",
                       "unminimize", "show", "focus",
                       R"(run-event {"kind":"paused","id":"s1"})",
                       "minimize",
                       R"(run-event {"kind":"resumed"})",
                       "unminimize", "show", "focus",
                       R"(run-end {"kind":"outcome","ok":true,"stopped":false})",
                   }));
  EXPECT_TRUE(empty);
}

// A window that takes its time over each delivery, notes the size of each
// batch, and notes whether the run's slot was free when run-end came.
class SlowHost final : public WindowHost {
 public:
  explicit SlowHost(AppState* state) : state_(state) {}
  void minimize() override { note("minimize"); }
  void unminimize() override { note("unminimize"); }
  void show() override { note("show"); }
  void focus() override { note("focus"); }
  void emit(std::string_view event, const Value& payload) override {
    if (event == "run-end") {
      // Takes the runner's lock, so run-end must be sent without holding it; otherwise the test
      // would hang here.
      std::lock_guard<std::mutex> hold(state_->runner.lock);
      slot_free_at_end = state_->runner.pipe == nullptr;
    }
    note(std::string(event) + " " + payload.dump());
  }
  void emit_all(std::string_view event, const JsonTexts& payloads) override {
    // The delay lets lines pile up while a delivery is under way, so that the next batch is large.
    // Sent singly, 3000 lines would need at least 15 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    batches.push_back(payloads.size());
    // Notes one call for each payload, so the expected list does not depend on how the lines were
    // split into batches.
    for (std::size_t i = 0; i < payloads.size(); ++i) note(std::string(event) + " " + std::string(payloads[i]));
  }
  void note(std::string call) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(std::move(call));
  }
  std::mutex lock;
  Strings calls;
  std::vector<std::size_t> batches;  // written by the delivery thread alone
  bool slot_free_at_end = false;

 private:
  AppState* state_;
};

TEST(RunPump, BatchesKeepTheOrderAndTheEndComesAfterTheLast) {
  Strings chunks, expected;
  for (int i = 0; i < 3000; ++i) {
    // One pause sits in the middle of the steps, to show that a window call in between neither
    // overtakes earlier lines nor lets later ones pass.
    std::string line = i == 1500 ? R"({"kind":"paused","id":"s1"})" : R"({"kind":"step","n":)" + std::to_string(i) + "}";
    // the window comes back before the pause is told, after every line before it
    if (i == 1500) expected.insert(expected.end(), {"unminimize", "show", "focus"});
    expected.push_back("run-event " + line);
    chunks.push_back(line + "\n");
  }
  const std::string outcome = R"({"kind":"outcome","ok":true})";
  chunks.push_back(outcome + "\n" + R"({"kind":"log","text":"after the end"})" + "\n");
  expected.insert(expected.end(), {"unminimize", "show", "focus", "run-end " + outcome});

  auto state = std::make_shared<AppState>();
  auto host = std::make_shared<SlowHost>(state.get());
  std::string input;
  state->runner.pipe = std::make_unique<FakeInput>(&input);
  RunWatch w;
  w.child = std::make_unique<FakeChild>(std::move(chunks), 0);
  w.window = host;
  w.state = state;
  run_pump(std::move(w));

  // Read without the host's lock, so no delivery may still be going on once `run_pump` has
  // returned.
  EXPECT_EQ(host->calls, expected);
  EXPECT_TRUE(host->slot_free_at_end);
  std::size_t total = 0;
  for (std::size_t n : host->batches) total += n;
  // Counts the 2999 steps and the pause. The outcome goes out through `emit`, which adds no batch,
  // and the log line after it is not delivered.
  EXPECT_EQ(total, 3000u);
  EXPECT_LT(host->batches.size(), 3000u / 10) << "the lines went out (nearly) one by one";
}

// A window whose first delivery waits until the test lets it go on, and
// which counts the reads of the runner's output meanwhile.
class GatedHost final : public WindowHost {
 public:
  void minimize() override {}
  void unminimize() override {}
  void show() override {}
  void focus() override {}
  void emit(std::string_view event, const Value& payload) override { note(std::string(event) + " " + payload.dump()); }
  void emit_all(std::string_view event, const JsonTexts& payloads) override {
    {
      std::unique_lock<std::mutex> hold(lock);
      // An unset `first_batch` marks the first delivery. It records its size, wakes the test and
      // then blocks; later deliveries pass straight through.
      if (!first_batch) {
        first_batch = payloads.size();
        changed.notify_all();
        // The wait gives up the lock while it sleeps, so `count_read` can go on counting from the
        // pump's thread.
        changed.wait(hold, [&] { return open; });
      }
    }
    // Outside the block above because `note` takes the same lock, and a thread that locks a
    // std::mutex twice can deadlock.
    for (std::size_t i = 0; i < payloads.size(); ++i) note(std::string(event) + " " + std::string(payloads[i]));
  }
  void count_read() {
    std::lock_guard<std::mutex> hold(lock);
    ++reads;
    changed.notify_all();
  }
  void note(std::string call) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(std::move(call));
  }
  std::mutex lock;
  std::condition_variable changed;
  std::optional<std::size_t> first_batch;
  bool open = false;
  std::size_t reads = 0;
  Strings calls;
};

TEST(RunPump, StopsReadingWhileTheQueueIsFullAndGoesOnWhenItDrains) {
  // Must exceed the first batch plus a full queue plus one, or the output would end before the
  // pump is forced to stop.
  const std::size_t lines = 3 * EventBatcher::kMostQueued;
  Strings chunks, expected;
  for (std::size_t i = 0; i < lines; ++i) {
    std::string line = R"({"kind":"step","n":)" + std::to_string(i) + "}";
    chunks.push_back(line + "\n");
    expected.push_back("run-event " + line);
  }
  const std::string outcome = R"({"kind":"outcome","ok":true})";
  chunks.push_back(outcome + "\n");
  expected.push_back("run-end " + outcome);

  auto state = std::make_shared<AppState>();
  auto host = std::make_shared<GatedHost>();
  std::string input;
  state->runner.pipe = std::make_unique<FakeInput>(&input);
  auto child = std::make_unique<FakeChild>(std::move(chunks), 0);
  child->on_read = [h = host.get()] { h->count_read(); };
  RunWatch w;
  w.child = std::move(child);
  w.window = host;
  w.state = state;
  // The pump needs a thread of its own: it blocks at the full queue until this thread opens the
  // gate.
  std::thread pump(run_pump, std::move(w));

  // One line a read: the batch in flight, a full queue, and the line whose
  // push waits for room.
  std::size_t most_reads = 0, reads = 0;
  {
    std::unique_lock<std::mutex> hold(host->lock);
    // The time limit turns a pump that never gets this far into a failed test instead of a hang.
    // With a first batch of 1, the awaited count is `kMostQueued` + 2. `first_batch` is tested
    // first because its size is part of the sum.
    host->changed.wait_for(hold, std::chrono::seconds(60), [&] {
      return host->first_batch && host->reads >= *host->first_batch + EventBatcher::kMostQueued + 1;
    });
    if (host->first_batch) most_reads = *host->first_batch + EventBatcher::kMostQueued + 1;
  }
  // Time for a pump that does not stop to read on.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard<std::mutex> hold(host->lock);
    reads = host->reads;
    // Opened even when the wait above timed out, since otherwise the delivery would stay blocked
    // and the join below would not return.
    host->open = true;
    host->changed.notify_all();
  }
  // Joined before the first ASSERT, which leaves the function on failure; destroying a thread that
  // is still joinable ends the program.
  pump.join();

  ASSERT_GT(most_reads, 0u) << "no delivery began";
  EXPECT_EQ(reads, most_reads) << "the pump did not stop reading at a full queue";
  EXPECT_LT(most_reads, lines);
  // Once the window takes them, the rest follows, all of it in order.
  EXPECT_EQ(host->calls, expected);
  EXPECT_TRUE(state->runner.pipe == nullptr);
}

TEST(RunPump, OwnRunEndWhenTheOutputEndsWithoutOutcome) {
  struct Case {
    Result<std::int32_t> exit;
    std::string code;
  } cases[] = {{1, "1"}, {static_cast<std::int32_t>(0xC0000005u), "-1073741819"}, {fail("x"), "-1"}};
  // The code is shown as a signed 32-bit number: 0xC0000005 is 3221225477, less 4294967296 gives
  // -1073741819. A wait that fails is reported as -1.
  for (auto& c : cases) {
    auto calls = pump_run({"{\"kind\":\"start\"}\n"}, c.exit);
    // Here the window is raised after run-end, whereas with an outcome line it is raised before.
    EXPECT_EQ(calls, (Strings{
                         R"(run-event {"kind":"start"})",
                         R"j(run-end {"ok":false,"stopped":false,"error":"the runner stopped unexpectedly (exit code )j" +
                             c.code + R"j()","failedStep":null,"vars":{}})j",
                         "unminimize", "show", "focus",
                     }));
  }
}

// The last `recordEnd` decides: 3 followed by -1 gives 0, not 3. A negative number, a fraction, a
// text or no `recordEnd` at all also counts as 0.
TEST(RecordPump, StepsAndTheLastCount) {
  struct Case {
    Strings lines;
    std::string count;
  } cases[] = {
      {{R"({"kind":"recordEnd","count":3})", R"({"kind":"recordEnd","count":-1})"}, "0"},
      {{R"({"kind":"recordEnd","count":2.5})"}, "0"},
      {{R"({"kind":"recordEnd","count":"7"})"}, "0"},
      {{R"({"kind":"recordEnd","count":7})"}, "7"},
      {{}, "0"},
  };
  for (auto& c : cases) {
    std::string out;
    for (auto& l : c.lines) out += l + "\n";
    auto host = std::make_shared<TestHost>();
    auto state = std::make_shared<AppState>();
    std::string input;
    state->recorder.pipe = std::make_unique<FakeInput>(&input);
    RecordWatch w{std::make_unique<FakeChild>(Strings{out}), host, state};
    record_pump(std::move(w));
    EXPECT_EQ(host->calls(), (Strings{"unminimize", "show", "focus", "record-end " + c.count})) << out;
    EXPECT_EQ(state->recorder.pipe, nullptr);
  }
  auto host = std::make_shared<TestHost>();
  auto state = std::make_shared<AppState>();
  // A step is passed on as the bare `step` value, and a `recordStep` without one as null. The log
  // line causes no call. The recorder's slot holds no pipe here, and the pump must cope with that.
  RecordWatch w{std::make_unique<FakeChild>(Strings{
                    "{\"kind\":\"recordStep\",\"step\":{\"id\":\"\",\"type\":\"ui.click\"}}\n"
                    "{\"kind\":\"recordStep\"}\n{\"kind\":\"log\"}\n{\"kind\":\"recordEnd\",\"count\":2}\n"}),
                host, state};
  record_pump(std::move(w));
  EXPECT_EQ(host->calls(), (Strings{R"(record-step {"id":"","type":"ui.click"})", "record-step null", "unminimize",
                                    "show", "focus", "record-end 2"}));
}

TEST(OneShot, FirstJsonLineAnswers) {
  struct Case {
    std::string output;
    bool ok;
    std::string text;  // the answer's JSON or the error
  } cases[] = {
      {"\n  \t\nnot json\n{\"error\":\"x\"}\n{\"target\":1}\n", false, "x"},
      {"{\"error\":5}\n", true, "{\"error\":5}"},
      {"", false, "the runner gave no answer"},
      {"junk\r\n[1,2]\r\n", true, "[1,2]"},
      {"\xff{\"a\":1}\n{\"found\":true}\n", true, "{\"found\":true}"},
      {"{\"window\":{\"title\":\"A\"}}", true, "{\"window\":{\"title\":\"A\"}}"},
  };
  // Lines that are not JSON are skipped, invalid UTF-8 included, and the first JSON line decides
  // even if a better one follows. Only a text `error` makes a failure, so `{"error":5}` is an
  // ordinary answer, as is an array.
  for (const auto& c : cases) {
    auto r = one_shot_answer(c.output);
    // Stops at a mismatch, because the next line reads the value or the error according to `ok()`.
    ASSERT_EQ(r.ok(), c.ok) << c.output;
    EXPECT_EQ(r.ok() ? r->dump() : r.error(), c.text);
  }
}

TEST(ControlLines, NeedARunningJob) {
  Slot slot;
  EXPECT_EQ(send_line(slot, "pause").error(), "nothing is running");
  std::string log;
  slot.pipe = std::make_unique<FakeInput>(&log);
  // An empty breakpoint list is still sent, and `send_line` adds the line break itself.
  EXPECT_TRUE(send_line(slot, "bp "));
  EXPECT_TRUE(send_line(slot, "stop"));
  EXPECT_EQ(log, "bp \nstop\n");
}

// The runner reads one command a line, so "bp zz\nstop" would arrive as two. The whole text is
// refused rather than cut, and nothing reaches the pipe.
TEST(ControlLines, ALineBreakIsNeverWritten) {
  Slot slot;
  std::string log;
  slot.pipe = std::make_unique<FakeInput>(&log);
  for (const char* text : {"bp zz\nstop", "bp zz\rstop", "\n", "pause\n"})
    EXPECT_EQ(send_line(slot, text).error(), kLineBreakInLine) << text;
  EXPECT_EQ(log, "");
  // Ids with a comma or a line break are dropped singly, while the others keep their order. An
  // empty id and one outside ASCII pass.
  EXPECT_EQ(sendable_breakpoints({"s1", "zz\nstop", "a,b", "", "s\r", "\u00e9"}), (Strings{"s1", "", "\u00e9"}));
}

TEST(TempFiles, StaleCopiesOfEndedEditorsAreRemoved) {
  std::string dir = system_temp_dir() + "/kolvane-stale-" + std::to_string(proc::current_process_id());
  ASSERT_TRUE(fsys::make_dirs(dir));
  // A file of the running process itself must stay, and the check at the end expects that its id
  // is not even asked about.
  const std::string own = temp_file_name(proc::current_process_id(), 3, "brix");
  const Strings gone = {"kolvane-111-0.brix", "kolvane-111-12.json"};
  // Apart from the first two, these names miss the exact pattern: a wrong or extra ending, a
  // missing counter, a leading zero, a stray letter, a prefix, or a process id above 4294967295,
  // which does not fit 32 bits.
  const Strings kept = {"kolvane-222-0.brix",  // its editor still runs
                        own,
                        "kolvane-111-0.brix.bak", "kolvane-111-0.txt", "kolvane-111.brix", "kolvane-111-.brix",
                        "kolvane--1-0.brix", "kolvane-0111-0.brix", "kolvane-111-0x.brix",
                        "kolvane-99999999999-0.brix", "x-kolvane-111-0.brix"};
  for (const auto& names : {gone, kept})
    for (const auto& n : names) ASSERT_TRUE(fsys::write_file(dir + "/" + n, "{}", false));
  ASSERT_TRUE(fsys::make_dirs(dir + "/kolvane-111-1.brix"));  // a folder is never removed
  std::vector<std::uint32_t> asked;
  // The callback answers whether a process still runs. Only 222 does, so the files of 111 are
  // stale.
  std::size_t removed = remove_stale_temp_files(dir, [&](std::uint32_t pid) {
    asked.push_back(pid);
    return pid == 222;
  });
  EXPECT_EQ(removed, gone.size());
  for (const auto& n : gone) EXPECT_FALSE(fsys::exists(dir + "/" + n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fsys::exists(dir + "/" + n)) << n;
  EXPECT_TRUE(fsys::is_dir(dir + "/kolvane-111-1.brix"));
  for (std::uint32_t pid : asked) EXPECT_TRUE(pid == 111 || pid == 222) << pid;
  for (const auto& n : kept) (void)fsys::remove_file(dir + "/" + n);
  (void)fsys::remove_dir(dir + "/kolvane-111-1.brix");
  (void)fsys::remove_dir(dir);
}

TEST(OneShot, MissingRunnerRestoresTheWindow) {
  set_runner_folder_for_tests(system_temp_dir() + "/kolvane-no-runner-here");
  TestHost host;
  // Taken before both calls, so that the name of the target file can be rebuilt below.
  std::uint32_t n = peek_temp_counter();
  EXPECT_EQ(pick_element(host).error(), kRunnerMissing);
  // Checked before `test_target` runs on the same host, so the list shows `pick_element` alone: it
  // minimizes the window and must bring it back although the runner could not start.
  EXPECT_EQ(host.calls(), (Strings{"minimize", "unminimize", "show", "focus"}));
  auto t = test_target(host, Value::object());
  EXPECT_EQ(t.error(), kRunnerMissing);
  std::string file = system_temp_dir() + "/" + temp_file_name(proc::current_process_id(), n, "json");
  EXPECT_EQ(std::fopen(file.c_str(), "rb"), nullptr) << "the test's target file stays: " << file;
  set_runner_folder_for_tests("");
}

}  // namespace
}  // namespace runner_jobs_tests
}  // namespace kolvane::editor
