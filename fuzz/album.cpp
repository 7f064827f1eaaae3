// Fuzz target: the album manifest and the files it places. The input is the manifest up to
// the first NUL byte, then the album folder's files p0.bmp, p1.bmp, ... (at most 8), each as
// a 4-byte little-endian length and that many bytes (fewer where the input ends first).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/loader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchDirectory album("album");
    static std::vector<std::uint8_t> sdram(8u << 20);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = std::min(input.find('\0'), input.size());
    album.write("album.txt", input.substr(0, end));
    std::vector<std::string> files;
    for (std::size_t at = end + 1; at + 4 <= input.size() && files.size() < 8;) {
        const std::size_t length = std::min<std::size_t>(
            data[at] | data[at + 1] << 8 | data[at + 2] << 16 | std::size_t{data[at + 3]} << 24,
            input.size() - at - 4);
        files.push_back("p" + std::to_string(files.size()) + ".bmp");
        album.write(files.back(), input.substr(at + 4, length));
        at += 4 + length;
    }
    try {
        emu::board::Loader loader(0x0C000000, sdram);
        loader.loadAlbum(album.path().string());
    } catch (const emu::board::FileError&) {
    }
    for (const std::string& file : files) std::filesystem::remove(album.path() / file);
    return 0;
}
