// The external loader: places an image's loadable segments, raw files and an album of
// bitmaps into SDRAM before the board starts.
//
// An album is a directory with a manifest `album.txt`; each line maps an SDRAM address to a
// file of the directory:
//
//     # comment
//     0x0C210000 photo01.bmp
//
// Everything placed must lie inside SDRAM and must not overlap anything placed before.
// Bad input stops loading with a LoadError naming the file and the problem.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/album_layout.h"
#include "board/elf_file.h"

namespace emu::board {

class LoadError : public FileError {
public:
    using FileError::FileError;
};

class Loader {
public:
    struct Placed {
        std::uint32_t begin;
        std::uint64_t end;  // one past the last byte
        std::string what;   // file (and segment)
    };

    // `memory` is the host storage of the memory that starts at guest address `base`.
    Loader(std::uint32_t base, std::span<std::uint8_t> memory) : base_(base), memory_(memory) {}

    // Places every loadable segment at its physical address; the bytes of a segment that the
    // file does not hold are zeroed. Returns the parsed file (symbols included).
    ElfFile loadElf(const std::string& path);
    void loadElf(const ElfFile& elf);
    void loadRaw(const std::string& path, std::uint32_t address);
    void loadAlbum(const std::string& directory);

    const std::vector<Placed>& placed() const { return placed_; }

private:
    // Checks the range and reserves it; throws LoadError for `file`.
    void reserve(std::uint32_t address, std::uint64_t length, const std::string& file,
                 const std::string& what);

    std::uint32_t base_;
    std::span<std::uint8_t> memory_;
    std::vector<Placed> placed_;
};

// C-style decimal, 0x hexadecimal or 0 octal; throws std::invalid_argument.
using album::parseAddress;

}  // namespace emu::board
