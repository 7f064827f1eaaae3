/*
 * Converts a panel frame to 8-bit grey and writes it as a PNG, and reads a PNG back as one byte
 * per pixel. The image writer's functions are compiled here with external linkage, so its
 * implementation macro must not be defined in another source of the program.
 */
#include "board/panel_image.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_UNUSED
#include <stb/stb_image_write.h>
// Reading PNGs only, with the decoder private to this file.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <filesystem>
#include <memory>

namespace emu::board {

std::vector<std::uint8_t> panelLuminance(const PanelFrame& frame) {
    std::vector<std::uint8_t> pixels(frame.grey.size());
    // Level 0 gives 255, 8 gives 119 and 15 gives 0.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = greyToLuminance(frame.grey[i]);
    return pixels;
}

void writePanelPng(const std::string& path, const PanelFrame& frame) {
    const std::vector<std::uint8_t> pixels = panelLuminance(frame);
    const int width = static_cast<int>(frame.width);
    const int height = static_cast<int>(frame.height);
    // One channel, so a row is width bytes long. The frame must hold width times height pixels, as
    // the library does not check.
    if (stbi_write_png(path.c_str(), width, height, 1, pixels.data(), width) == 0) {
        throw ImageError(path + ": cannot write the PNG file");
    }
}

LuminanceImage readLuminancePng(const std::string& path) {
    std::error_code error;
    // With an error code these queries return false on failure instead of throwing a filesystem
    // exception.
    if (std::filesystem::is_directory(path, error))
        throw ImageError(path + ": is a directory, not a PNG file");
    if (!std::filesystem::exists(path, error)) throw ImageError(path + ": no such file");
    int width = 0, height = 0, channels = 0;
    // The owner frees the decoded pixels even if the copy below throws. The final 1 asks for a
    // single grey channel.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load(path.c_str(), &width, &height, &channels, 1), stbi_image_free);
    if (!pixels)
        throw ImageError(path + ": cannot read it as a PNG file (" + stbi_failure_reason() + ")");
    LuminanceImage image;
    image.width = static_cast<unsigned>(width);
    image.height = static_cast<unsigned>(height);
    image.pixels.assign(pixels.get(), pixels.get() + std::size_t{image.width} * image.height);
    return image;
}

}  // namespace emu::board
