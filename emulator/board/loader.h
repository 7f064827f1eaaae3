// The external loader: places an image's loadable segments, raw files and an album of
// bitmaps into SDRAM before the board starts.
//
// An album is a directory with a manifest `album.txt`; each line maps an SDRAM address to a
// bitmap file of the directory (the format and the slideshow's slots: board/album_layout.h):
//
//     # comment
//     0x0C210000 slide-00.bmp
//
// Everything placed must lie inside SDRAM and must not overlap anything placed before. An
// album's bitmaps must moreover be bitmaps the firmware can show (of its slot's size when
// they sit at a slot's address) and keep clear of the stacks and the handler-address table.
// Bad input stops loading with a LoadError naming the file, the slot and the problem.
#pragma once

#include <cstdint>
#include <optional>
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
    // Checks the whole album before writing any of it. Returns a warning naming the slots
    // that the manifest leaves empty, if any.
    std::optional<std::string> loadAlbum(const std::string& directory);

    const std::vector<Placed>& placed() const { return placed_; }

private:
    // Checks that the range lies in memory, clear of everything placed and of `others`;
    // throws LoadError for `file`.
    Placed check(std::uint32_t address, std::uint64_t length, const std::string& file,
                 const std::string& what, std::span<const Placed> others) const;
    // Checks the range and reserves it.
    void reserve(std::uint32_t address, std::uint64_t length, const std::string& file,
                 const std::string& what);

    std::uint32_t base_;
    std::span<std::uint8_t> memory_;
    std::vector<Placed> placed_;
};

// C-style decimal, 0x hexadecimal or 0 octal; throws std::invalid_argument.
using album::parseAddress;

}  // namespace emu::board
