// The PNG files of screenshots: 8-bit RGBA, one IDAT chunk, rows filtered
// "none" for the first and "up" for the rest, deflated by zlib at level 6.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>


namespace kolvane {

using Bytes = std::vector<std::uint8_t>;

// The PNG standard's CRC-32 (reflected 0xEDB88320, ones in, complemented).
std::uint32_t png_crc32(const std::uint8_t* data, std::size_t size);

// Appends length, type, data and the CRC over type and data.
void write_png_chunk(Bytes& out, std::string_view type, const Bytes& data);

// The filtered image data before compression: per row a filter byte and the
// row's bytes; 0 (none) for the first row, 2 (up) for every later one.
Bytes png_filter_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

// Blue, green, red, x as the screen gives them become red, green, blue, 255.
void bgrx_to_rgba(std::uint8_t* pixels, std::size_t count);

// The whole file for width × height RGBA pixels (rows top to bottom).
Bytes encode_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

}  // namespace kolvane
