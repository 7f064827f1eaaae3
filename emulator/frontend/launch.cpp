#include "frontend/launch.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#ifndef S3CEV40_SOURCE_DIR
#error "S3CEV40_SOURCE_DIR must name the source tree"
#endif

namespace emu::frontend {

std::string defaultAlbum() {
    const std::string album = std::string(S3CEV40_SOURCE_DIR) + "/assets/album";
    return std::filesystem::exists(album + "/album.txt") ? album : std::string();
}

void loadSoftware(board::Board& board, const std::string& image,
                  const std::optional<std::string>& album, bool noAlbum,
                  const std::vector<RawLoad>& loads) {
    board.loadElf(image);
    const std::string albumDir = noAlbum ? std::string() : album.value_or(defaultAlbum());
    if (!albumDir.empty()) {
        if (const auto warning = board.loadAlbum(albumDir))
            std::cerr << "warning: " << *warning << "\n";
    }
    for (const auto& load : loads) board.loadRaw(load.path, load.address);
}

std::vector<std::string> imageWarnings(const board::Board& board) {
    std::vector<std::string> warnings;
    const board::ElfFile* image = board.image();
    if (image != nullptr && image->entry() != board.entryAddress()) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "its entry point is 0x%08x, but the boot firmware enters images at "
                      "0x%08x (link main first, at 0x0C100000)",
                      image->entry(), board.entryAddress());
        warnings.push_back(image->path() + ": " + text);
    }
    return warnings;
}

std::string readConsoleInputFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw OptionError("--console-in " + path + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OptionError("--console-in " + path + ": cannot open the file for reading");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace emu::frontend
