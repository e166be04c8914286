/*
 * Gets the script text for a path, either from the end of an exported program or from a whole
 * file. load_script_file chooses by extension: an ".exe" goes to read_payload, which reads the
 * last 16 bytes, lets PayloadTrailer judge them against the file's size and only then reads the
 * text in front of them. read_payload keeps "no payload" (an empty optional) apart from a failed
 * read (an error), and load_script_file turns each into its own message. Invalid UTF-8 voids a
 * payload but is repaired in a plain file.
 */
#include "core/script/payload.h"

#include <algorithm>
#include <limits>

#include "core/ascii.h"
#include "core/os/files.h"
#include "core/unicode.h"

namespace kolvane {
namespace {

std::string cannot_read(const std::string& path, const std::string& reason) {
  return std::string("cannot read ").append(path).append(": ").append(reason);
}

std::string no_script_in(const std::string& path) {
  return std::string(path).append(" does not contain an Kolvane script");
}

}  // namespace

PayloadTrailer PayloadTrailer::for_length(std::uint64_t length) {
  PayloadTrailer t;
  t.length = length;
  std::copy(kPayloadMagic.begin(), kPayloadMagic.end(), t.magic.begin());
  return t;
}

// Reads 16 bytes without checking the size, so the caller must supply them. The cast to unsigned
// char keeps a byte such as 0x80 from spreading its sign over the higher bytes of the length.
PayloadTrailer PayloadTrailer::from_bytes(std::string_view bytes) {
  PayloadTrailer t;
  for (std::size_t i = 0; i < 8; ++i)
    t.length |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  std::copy(bytes.begin() + 8, bytes.begin() + 16, t.magic.begin());
  return t;
}

std::string PayloadTrailer::to_bytes() const {
  std::string out(kSize, '\0');
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  std::copy(magic.begin(), magic.end(), out.begin() + 8);
  return out;
}

// The size test must come before the subtraction, which would wrap for a file under 16 bytes. In a
// 20-byte file a length of 4 still fits, since 20 - 16 = 4, and 5 does not.
bool PayloadTrailer::marks_payload(std::uint64_t file_size) const {
  return std::string_view(magic.data(), magic.size()) == kPayloadMagic &&
         length <= kMaxPayloadLength && file_size >= kSize && length <= file_size - kSize;
}

Result<std::optional<std::string>> read_payload(const std::string& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return file.take_error();
  auto size = file->size();
  if (!size) return size.take_error();
  if (*size < PayloadTrailer::kSize) return std::optional<std::string>{};

  auto tail = file->read_exact_at(*size - PayloadTrailer::kSize, PayloadTrailer::kSize);
  if (!tail) return tail.take_error();
  PayloadTrailer trailer = PayloadTrailer::from_bytes(*tail);
  if (!trailer.marks_payload(*size)) return std::optional<std::string>{};

  // marks_payload has shown that the length fits in front of the trailer and is at most 64 MiB, so
  // neither the offset nor the cast can overflow. A length of 0 gives an empty text, which is
  // still a payload.
  auto text = file->read_exact_at(*size - PayloadTrailer::kSize - trailer.length,
                                  static_cast<std::size_t>(trailer.length));
  if (!text) return text.take_error();
  if (!is_valid_utf8(*text)) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(*text)};
}

bool has_exe_extension(std::string_view path) {
  // Both separators count on every platform. Cutting at the last one first keeps a folder's dot
  // out of it: "x.exe/y" has the name "y" and no extension.
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A name whose only dot is its first character (".exe") has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  return ascii_iequals(name.substr(dot + 1), "exe");
}

Result<std::string> load_script_file(const std::string& path) {
  if (has_exe_extension(path)) {
    auto payload = read_payload(path);
    if (!payload) return fail(cannot_read(path, payload.error()));
    if (!*payload) return fail(no_script_in(path));
    return std::move(**payload);
  }
  auto file = ReadOnlyFile::open(path);
  if (!file) return fail(cannot_read(path, file.error()));
  // One allocation of the file's size; a file that shrank meanwhile is read
  // to its new end instead.
  auto size = file->size();
  if (!size) return fail(cannot_read(path, size.error()));
  // Starts as a failure so that a size too large for one allocation skips the exact read and falls
  // to read_to_end, just as a failed exact read does.
  Result<std::string> bytes = fail("");
  if (*size <= std::numeric_limits<std::size_t>::max() / 2)
    bytes = file->read_exact_at(0, static_cast<std::size_t>(*size));
  if (!bytes) bytes = file->read_to_end();
  if (!bytes) return fail(cannot_read(path, bytes.error()));
  // Valid text, the usual case, is kept as read; only a text with invalid
  // sequences is copied with replacement characters.
  if (is_valid_utf8(*bytes)) return std::move(bytes).value();
  return utf8_lossy(*bytes);
}

}  // namespace kolvane
