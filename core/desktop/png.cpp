/*
 * Turns raw pixels into a complete PNG held in memory. encode_png filters the rows, deflates them,
 * then writes the signature and three chunks, each framed and checksummed by write_png_chunk.
 * Screen pixels must pass through bgrx_to_rgba first, since encode_png takes its input as RGBA and
 * does not reorder it.
 */
#include "core/desktop/png.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace kolvane {
namespace {

void put_be32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

std::uint32_t png_crc32(const std::uint8_t* data, std::size_t size) {
  // zlib's crc32 is exactly the PNG standard's; fed in pieces below 4 GiB.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    uInt n = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = crc32(crc, data, n);
    data += n;
    size -= n;
  }
  return static_cast<std::uint32_t>(crc);
}

void write_png_chunk(Bytes& out, std::string_view type, const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  // An offset, not a pointer, because the inserts may reallocate. The CRC starts here, leaving out
  // the length field.
  std::size_t from = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, png_crc32(out.data() + from, out.size() - from));
}

Bytes png_filter_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying, so a large width cannot wrap in 32 bits.
  std::size_t row = static_cast<std::size_t>(width) * 4;
  Bytes out;
  out.resize((row + 1) * height);
  std::uint8_t* p = out.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* cur = rgba + row * y;
    if (y == 0) {
      *p++ = 0;
      std::memcpy(p, cur, row);
    } else {
      *p++ = 2;
      const std::uint8_t* above = cur - row;
      // Subtracts the unfiltered row above, modulo 256: 5 below 10 is stored as 251.
      for (std::size_t i = 0; i < row; ++i) p[i] = static_cast<std::uint8_t>(cur[i] - above[i]);
    }
    p += row;
  }
  return out;
}

void bgrx_to_rgba(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, pixels += 4) {
    std::uint8_t b = pixels[0];
    pixels[0] = pixels[2];
    pixels[2] = b;
    pixels[3] = 255;
  }
}

Bytes encode_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  Bytes filtered = png_filter_rows(rgba, width, height);
  // compressBound is the worst case, so the output always fits. packed_size goes in as capacity
  // and comes back as the length used.
  Bytes packed(compressBound(static_cast<uLong>(filtered.size())));
  uLongf packed_size = static_cast<uLongf>(packed.size());
  if (compress2(packed.data(), &packed_size, filtered.data(), static_cast<uLong>(filtered.size()),
                6) != Z_OK)
    std::abort();  // zlib fails here only when memory is exhausted
  packed.resize(packed_size);
  filtered = Bytes();  // at most three copies of the image at a time

  Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // 8 bits per channel, colour type 6 (RGBA), then deflate, the standard filter set and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  write_png_chunk(out, "IHDR", ihdr);
  write_png_chunk(out, "IDAT", packed);
  write_png_chunk(out, "IEND", {});
  return out;
}

}  // namespace kolvane
