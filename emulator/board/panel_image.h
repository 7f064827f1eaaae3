// The panel as an image file: 8-bit greyscale, grey level g (0 white .. 15 black) stored as
// 255 - 17 g, so 0 is white and 15 black.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/board.h"

namespace emu::board {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline std::uint8_t greyToLuminance(std::uint8_t level) {
    return static_cast<std::uint8_t>(255 - 17 * (level & 0xF));
}

std::vector<std::uint8_t> panelLuminance(const PanelFrame& frame);
// Throws ImageError naming the file when it cannot be written.
void writePanelPng(const std::string& path, const PanelFrame& frame);

struct LuminanceImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> pixels;  // row-major, 0 black .. 255 white
};
// A PNG file as 8-bit luminance (colour converted). Throws ImageError naming the file.
LuminanceImage readLuminancePng(const std::string& path);

}  // namespace emu::board
