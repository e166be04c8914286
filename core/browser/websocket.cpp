/*
 * Turns handshakes and frames into bytes and back, working on strings that the caller owns. A
 * session sends a request built around a fresh key, checks the head of the reply, then wraps each
 * outgoing payload in a masked frame and peels incoming frames off the front of a buffer. The
 * frame reader keeps nothing between calls: unread bytes stay in the buffer, and a size handed
 * back tells the caller how much to gather before trying again.
 */
#include "core/browser/websocket.h"

#include <chrono>
#include <cstring>


namespace kolvane {

std::uint32_t clock_nonce() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 counts negative; a fixed 7 stands in for that.
  std::uint64_t x = ns < 0 ? 7 : static_cast<std::uint64_t>(ns);
  // The shift folds bits above the low 32 into the part that survives the cast.
  return static_cast<std::uint32_t>(x ^ (x >> 17) ^ 0x9E3779B9u);
}

std::string base64_encode(std::string_view b) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    // The casts through uint8_t matter where char is signed: a byte such as 0xFF would otherwise
    // sign-extend over its neighbours.
    std::uint32_t v = (std::uint32_t(std::uint8_t(b[i])) << 16) | (std::uint32_t(std::uint8_t(b[i + 1])) << 8) |
                      std::uint8_t(b[i + 2]);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += abc[v & 63];
  }
  std::size_t rest = b.size() - i;
  // One byte left over gives two characters and "==", two give three and "=". For "f" (0x66) the
  // top six bits are 25 and the next six 32, hence "Zg==".
  if (rest) {
    std::uint32_t v = std::uint32_t(std::uint8_t(b[i])) << 16;
    if (rest == 2) v |= std::uint32_t(std::uint8_t(b[i + 1])) << 8;
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += rest == 2 ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string ws_handshake_key() {
  std::string raw;
  for (int k = 0; k < 4; ++k) {
    std::uint32_t n = clock_nonce();
    for (int b = 0; b < 4; ++b) raw += static_cast<char>((n >> (8 * b)) & 0xFF);
  }
  return base64_encode(raw);
}

std::string ws_handshake_request(std::string_view path, std::string_view host, std::string_view key) {
  std::string r = "GET ";
  r.append(path).append(" HTTP/1.1\r\nHost: ").append(host);
  r.append("\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ").append(key);
  r.append("\r\nSec-WebSocket-Version: 13\r\n\r\n");
  return r;
}

Status ws_check_handshake_reply(std::string_view head) {
  if (head.size() > 11 && head.substr(0, 12) == "HTTP/1.1 101") return {};
  auto nl = head.find('\n');
  std::string_view line = head.substr(0, nl);
  if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return fail("browser refused the connection: " + std::string(line));
}

std::string ws_encode_frame(std::uint8_t opcode, std::string_view payload, std::uint32_t mask_key) {
  std::string f;
  // 14 is the largest header: 2 bytes, 8 of extended length and 4 of mask.
  f.reserve(payload.size() + 14);
  f += static_cast<char>(0x80 | (opcode & 0x0F));
  std::uint64_t n = payload.size();
  // The shortest length form that fits is used, big-endian when extended: 300 is written as 126,
  // 0x01, 0x2C. The 0x80 bit marks the frame as masked.
  if (n <= 125) {
    f += static_cast<char>(0x80 | n);
  } else if (n <= 65535) {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>((n >> 8) & 0xFF);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(0x80 | 127);
    for (int s = 56; s >= 0; s -= 8) f += static_cast<char>((n >> s) & 0xFF);
  }
  char mask[4];
  for (int b = 0; b < 4; ++b) mask[b] = static_cast<char>((mask_key >> (8 * b)) & 0xFF);
  f.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
  return f;
}

std::optional<WsFrame> ws_take_frame(std::string& buf, std::uint64_t& need) {
  if (buf.size() < 2) {
    need = 2;
    return std::nullopt;
  }
  auto b0 = static_cast<std::uint8_t>(buf[0]);
  auto b1 = static_cast<std::uint8_t>(buf[1]);
  std::uint64_t code = b1 & 0x7F;
  std::size_t ext = code == 126 ? 2 : code == 127 ? 8 : 0;
  if (buf.size() < 2 + ext) {
    need = 2 + ext;
    return std::nullopt;
  }
  std::uint64_t len = code;
  if (ext) {
    len = 0;
    for (std::size_t i = 0; i < ext; ++i) len = (len << 8) | static_cast<std::uint8_t>(buf[2 + i]);
  }
  bool masked = (b1 & 0x80) != 0;
  std::size_t head = 2 + ext + (masked ? 4 : 0);
  // Compared before adding, so a length near 2^64 cannot wrap around.
  if (len > kWsMaxFrame) {
    // No buffer can grow to this size, so the caller must take it as a refusal and stop reading;
    // `buf` keeps its bytes.
    need = UINT64_MAX;
    return std::nullopt;
  }
  if (buf.size() < head + len) {
    need = head + len;
    return std::nullopt;
  }
  WsFrame f;
  f.fin = (b0 & 0x80) != 0;
  f.opcode = b0 & 0x0F;
  f.payload = buf.substr(head, static_cast<std::size_t>(len));
  if (masked) {
    // `mask` points into `buf`, so unmasking has to finish before the erase below moves the bytes.
    const char* mask = buf.data() + 2 + ext;
    for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = static_cast<char>(f.payload[i] ^ mask[i % 4]);
  }
  buf.erase(0, head + static_cast<std::size_t>(len));
  need = 0;
  return f;
}

}  // namespace kolvane
