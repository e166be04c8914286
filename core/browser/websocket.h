// The WebSocket client codec (client role, RFC 6455): the opening
// handshake, frames in both directions and the masking key. It holds no
// connection and never blocks, so a blocking session and an event-driven
// one can both build on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kolvane {

inline constexpr std::uint8_t kWsContinuation = 0x0;
inline constexpr std::uint8_t kWsText = 0x1;
inline constexpr std::uint8_t kWsClose = 0x8;
inline constexpr std::uint8_t kWsPing = 0x9;
inline constexpr std::uint8_t kWsPong = 0xA;

// The most a single received frame may carry; a longer one is refused
// rather than allocated.
inline constexpr std::uint64_t kWsMaxFrame = 256ull << 20;

// A 32-bit value from the system clock; the masking key of each sent frame
// and the material of the handshake key. Not a cryptographic random number.
std::uint32_t clock_nonce();

std::string base64_encode(std::string_view bytes);

// Sixteen bytes of four clock_nonce values, in Base64 (24 characters).
std::string ws_handshake_key();
std::string ws_handshake_request(std::string_view path, std::string_view host, std::string_view key);
// Success when the reply head begins "HTTP/1.1 101", else
// "browser refused the connection: {}" with its first line.
Status ws_check_handshake_reply(std::string_view head);

// One final frame, masked with `mask_key` (least significant byte first).
std::string ws_encode_frame(std::uint8_t opcode, std::string_view payload, std::uint32_t mask_key);

struct WsFrame {
  bool fin = true;
  std::uint8_t opcode = kWsText;
  std::string payload;  // unmasked
};

// Takes the frame at the front of `buf` off it. Without a whole frame there
// yet, gives nothing and sets `need` to the size `buf` must reach before the
// next try (2, then the header with its extended length, then the frame).
std::optional<WsFrame> ws_take_frame(std::string& buf, std::uint64_t& need);

}  // namespace kolvane
