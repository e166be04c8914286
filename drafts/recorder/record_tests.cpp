
// The tests run the program with --record and compare the JSON lines it prints. The first sends
// real mouse and keyboard input to Notepad, then writes "stop" and reads the rest of the output;
// the second expects a lone end line with a count of zero.
TEST(Record, ClickTypeEnterThenStop) {
  Notepad notepad;
  ASSERT_TRUE(notepad.edit());
  RunnerProcess p({"--record", "--lang", "en"});
  ASSERT_TRUE(wait_for_window(p.pid(), L"KolvaneOverlay", L"Kolvane"));
  // record_mode opens the overlay before it starts the recorder thread, so seeing the window does
  // not yet mean that input is recorded.
  Sleep(500);
  POINT at = notepad.edit_point();
  move_to(at.x, at.y);
  Sleep(200);
  left_click(at.x, at.y);
  Sleep(300);
  type_plain("abc");
  press_key(VK_RETURN);
  // The text reached notepad: the recorder passes everything on.
  EXPECT_TRUE(wait_until([&] { return notepad.text().rfind("abc", 0) == 0; })) << notepad.text();
  Sleep(300);
  p.write_line("stop");
  std::vector<std::string> lines = p.read_rest();
  EXPECT_EQ(p.wait(), 0);
  // Three steps and the end line; the assertion also guards the indexing below.
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  std::vector<Json> steps;
  for (std::size_t i = 0; i < 3; ++i) {
    Json v = Json::parse(lines[i]);
    EXPECT_EQ(v["kind"], "recordStep");
    steps.push_back(v["step"]);
  }
  EXPECT_EQ(steps[0]["type"], "ui.click");
  EXPECT_EQ(steps[0]["params"]["button"], "left");
  EXPECT_EQ(steps[0]["params"]["target"]["window"]["process"], "notepad.exe");
  EXPECT_EQ(steps[0]["params"]["target"]["path"].back()["cls"], "Edit");
  // The three letters arrive as one typing step, while Enter becomes a key step of its own.
  EXPECT_EQ(steps[1], Json::parse(R"({"id":"","type":"ui.type","enabled":true,"params":{"text":"abc"}})"));
  EXPECT_EQ(steps[2], Json::parse(R"({"id":"","type":"ui.keys","enabled":true,"params":{"keys":"Enter"}})"));
  EXPECT_EQ(lines[3], R"({"kind":"recordEnd","count":3})");
}

TEST(Record, InputClosedAtOnceRecordsNothing) {
  Finished f = run_to_end({"--record"}, true);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.lines, (std::vector<std::string>{R"({"kind":"recordEnd","count":0})"}));
}
