/*
 * Builds a complete 4-bit bitmap file in memory, appending headers, palette and rows in file
 * order, so the order of the calls is the file layout. Numbers are written byte by byte, low byte
 * first, whatever the host's byte order. Unusable input throws std::invalid_argument.
 */
#include "photo/bitmap.h"

#include <stdexcept>

namespace tools::photo {
namespace {

// Bits above the low 16 are dropped: 2835 (0x0B13) is stored as 13 0B.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFFu);
    put16(out, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> encodeBitmap(std::span<const std::uint8_t> indices, int width,
                                       int height) {
    // Two pixels share a byte, so an odd width would make the packing loop read past the end of a
    // row.
    if (width <= 0 || height <= 0 || width % 2 != 0 ||
        indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("encodeBitmap: " + std::to_string(width) + "x" +
                                    std::to_string(height) + " needs an even width and " +
                                    "one index per pixel");
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    // Includes the padding: 320 pixels take 160 bytes, and 6 pixels take 3 bytes padded to 4.
    const std::uint32_t stride = emu::album::rowBytes(width);
    const std::uint32_t imageSize = stride * h;

    std::vector<std::uint8_t> out;
    out.reserve(kBitmapPixelDataOffset + imageSize);
    // File header.
    out.push_back('B');
    out.push_back('M');
    put32(out, kBitmapPixelDataOffset + imageSize);  // file size
    put32(out, 0);                                   // reserved
    put32(out, kBitmapPixelDataOffset);              // pixel data offset
    // Information header: positive height = rows stored bottom-up.
    put32(out, 40);
    put32(out, w);
    put32(out, h);
    put16(out, 1);  // planes
    put16(out, 4);  // bits per pixel
    put32(out, 0);  // no compression
    put32(out, imageSize);
    put32(out, 2835);  // 72 dpi, both ways
    put32(out, 2835);
    put32(out, 16);  // palette entries used
    put32(out, 16);  // all of them important
    // Palette: blue, green, red, reserved.
    for (std::uint32_t i = 0; i < 16; ++i) {
        const auto grey = static_cast<std::uint8_t>(i * 17);
        out.insert(out.end(), {grey, grey, grey, 0});
    }
    // Rows, bottom row first.
    for (std::uint32_t row = h; row-- > 0;) {
        const std::uint8_t* pixel = indices.data() + static_cast<std::size_t>(row) * w;
        for (std::uint32_t x = 0; x < w; x += 2) {
            // A larger index would spill into its neighbour's nibble.
            if (pixel[x] > 15 || pixel[x + 1] > 15) {
                throw std::invalid_argument("encodeBitmap: palette index above 15");
            }
            // Indices 10 and 3 become 0xA3.
            out.push_back(static_cast<std::uint8_t>((pixel[x] << 4) | pixel[x + 1]));
        }
        out.insert(out.end(), stride - w / 2, 0);
    }
    return out;
}

}  // namespace tools::photo
