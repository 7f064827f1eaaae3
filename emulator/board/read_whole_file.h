// Reading an input file whole, with a bound: a path naming a device or pipe that never ends
// (/dev/zero), or a file far larger than anything the board could hold, is refused once
// `limit` bytes have been read instead of filling the host's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace emu::board {

// Error is a FileError: Error(path, problem). `limitText` names the limit in messages.
template <typename Error>
std::vector<std::uint8_t> readWholeFile(const std::string& path, std::size_t limit,
                                        const std::string& limitText,
                                        const std::string& cannotOpen) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path, cannotOpen);
    std::vector<std::uint8_t> bytes;
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > limit) throw Error(path, "is larger than " + limitText);
    }
    if (in.bad()) throw Error(path, "cannot read the file");
    return bytes;
}

}  // namespace emu::board
