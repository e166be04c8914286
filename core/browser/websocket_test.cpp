/*
 * Pins the codec's exact bytes and its answers to partial, unmasked and oversized input. The
 * encoding and handshake tests compare against literal text, while the frame tests mostly feed the
 * encoder's output to the reader, so that the two check each other. Frames that the encoder does
 * not produce, unmasked or not final, are written out by hand.
 */
#include "core/browser/websocket.h"

#include <gtest/gtest.h>

namespace kolvane {
namespace websocket_tests {
namespace {

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
  for (auto [in, out] : cases) EXPECT_EQ(base64_encode(in), out);
  // The explicit length keeps the zero byte, where a plain C string would end. The three bytes
  // split into 63, 63, 56 and 0, which are '/', '/', '4' and 'A'.
  EXPECT_EQ(base64_encode(std::string("\xFF\xFE\x00", 3)), "//4A");
}

TEST(WsHandshake, RequestKeyAndReply) {
  std::string key = ws_handshake_key();
  EXPECT_EQ(key.size(), 24u);
  // Sixteen bytes are five groups of three and one byte over, so 22 characters carry data and two
  // are padding.
  EXPECT_EQ(key.substr(22), "==");
  EXPECT_EQ(ws_handshake_request("/devtools/page/A", "127.0.0.1:9222", "k"),
            "GET /devtools/page/A HTTP/1.1\r\nHost: 127.0.0.1:9222\r\nUpgrade: websocket\r\nConnection: "
            "Upgrade\r\nSec-WebSocket-Key: k\r\nSec-WebSocket-Version: 13\r\n\r\n");
  EXPECT_TRUE(ws_check_handshake_reply("HTTP/1.1 101 Switching Protocols\r\n\r\n"));
  EXPECT_EQ(ws_check_handshake_reply("HTTP/1.1 403 Forbidden\r\nX: y\r\n\r\n").error(),
            "browser refused the connection: HTTP/1.1 403 Forbidden");
  EXPECT_EQ(ws_check_handshake_reply("HTTP/1.0 101 Switching\r\n\r\n").error(),
            "browser refused the connection: HTTP/1.0 101 Switching");
}

// Sent frames: length forms at each boundary, the mask bit and key, and the
// payload masked so that the reader gets it back.
TEST(WsFrames, LengthFormsRoundTrip) {
  struct Case {
    std::size_t len;
    std::size_t header;  // bytes before the mask key
    int code;
  };
  // Lengths on both sides of each change of form: 125 still fits the second byte, 126 needs two
  // more bytes and 65536 needs eight.
  const Case cases[] = {{0, 2, 0}, {125, 2, 125}, {126, 4, 126}, {65535, 4, 126}, {65536, 10, 127}, {200000, 10, 127}};
  // Four different bytes, so a mask written in the wrong order would show.
  const std::uint32_t key = 0x04030201;
  for (const Case& c : cases) {
    std::string payload(c.len, '\0');
    for (std::size_t i = 0; i < c.len; ++i) payload[i] = static_cast<char>('a' + i % 26);
    std::string f = ws_encode_frame(kWsText, payload, key);
    ASSERT_EQ(f.size(), c.header + 4 + c.len) << c.len;
    EXPECT_EQ(static_cast<std::uint8_t>(f[0]), 0x81);
    EXPECT_EQ(static_cast<std::uint8_t>(f[1]), 0x80 | c.code);
    // A short form is its own length; for the others the value is rebuilt from the extended bytes,
    // most significant first.
    std::uint64_t stated = c.code < 126 ? static_cast<std::uint64_t>(c.code) : 0;
    for (std::size_t i = 2; i < c.header; ++i) stated = (stated << 8) | static_cast<std::uint8_t>(f[i]);
    EXPECT_EQ(stated, c.len);
    EXPECT_EQ(f.substr(c.header, 4), std::string("\x01\x02\x03\x04"));
    if (c.len) {
      EXPECT_EQ(f[c.header + 4], static_cast<char>('a' ^ 0x01));
    }
    std::uint64_t need = 0;
    auto back = ws_take_frame(f, need);
    ASSERT_TRUE(back) << c.len;
    EXPECT_EQ(back->payload, payload);
    EXPECT_TRUE(back->fin);
    EXPECT_TRUE(f.empty());
  }
}

TEST(WsFrames, ReaderAsksForHeaderThenPayload) {
  // The trailing "NEXT" belongs to no frame: had the reader asked for too much, some of it would
  // be left in `buf` at the end.
  std::string whole = ws_encode_frame(kWsPing, std::string(300, 'x'), 7) + "NEXT";
  std::string buf;
  std::uint64_t need = 0;
  std::vector<std::uint64_t> asked;
  for (;;) {
    if (auto f = ws_take_frame(buf, need)) {
      EXPECT_EQ(f->opcode, kWsPing);
      EXPECT_EQ(f->payload, std::string(300, 'x'));
      break;
    }
    asked.push_back(need);
    buf = whole.substr(0, need);
  }
  // Two bytes reveal code 126, which asks for 4; those give the length, so the whole is 4 of
  // header, 4 of mask and 300 of payload, 308.
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{2, 4, 4 + 4 + 300}));
  EXPECT_TRUE(buf.empty());
}

TEST(WsFrames, UnmaskedAndFragmentedServerFrames) {
  // The literals are split because a hex escape runs on through letters such as 'a' and 'd'.
  std::string buf = "\x01\x03" "abc" "\x80\x02" "de";
  std::uint64_t need = 0;
  auto a = ws_take_frame(buf, need);
  auto b = ws_take_frame(buf, need);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->fin);
  EXPECT_EQ(a->opcode, kWsText);
  EXPECT_TRUE(b->fin);
  EXPECT_EQ(b->opcode, kWsContinuation);
  EXPECT_EQ(a->payload + b->payload, "abcde");
}

TEST(WsFrames, OversizedLengthIsNotAllocated) {
  // Code 127 with eight 0xFF bytes states a length of 2^64 - 1.
  std::string buf = "\x81\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
  std::uint64_t need = 0;
  EXPECT_FALSE(ws_take_frame(buf, need));
  EXPECT_GT(need, kWsMaxFrame);
}

}  // namespace
}  // namespace websocket_tests
}  // namespace kolvane
