/*
 * Puts software onto a board in a fixed order and supplies the small helpers around that: the
 * default album, a check of the image's entry point, a diagnostics sink and a reader for console
 * input. An empty album directory stands for no album throughout.
 */
#include "frontend/launch.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "common/hex.h"

#ifndef S3CEV40_SOURCE_DIR
#error "S3CEV40_SOURCE_DIR must name the source tree"
#endif

namespace emu::frontend {

std::string defaultAlbum() {
    const std::string album = std::string(S3CEV40_SOURCE_DIR) + "/assets/album";
    return std::filesystem::exists(album + "/album.txt") ? album : std::string();
}

// Raw files come last, after the image and the album. An album problem that loadAlbum() returns is
// only printed, and loading goes on.
void loadSoftware(board::Board& board, const std::string& image,
                  const std::optional<std::string>& album, bool noAlbum,
                  const std::vector<RawLoad>& loads) {
    board.loadElf(image);
    // `noAlbum` wins even over an explicit album.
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
    // Without a loaded image there is nothing to compare, and the list stays empty.
    if (image != nullptr && image->entry() != board.entryAddress()) {
        warnings.push_back(image->path() + ": its entry point is " + hex(image->entry()) +
                           ", but the boot firmware enters images at " + hex(board.entryAddress()) +
                           " (link main first, at 0x0C100000)");
    }
    return warnings;
}

board::DiagnosticSink diagnosticsTo(std::FILE* stream, std::string program) {
    // The sink owns its copy of the program name but only borrows `stream`, which must stay open
    // as long as the sink is used. The explicit length is needed because a string_view need not
    // end in a null character.
    return [stream, program = std::move(program)](std::string_view line) {
        std::fprintf(stream, "%s: %.*s\n", program.c_str(), static_cast<int>(line.size()),
                     line.data());
    };
}

std::string readConsoleInputFile(const std::string& path) {
    std::error_code error;
    // With an error code passed in, a failed lookup counts as false instead of throwing a
    // filesystem exception.
    if (!std::filesystem::is_regular_file(path, error))
        throw OptionError("--console-in " + path + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OptionError("--console-in " + path + ": cannot open the file for reading");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace emu::frontend
