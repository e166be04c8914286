/*
 * Checks the event builders and the input sequences against a fake layout and a device that
 * records instead of sending. The sequence tests run on a fresh RecordingDevice, then compare
 * batches for the exact events and their grouping, or log for the order of sends, pauses, pointer
 * placements and checks. Failures are staged by fail_at, which refuses one send by its number, or
 * by a check callback that fails. The helpers key, uni and mouse build the expected events by
 * hand, without the builders under test.
 */
#include "core/desktop/input.h"

#include <gtest/gtest.h>

#include <string>

namespace kolvane {
namespace input_tests {
namespace {

using std::chrono::milliseconds;

// A US layout for the characters the tests use; scan code = vk + 1000 so that
// a test sees which key a scan code came from.
class FakeLayout : public KeyboardLayout {
 public:
  std::uint16_t scan_code(std::uint16_t vk) override { return static_cast<std::uint16_t>(vk + 1000); }
  // Shift is reported as 0x100 in the answer: a gives 0x41, A gives 0x141. A character outside
  // this list has no key here, which is what sends a combination with modifiers to its text
  // fallback.
  std::optional<std::uint16_t> key_for_char(char32_t c) override {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint16_t>(0x100 | c);
    if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c);
    if (c == '@') return std::uint16_t{0x132};  // Shift+2
    if (c == '-') return std::uint16_t{vk::oem_minus};
    return std::nullopt;
  }
};

// Records every batch, pause and direct pointer placement as one line.
class RecordingDevice : public InputDevice {
 public:
  FakeLayout fake;
  VirtualScreen screen{0, 0, 1920, 1080};
  // Accepted batches only: a refused one leaves just its line in log, so indexes here skip it.
  std::vector<std::vector<InputEvent>> batches;
  std::vector<std::string> log;
  int fail_at = -1;  // the call that is refused, counting from 0
  int calls = 0;

  KeyboardLayout& layout() override { return fake; }
  Status send(const std::vector<InputEvent>& events) override {
    // Compares the number before the increment, so -1 matches no call. Just one call is refused
    // and later ones succeed, which lets a test see the key-ups after a failed click.
    if (calls++ == fail_at) {
      log.push_back("refused");
      return fail(kBlockedInput);
    }
    batches.push_back(events);
    log.push_back("send " + std::to_string(events.size()));
    return {};
  }
  void set_cursor(std::int32_t x, std::int32_t y) override {
    log.push_back("cursor " + std::to_string(x) + "," + std::to_string(y));
  }
  VirtualScreen virtual_screen() override { return screen; }
  void sleep(milliseconds d) override { log.push_back("sleep " + std::to_string(d.count())); }
};

// Flags are passed as plain numbers, 1 extended, 2 up, 3 both, so a changed constant in key_flag
// shows up as a failure.
InputEvent key(std::uint16_t vk, std::uint32_t flags = 0) {
  InputEvent e;
  e.vk = vk;
  e.scan = static_cast<std::uint16_t>(vk + 1000);
  e.flags = flags;
  return e;
}
InputEvent uni(char16_t unit, bool up) {
  InputEvent e;
  e.scan = unit;
  e.flags = up ? 0x6u : 0x4u;
  return e;
}
InputEvent mouse(std::int32_t dx, std::int32_t dy, std::int32_t data, std::uint32_t flags) {
  InputEvent e;
  e.kind = InputEvent::Kind::mouse;
  e.dx = dx;
  e.dy = dy;
  e.data = data;
  e.flags = flags;
  return e;
}

using Batches = std::vector<std::vector<InputEvent>>;

// Each inner list is one batch, so a case fixes how the events are grouped as well as their order:
// one batch for each typed character, none for the CR of a CR LF.
TEST(TypeText, CharactersNewlinesAndSurrogatePairs) {
  struct Case {
    const char* name;
    std::string text;
    Batches want;
  } cases[] = {
      {"CR LF is one Enter", "a\r\nb",
       {{uni('a', false), uni('a', true)}, {key(13), key(13, 2)}, {uni('b', false), uni('b', true)}}},
      {"a lone CR is typed as a character", "a\rb",
       {{uni('a', false), uni('a', true)}, {uni('\r', false), uni('\r', true)},
        {uni('b', false), uni('b', true)}}},
      {"tab and line feed are keys", "\t\n", {{key(9), key(9, 2)}, {key(13), key(13, 2)}}},
      {"accents and CJK are Unicode units", "\xc3\xa9\xe6\x97\xa5",
       {{uni(0xE9, false), uni(0xE9, true)}, {uni(0x65E5, false), uni(0x65E5, true)}}},
      {"outside the basic plane: two downs then two ups, one batch", "\xf0\x9f\x98\x80",
       {{uni(0xD83D, false), uni(0xDE00, false), uni(0xD83D, true), uni(0xDE00, true)}}},
  };
  for (const Case& c : cases) {
    RecordingDevice dev;
    ASSERT_TRUE(type_text(dev, c.text).ok()) << c.name;
    EXPECT_EQ(dev.batches, c.want) << c.name;
    // Both sides of the comparison above take extra from the same default, so it could not notice
    // a default other than the marker. This check can.
    for (const auto& b : dev.batches)
      for (const auto& e : b) EXPECT_EQ(e.extra, input_marker) << c.name;
  }
}

TEST(TypeText, PausesAfterEachCharacterAndStopsAtARefusal) {
  RecordingDevice dev;
  ASSERT_TRUE(type_text(dev, "ab").ok());
  EXPECT_EQ(dev.log, (std::vector<std::string>{"send 2", "sleep 12", "send 2", "sleep 12"}));

  RecordingDevice refusing;
  // The second character is refused: the first has had its pause, no pause follows the refusal,
  // and c is never tried.
  refusing.fail_at = 1;
  Status s = type_text(refusing, "abc");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), kBlockedInput);
  EXPECT_EQ(refusing.log, (std::vector<std::string>{"send 2", "sleep 12", "refused"}));
}

TEST(TypeText, TheCheckBeforeEachCharacterEndsTheTypingAtOnce) {
  RecordingDevice dev;
  int checks = 0;
  Status s = type_text(dev, "abcd", [&]() -> Status {
    dev.log.push_back("check");
    // The third check fails, so a and b are sent and c and d are not.
    if (++checks == 3) return fail("lost");
    return {};
  });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "lost");
  // nothing is sent after the failed check, not even the pause
  EXPECT_EQ(dev.log, (std::vector<std::string>{"check", "send 2", "sleep 12", "check", "send 2",
                                               "sleep 12", "check"}));
}

TEST(KeyCombos, LayoutShiftAndTextFallback) {
  // The type of k picks the meaning: a 16-bit value is a virtual key code, a char32_t a character
  // to look up in the layout.
  auto combo = [](std::vector<std::uint16_t> mods, std::variant<std::uint16_t, char32_t> k) {
    KeyCombo c;
    c.mods = std::move(mods);
    c.key = k;
    return c;
  };
  const std::uint16_t ctrl = vk::control, shift = vk::shift, f5 = vk::f1 + 4;
  struct Case {
    const char* name;
    KeyCombo combo;
    Batches want;
  } cases[] = {
      {"Ctrl+A upper case: no Shift from the layout", combo({ctrl}, U'A'),
       {{key(ctrl), key('A'), key('A', 2), key(ctrl, 2)}}},
      {"Ctrl+a lower case presses the same key", combo({ctrl}, U'a'),
       {{key(ctrl), key('A'), key('A', 2), key(ctrl, 2)}}},
      {"Ctrl+@ gets Shift after the given modifiers", combo({ctrl}, U'@'),
       {{key(ctrl), key(shift), key('2'), key('2', 2), key(shift, 2), key(ctrl, 2)}}},
      {"Shift given already is not added twice", combo({shift}, U'@'),
       {{key(shift), key('2'), key('2', 2), key(shift, 2)}}},
      {"a lone ! is typed as text", combo({}, U'!'), {{uni('!', false), uni('!', true)}}},
      {"a lone digit is a key", combo({}, U'7'), {{key('7'), key('7', 2)}}},
      {"a lone letter is a key", combo({}, U'x'), {{key('X'), key('X', 2)}}},
      {"modifiers the layout cannot serve: text, modifiers not pressed", combo({ctrl}, U'\u00e9'),
       {{uni(0xE9, false), uni(0xE9, true)}}},
      {"a virtual key", combo({}, f5), {{key(f5), key(f5, 2)}}},
      {"extended keys carry the flag down and up", combo({vk::rcontrol}, std::uint16_t{vk::del}),
       {{key(vk::rcontrol, 1), key(vk::del, 1), key(vk::del, 3), key(vk::rcontrol, 3)}}},
  };
  for (const Case& c : cases) {
    RecordingDevice dev;
    ASSERT_TRUE(send_key_combos(dev, {c.combo}).ok()) << c.name;
    EXPECT_EQ(dev.batches, c.want) << c.name;
  }
}

TEST(KeyCombos, ExtendedKeysFromTheKeyTable) {
  FakeLayout layout;
  for (std::uint16_t code : {vk::left, vk::up, vk::right, vk::down, vk::home, vk::end, vk::insert,
                             vk::del, vk::lwin, vk::rwin, vk::apps, vk::divide, vk::numlock,
                             vk::rcontrol, vk::ralt, vk::pageup, vk::pagedown}) {
    // key_event is called directly, and the whole flags value is compared, so a stray bit fails as
    // well as a missing one.
    EXPECT_EQ(key_event(layout, code, false).flags, key_flag::extended) << code;
    EXPECT_EQ(key_event(layout, code, true).flags, key_flag::extended | key_flag::up) << code;
  }
  // The counterpart: keys that must go out without the flag, among them the left Ctrl, whose right
  // twin is in the list above.
  for (std::uint16_t code : {vk::enter, vk::tab, vk::lcontrol, vk::shift, std::uint16_t{'A'}})
    EXPECT_EQ(key_event(layout, code, false).flags, 0u) << code;
}

TEST(KeyCombos, PauseBetweenCombinationsAndStopAtARefusal) {
  // Gives batches of 4, 2 and 2 events: Ctrl+A takes a down and an up for each of two keys, Delete
  // and Tab for one.
  auto list = parse_key_list("Ctrl+A Delete Tab");
  ASSERT_TRUE(list.ok());
  RecordingDevice dev;
  ASSERT_TRUE(send_key_combos(dev, *list).ok());
  EXPECT_EQ(dev.log, (std::vector<std::string>{"send 4", "sleep 40", "send 2", "sleep 40", "send 2"}));

  RecordingDevice refusing;
  // Delete is refused, so Tab is not sent and no pause follows.
  refusing.fail_at = 1;
  EXPECT_EQ(send_key_combos(refusing, *list).error(), kBlockedInput);
  EXPECT_EQ(refusing.log, (std::vector<std::string>{"send 4", "sleep 40", "refused"}));

  // An empty list succeeds without a send or a pause.
  RecordingDevice none;
  EXPECT_TRUE(send_key_combos(none, {}).ok());
  EXPECT_TRUE(none.log.empty());
}

TEST(MoveCursor, AbsoluteCoordinatesOverTheVirtualScreen) {
  struct Case {
    VirtualScreen vs;
    std::int32_t x, y, nx, ny;
  } cases[] = {
      {{0, 0, 1920, 1080}, 1919, 1079, 65535, 65535},
      {{0, 0, 1920, 1080}, 0, 0, 0, 0},
      {{0, 0, 1920, 1080}, 960, 540, 32785, 32798},
      // a second display left of the first
      {{-1280, 0, 3200, 1080}, -1280, 0, 0, 0},
      {{-1280, 0, 3200, 1080}, 0, 0, 26222, 0},
      // a degenerate screen never divides by zero
      {{0, 0, 1, 0}, 0, 0, 0, 0},
  };
  // Two cases worked out: y 540 of 1080 gives (540 * 65535 + 540) / 1079 = 32798, a little over
  // half of 65535, because the last pixel and not the height maps to 65535. x 0 on the desktop
  // that starts at -1280 gives (1280 * 65535 + 1600) / 3199 = 26222.
  for (const Case& c : cases) {
    auto [nx, ny] = absolute_coords(c.x, c.y, c.vs);
    EXPECT_EQ(nx, c.nx) << c.x << "," << c.y;
    EXPECT_EQ(ny, c.ny) << c.x << "," << c.y;
  }
  RecordingDevice dev;
  ASSERT_TRUE(move_cursor(dev, 1919, 1079).ok());
  EXPECT_EQ(dev.log, (std::vector<std::string>{"cursor 1919,1079", "send 1"}));
  // 0xC001 is move, virtual_desk and absolute together.
  EXPECT_EQ(dev.batches, (Batches{{mouse(65535, 65535, 0, 0xC001)}}));
}

TEST(ClickAt, ButtonsAndTheDoubleClick) {
  RecordingDevice dev;
  ASSERT_TRUE(click_at(dev, 10, 20, MouseButton::right).ok());
  EXPECT_EQ(dev.log, (std::vector<std::string>{"cursor 10,20", "send 1", "sleep 30", "send 1",
                                               "sleep 15", "send 1"}));
  // batches[0] is the pointer move, so the button's down and up are at 1 and 2.
  EXPECT_EQ(dev.batches[1], (std::vector<InputEvent>{mouse(0, 0, 0, 0x0008)}));
  EXPECT_EQ(dev.batches[2], (std::vector<InputEvent>{mouse(0, 0, 0, 0x0010)}));

  RecordingDevice twice;
  ASSERT_TRUE(click_at(twice, 10, 20, MouseButton::double_).ok());
  // the pointer moves once; two left clicks 40 ms apart, each down and up 15 ms apart
  EXPECT_EQ(twice.log, (std::vector<std::string>{"cursor 10,20", "send 1", "sleep 30", "send 1",
                                                 "sleep 15", "send 1", "sleep 40", "send 1",
                                                 "sleep 15", "send 1"}));
  // Batches 1 and 2 are the first click; 3 and 4 must be a full second one.
  EXPECT_EQ(twice.batches[3], (std::vector<InputEvent>{mouse(0, 0, 0, 0x0002)}));
  EXPECT_EQ(twice.batches[4], (std::vector<InputEvent>{mouse(0, 0, 0, 0x0004)}));

  RecordingDevice middle;
  ASSERT_TRUE(click_at(middle, 0, 0, MouseButton::middle).ok());
  EXPECT_EQ(middle.batches[1][0].flags, 0x0020u);
  EXPECT_EQ(middle.batches[2][0].flags, 0x0040u);

  // a refused move clicks nothing
  RecordingDevice refusing;
  // Call 0 is the move event. The direct placement comes before it and shows only in log.
  refusing.fail_at = 0;
  EXPECT_FALSE(click_at(refusing, 1, 1, MouseButton::left).ok());
  EXPECT_TRUE(refusing.batches.empty());
}

TEST(ClickAt, ModifiersAroundTheClick) {
  RecordingDevice dev;
  ASSERT_TRUE(click_with_modifiers(dev, 5, 5, MouseButton::left, {vk::control, vk::shift}).ok());
  // the pointer is there first, then the modifiers in order, the click, the
  // modifiers up in reverse order
  EXPECT_EQ(dev.log, (std::vector<std::string>{"cursor 5,5", "send 1", "sleep 30", "send 2",
                                               "cursor 5,5", "send 1", "sleep 30", "send 1",
                                               "sleep 15", "send 1", "send 2"}));
  // Move, modifiers down, the move repeated by click_at, button down, button up, modifiers up.
  ASSERT_EQ(dev.batches.size(), 6u);
  EXPECT_EQ(dev.batches[1], (std::vector<InputEvent>{key(vk::control), key(vk::shift)}));
  EXPECT_EQ(dev.batches.back(), (std::vector<InputEvent>{key(vk::shift, 2), key(vk::control, 2)}));

  // the key-ups follow a failed click; the click's failure is the outcome
  RecordingDevice refusing;
  // Counting from 0: move, Alt down, move, left down, then left up, which is refused. The Alt up
  // is call 5 and goes through.
  refusing.fail_at = 4;
  EXPECT_EQ(click_with_modifiers(refusing, 5, 5, MouseButton::left, {vk::alt}).error(),
            kBlockedInput);
  EXPECT_EQ(refusing.batches.back(), (std::vector<InputEvent>{key(vk::alt, 2)}));

  // refused modifiers: no click and no key-ups
  RecordingDevice no_mods;
  // Call 1 is the Alt down, so only the move is recorded.
  no_mods.fail_at = 1;
  EXPECT_EQ(click_with_modifiers(no_mods, 5, 5, MouseButton::left, {vk::alt}).error(), kBlockedInput);
  EXPECT_EQ(no_mods.batches.size(), 1u);
}

// The check before the press runs once the pointer is there, once for a
// double click; when it fails no button goes down, and modifiers held for
// the click are released again.
TEST(ClickAt, TheCheckBeforeThePressDecidesWhetherAButtonGoesDown) {
  for (MouseButton b : {MouseButton::left, MouseButton::double_}) {
    RecordingDevice dev;
    int asked = 0;
    // The callback writes into the device's own log, which shows the check between the pause and
    // the button down.
    ASSERT_TRUE(click_at(dev, 3, 4, b, [&]() -> Status {
                  dev.log.push_back("check");
                  ++asked;
                  return {};
                }).ok());
    EXPECT_EQ(asked, 1);
    // Only the first five lines are compared: after the first button down a double click goes on
    // longer than a single one.
    EXPECT_EQ(std::vector<std::string>(dev.log.begin(), dev.log.begin() + 5),
              (std::vector<std::string>{"cursor 3,4", "send 1", "sleep 30", "check", "send 1"}));
  }
  RecordingDevice refused;
  EXPECT_EQ(click_at(refused, 3, 4, MouseButton::left, [] { return Status(fail("gone")); }).error(), "gone");
  EXPECT_EQ(refused.batches.size(), 1u);  // the move alone

  RecordingDevice held;
  // The check fails inside click_at while Ctrl is held; its error is returned, not the result of
  // the key-up.
  EXPECT_EQ(click_with_modifiers(held, 3, 4, MouseButton::left, {vk::control},
                                 [] { return Status(fail("gone")); })
                .error(),
            "gone");
  ASSERT_EQ(held.batches.size(), 4u);  // move, Ctrl down, move, Ctrl up
  EXPECT_EQ(held.batches.back(), (std::vector<InputEvent>{key(vk::control, 2)}));
}

// INT32_MAX * 120 does not fit in 32 bits, so the last case expects the clamped value; the others
// are plain products, such as -3 * 120 = -360.
TEST(Wheel, NotchesOf120) {
  EXPECT_EQ(wheel_event(-3), mouse(0, 0, -360, 0x0800));
  EXPECT_EQ(wheel_event(2), mouse(0, 0, 240, 0x0800));
  EXPECT_EQ(wheel_event(INT32_MAX).data, INT32_MAX);
}

}  // namespace
}  // namespace input_tests
}  // namespace kolvane
