#include "board/panel_image.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_UNUSED
#include <stb/stb_image_write.h>

namespace emu::board {

std::vector<std::uint8_t> panelLuminance(const PanelFrame& frame) {
    std::vector<std::uint8_t> pixels(frame.grey.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = greyToLuminance(frame.grey[i]);
    return pixels;
}

void writePanelPng(const std::string& path, const PanelFrame& frame) {
    const std::vector<std::uint8_t> pixels = panelLuminance(frame);
    const int width = static_cast<int>(frame.width);
    const int height = static_cast<int>(frame.height);
    if (stbi_write_png(path.c_str(), width, height, 1, pixels.data(), width) == 0) {
        throw ImageError(path + ": cannot write the PNG file");
    }
}

}  // namespace emu::board
