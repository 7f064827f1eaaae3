// Addresses of a firmware image turned into what a person debugging it reads: the function
// (from the ELF's symbols) and the source file and line (from the DWARF line table, read
// with libdw when the image is opened and kept as a sorted table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu::board {
class ElfFile;
}

namespace emu::gdb {

struct SourceLocation {
    std::string file;
    int line = 0;
};

class SourceLines {
public:
    // Reads the line table of the image at `path`; `symbols` (may be null) names functions.
    // An image without debug information, or one libdw cannot read, gives no lines.
    SourceLines(const std::string& path, const board::ElfFile* symbols);

    std::optional<SourceLocation> lineFor(std::uint32_t address) const;
    // The function containing `address`, demangled ("lcd_putpixel(int, int, unsigned char)").
    std::optional<std::string> functionFor(std::uint32_t address) const;
    // "0x0c100234 in fault_here() at /path/main.cpp:42", leaving out what is unknown.
    std::string describe(std::uint32_t address) const;
    bool hasLines() const { return !rows_.empty(); }

private:
    struct Row {
        std::uint32_t address;
        bool endOfSequence;
        int line;
        std::uint32_t file;  // index into files_
    };
    std::vector<Row> rows_;  // by address; at equal addresses, ends of sequence first
    std::vector<std::string> files_;
    const board::ElfFile* symbols_;
};

}  // namespace emu::gdb
