/*
 * Pins down the exact bytes of the JSON lines the runner writes, and how SharedStdout puts them
 * out. An event can become a line in two ways, through a JSON value printed compactly or as text
 * written directly, and both must give the same bytes. The writer tests pass a lambda as the
 * output, so that every write can be recorded, counted or reported as failed.
 */
#include "runner/lines.h"

#include <gtest/gtest.h>

#include <thread>

namespace kolvane {
namespace lines_tests {
namespace {

// The comparison is on text, so member order counts: the Var case must keep "b" before "a" as
// parsed, and an absent error is written as null, not left out.
TEST(OutputLines, EventMembersInOrder) {
  struct Case {
    RunEvent event;
    std::string line;
  } cases[] = {
      {ev::Start{"", 3}, R"({"kind":"start","name":"","total":3})"},
      {ev::Step{"s1", "Type \"a\\b\"", 2}, R"({"kind":"step","id":"s1","line":"Type \"a\\b\"","n":2})"},
      {ev::StepDone{"s1", true, 12, std::nullopt}, R"({"kind":"stepDone","id":"s1","ok":true,"ms":12,"error":null})"},
      {ev::StepDone{"s2", false, 0, "bad\nline"}, R"({"kind":"stepDone","id":"s2","ok":false,"ms":0,"error":"bad\nline"})"},
      {ev::Log{"warn", "tiếng Việt 日本"}, R"({"kind":"log","level":"warn","text":"tiếng Việt 日本"})"},
      {ev::Var{"x", Value::parse(R"({"b":1,"a":[1.5,null]})")}, R"({"kind":"var","name":"x","value":{"b":1,"a":[1.5,null]}})"},
      {ev::Paused{"p"}, R"({"kind":"paused","id":"p"})"},
      {ev::Resumed{}, R"({"kind":"resumed"})"},
      {ev::End{false, true, std::nullopt, 7}, R"({"kind":"end","ok":false,"stopped":true,"error":null,"ms":7})"},
      {ev::End{false, false, "x", 7}, R"({"kind":"end","ok":false,"stopped":false,"error":"x","ms":7})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compact_json(event_line_value(c.event)), c.line);
    EXPECT_EQ(event_line_text(c.event), c.line + "\n");
    // What the parent reads back is what the engine said.
    EXPECT_EQ(Value::parse(c.line), event_line_value(c.event));
  }
}

// The line written without building a JSON value is byte for byte the
// JSON library's, also for texts it must escape or mend.
TEST(OutputLines, EventTextIsTheLibrarysLine) {
  // The broken texts each fail UTF-8 in another way: stray bytes, a sequence cut short, an encoded
  // surrogate, an overlong form and a code point past U+10FFFF. The NUL text needs its explicit
  // length 5, as a plain literal would end at the NUL.
  const std::string texts[] = {
      "",       "plain text", "quote \" and \\", "tab\tcr\rff\fbs\b", std::string("nul\0x", 5),
      "\x1f\x7f", "caf\xC3\xA9", "bad \xFF\xFE end", "cut \xE6\x97", "\xED\xA0\x80 surrogate",
      "\xC0\xAF overlong", "\xF4\x90\x80\x80 too high", "\xF0\x9F\x98\x80 emoji",
  };
  for (const std::string& t : texts) {
    // The step number is the largest 64-bit unsigned value, which a signed or floating-point path
    // would spoil. Resumed is left out because it has no text to escape.
    const RunEvent events[] = {
        ev::Start{t, 1},
        ev::Step{t, t, 18446744073709551615ULL},
        ev::StepDone{t, false, 3, t},
        ev::Log{t, t},
        ev::Var{t, Value(t)},
        ev::Var{t, Value::array({t, 1, -2.5, nullptr, true})},
        ev::Paused{t},
        ev::End{true, false, t, 0},
    };
    for (const RunEvent& e : events)
      EXPECT_EQ(event_line_text(e), compact_json(event_line_value(e)) + "\n") << "text: " << t;
  }
}

TEST(OutputLines, RecordingAndOneShotAnswers) {
  EXPECT_EQ(compact_json(record_step_value(Value::parse(R"({"id":"","type":"ui.type","enabled":true,"params":{"text":"é"}})"))),
            R"({"kind":"recordStep","step":{"id":"","type":"ui.type","enabled":true,"params":{"text":"é"}}})");
  EXPECT_EQ(compact_json(record_end_value(0)), R"({"kind":"recordEnd","count":0})");
  // A null answer still has its member, so the parent gets a line to read even when nothing was
  // picked.
  EXPECT_EQ(compact_json(one_member_value("window", nullptr)), R"({"window":null})");
  EXPECT_EQ(compact_json(one_member_value("found", true)), R"({"found":true})");
  EXPECT_EQ(compact_json(error_answer_value("cannot create the highlight window")),
            R"({"error":"cannot create the highlight window"})");
}

TEST(OutputLines, Outcomes) {
  // Variables come out in byte order of their names, not as given: b, a, B goes in and B, a, b
  // comes out, capitals sorting first.
  VarStore vars{{"b", 2}, {"a", "x"}, {"B", nullptr}};
  // An empty failed step stays "", while an absent one becomes null as in the next case; the two
  // must remain distinguishable.
  EXPECT_EQ(compact_json(outcome_value(false, false, "boom", "", vars)),
            R"({"kind":"outcome","ok":false,"stopped":false,"error":"boom","failedStep":"","vars":{"B":null,"a":"x","b":2}})");
  EXPECT_EQ(compact_json(outcome_value(true, true, std::nullopt, std::nullopt, {})),
            R"({"kind":"outcome","ok":true,"stopped":true,"error":null,"failedStep":null,"vars":{}})");
  EXPECT_EQ(compact_json(fatal_outcome_value("a\\b")),
            R"({"kind":"outcome","ok":false,"stopped":false,"error":"a\\b","failedStep":null,"vars":{}})");
  EXPECT_EQ(compact_json(error_answer_value("no")), R"({"error":"no"})");
}

TEST(OutputLines, InvalidUtf8DoesNotStopTheWriter) {
  // The invalid byte FF is replaced by the three bytes of U+FFFD instead of making the printing
  // throw.
  EXPECT_EQ(compact_json(Value("a\xFF")), "\"a\xEF\xBF\xBD\"");
}

// Held lines go out in one write, in front of the next line written at
// once, or when flushed; a destroyed writer loses none of them.
TEST(OutputLines, HeldLinesGoOutTogether) {
  // Declared outside the inner block because the writer's destructor still calls the lambda that
  // appends here.
  std::vector<std::string> writes;
  {
    SharedStdout out([&](std::string_view b) {
      writes.emplace_back(b);
      return true;
    });
    out.hold_line("a\n");
    out.hold_line("b\n");
    EXPECT_TRUE(writes.empty());
    emit_json_line(out, fatal_outcome_value("x"));
    // An assertion that ends the test, since the next line indexes the first write.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "a\nb\n" + compact_json(fatal_outcome_value("x")) + "\n");
    out.write_line("c\n");
    out.flush();
    hold_json_line(out, event_line_value(ev::Resumed{}));
    out.flush();
    // Exactly three writes: no flush may add an empty one. The first entry was already checked
    // above, so it is simply reused.
    EXPECT_EQ(writes, (std::vector<std::string>{writes[0], "c\n", "{\"kind\":\"resumed\"}\n"}));
    // A great many held lines do not wait for the end of their step.
    for (int i = 0; i < 10000; ++i) out.hold_line("0123456789\n");
    // More than three writes before any flush shows that the writer sends held lines by itself
    // once enough have gathered.
    EXPECT_GT(writes.size(), 3u);
    // Left held on purpose, so that only the destructor can send it.
    out.hold_line("last\n");
  }
  std::string all;
  for (const auto& w : writes) all += w;
  EXPECT_TRUE(all.ends_with("0123456789\nlast\n"));
  // After the first write come 2 bytes for "c\n", 19 for the resumed line, 11 for each of the
  // 10000 lines and 5 for "last\n"; a lost or doubled line would change the sum.
  EXPECT_EQ(all.size(), writes[0].size() + 2 + 19 + 10000 * 11 + 5);
}

TEST(OutputLines, WholeLinesUnderOneLockAndFailuresIgnored) {
  std::vector<std::string> writes;
  bool fail = true;
  SharedStdout out([&](std::string_view bytes) {
    // Recorded before failure is reported, so the list shows that the failed line was tried once,
    // not repeated, and did not block the next.
    writes.emplace_back(bytes);
    return !fail;
  });
  emit_json_line(out, event_line_value(ev::Resumed{}));
  fail = false;
  emit_json_line(out, event_line_value(ev::Paused{"a"}));
  EXPECT_EQ(writes, (std::vector<std::string>{"{\"kind\":\"resumed\"}\n", "{\"kind\":\"paused\",\"id\":\"a\"}\n"}));

  // Lines from several threads never interleave.
  std::string all;
  SharedStdout shared([&](std::string_view bytes) {
    // Appending byte by byte with a yield gives other threads every chance to cut in. The string
    // has no lock of its own and relies on the writer making one call at a time.
    for (char c : bytes) {
      all += c;
      std::this_thread::yield();
    }
    return true;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) emit_json_line(shared, event_line_value(ev::Paused{std::string(30, char('a' + t))}));
    });
  for (auto& th : threads) th.join();
  std::size_t start = 0, lines = 0;
  for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1, ++lines) {
    Value v = Value::parse(all.substr(start, nl - start));
    std::string id = v["id"];
    // Each thread writes 30 copies of its own letter, so a mixed line shows up as a foreign letter
    // or fails to parse. Four threads with 20 lines each make 80.
    EXPECT_EQ(id, std::string(30, id[0]));
  }
  EXPECT_EQ(lines, 80u);
}

}  // namespace
}  // namespace lines_tests
}  // namespace kolvane
