// Script sources: a script file read whole, or the script that an exported
// program carries at its end. An exported program is the runner followed by
// the script text (UTF-8 JSON, L bytes) and a 16-byte trailer: L as an
// unsigned 64-bit little-endian number, then the magic "BRIXPAY1".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kolvane {

inline constexpr std::string_view kPayloadMagic = "BRIXPAY1";
// A longer length marks no payload: 64 MiB.
inline constexpr std::uint64_t kMaxPayloadLength = 67108864;

// The last 16 bytes of an exported program.
struct PayloadTrailer {
  static constexpr std::size_t kSize = 16;

  std::uint64_t length = 0;
  std::array<char, 8> magic{};

  // The trailer for a payload of `length` bytes, with the magic.
  static PayloadTrailer for_length(std::uint64_t length);
  // `bytes` must hold exactly kSize bytes.
  static PayloadTrailer from_bytes(std::string_view bytes);
  std::string to_bytes() const;

  // Whether it marks a payload inside a file of `file_size` bytes.
  bool marks_payload(std::uint64_t file_size) const;
};

// The payload text of the file at `path` (UTF-8); nothing when the file
// holds no valid payload; an error with the system's text when the file
// cannot be opened, sized, positioned or read.
Result<std::optional<std::string>> read_payload(const std::string& path);

// The script text for a path: from the payload when the path names an
// ".exe" (any letter case), else the whole file with each invalid UTF-8
// sequence replaced by U+FFFD.
Result<std::string> load_script_file(const std::string& path);

// Whether the extension of the path's last component is "exe" in any case.
bool has_exe_extension(std::string_view path);

}  // namespace kolvane
