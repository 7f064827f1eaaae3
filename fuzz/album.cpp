// Fuzz target: the album manifest and the files it places. The input is the manifest, then
// after each NUL byte the contents of one more file (p0.bmp, p1.bmp, ...) in the album folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/loader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchDirectory album("album");
    static std::vector<std::uint8_t> sdram(8u << 20);
    const std::vector<std::string> parts = fuzz::split(data, size, '\0');
    album.write("album.txt", parts[0]);
    for (std::size_t i = 1; i < parts.size() && i <= 8; ++i)
        album.write("p" + std::to_string(i - 1) + ".bmp", parts[i]);
    try {
        emu::board::Loader loader(0x0C000000, sdram);
        loader.loadAlbum(album.path().string());
    } catch (const emu::board::FileError&) {
    }
    for (std::size_t i = 1; i < parts.size() && i <= 8; ++i)
        std::filesystem::remove(album.path() / ("p" + std::to_string(i - 1) + ".bmp"));
    return 0;
}
