/*
 * Checks the PNG writer from the outside: the tests take the finished file apart again with zlib
 * and small readers of their own, so a mistake in the writer is not mirrored by the check.
 * chunks_of splits a file and verifies its CRCs, and inflate_all recovers the filtered rows. Small
 * images are compared byte by byte, a larger one by a full round trip.
 */
#include "core/desktop/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace kolvane {
namespace png_tests {
namespace {

// Reads four bytes without a bounds check; the caller must know that at + 3 is inside the vector.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

struct Chunk {
  std::string type;
  Bytes data;
  bool crc_ok;
};

// Splits the file after its signature into chunks, checking each CRC with
// zlib's own.
std::vector<Chunk> chunks_of(const Bytes& file) {
  std::vector<Chunk> out;
  // Starts after the 8-byte signature. 12 is the size of an empty chunk: length 4, type 4, CRC 4.
  // The length n itself is not checked against the end of the file.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    std::uint32_t n = be32(file, at);
    Chunk c;
    c.type.assign(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
    c.data.assign(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(at + 8 + n));
    uLong crc = crc32(0, file.data() + at + 4, 4 + n);
    c.crc_ok = crc == be32(file, at + 8 + n);
    out.push_back(std::move(c));
    at += 12 + n;
  }
  return out;
}

Bytes inflate_all(const Bytes& z, std::size_t expected) {
  // The 16 spare bytes let slightly too long a stream decompress, so that it shows up as a wrong
  // size in the caller's comparison.
  Bytes out(expected + 16);
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size())), Z_OK);
  out.resize(size);
  return out;
}

TEST(Png, CrcOfTheStandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(png_crc32(reinterpret_cast<const std::uint8_t*>(text), 9), 0xCBF43926u);
  // the IEND chunk's well-known CRC
  const std::uint8_t iend[] = {'I', 'E', 'N', 'D'};
  EXPECT_EQ(png_crc32(iend, 4), 0xAE426082u);
}

TEST(Png, OneByTwoImage) {
  // two rows of one pixel: the second is stored as its difference from the first
  const Bytes rgba{10, 20, 30, 255, 5, 20, 40, 255};
  Bytes file = encode_png(rgba.data(), 1, 2);
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
  auto chunks = chunks_of(file);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 8, 6, 0, 0, 0}));
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_TRUE(chunks[2].data.empty());
  for (const auto& c : chunks) EXPECT_TRUE(c.crc_ok) << c.type;
  ASSERT_GE(chunks[1].data.size(), 2u);
  EXPECT_EQ(chunks[1].data[0], 0x78);
  EXPECT_EQ(chunks[1].data[1], 0x9C);  // level 6 is zlib's default
  // Two rows of a filter byte and four channels make 10 bytes. The second row holds 5-10 (251 as a
  // byte), 20-20, 40-30 and 255-255.
  EXPECT_EQ(inflate_all(chunks[1].data, 10),
            (Bytes{0, 10, 20, 30, 255, 2, static_cast<std::uint8_t>(5 - 10), 0, 10, 0}));
}

TEST(Png, FilterRows) {
  // one row: filter none only
  const Bytes row{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(png_filter_rows(row.data(), 2, 1), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // two identical rows: the second is "up" and all zero
  Bytes two = row;
  two.insert(two.end(), row.begin(), row.end());
  EXPECT_EQ(png_filter_rows(two.data(), 2, 2),
            (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Png, ScreenPixelsBecomeOpaqueRgba) {
  Bytes px{1, 2, 3, 0, 9, 8, 7, 123};
  bgrx_to_rgba(px.data(), 2);
  EXPECT_EQ(px, (Bytes{3, 2, 1, 255, 7, 8, 9, 255}));
}

TEST(Png, LargerImageRoundTrips) {
  const std::uint32_t w = 37, h = 23;
  Bytes rgba(w * h * 4);
  // The i / 13 term shifts the pattern, and the cast wraps it at 256, so the differences between
  // rows wrap as well.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  Bytes file = encode_png(rgba.data(), w, h);
  auto chunks = chunks_of(file);
  ASSERT_EQ(chunks.size(), 3u);
  Bytes raw = inflate_all(chunks[1].data, (w * 4 + 1) * h);
  ASSERT_EQ(raw.size(), (w * 4 + 1) * h);
  // undo the filters and compare the pixels
  Bytes back(rgba.size());
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t filter = raw[y * (w * 4 + 1)];
    EXPECT_EQ(filter, y == 0 ? 0 : 2);
    for (std::uint32_t i = 0; i < w * 4; ++i) {
      std::uint8_t v = raw[y * (w * 4 + 1) + 1 + i];
      // Adds the row above as already restored, so rows must be undone from top to bottom; the
      // cast wraps the sum just as the filter wrapped the difference.
      back[y * w * 4 + i] = static_cast<std::uint8_t>(y == 0 ? v : v + back[(y - 1) * w * 4 + i]);
    }
  }
  EXPECT_EQ(back, rgba);
}

}  // namespace
}  // namespace png_tests
}  // namespace kolvane
