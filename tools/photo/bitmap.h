// The 4-bit grey Windows bitmap that the slideshow's bitmap import reads: a 14-byte file
// header, a 40-byte information header, a 16-entry palette (pixel data at byte 118), then
// the rows bottom-up, each width/2 bytes (padded to a multiple of 4 bytes, which the
// board's 320- and 128-pixel widths never need), the left pixel of each pair in the high
// nibble.
//
// The firmware ignores the palette and complements every pixel byte, so palette index i
// shows as panel grey level 15 - i, and the panel's level 0 is white and 15 black: index
// i shows as the grey of luminance i/15. The palette says exactly that (entry i is the
// grey 17·i), so any other viewer shows the file as the board does.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "board/album_layout.h"

namespace tools::photo {

constexpr std::uint32_t kBitmapPixelDataOffset = emu::album::kPixelDataOffset;  // 118

// indices: width x height palette indices 0 (black) .. 15 (white), row-major, top row
// first. Returns the bytes of the bitmap file.
std::vector<std::uint8_t> encodeBitmap(std::span<const std::uint8_t> indices, int width,
                                       int height);

}  // namespace tools::photo
