/*
 * Turns 32-bit program addresses into source lines and function names for messages. The
 * constructor reads the DWARF line tables once into rows_, sorted by address, with file names
 * shared through files_; lookups then need only a binary search. Function names come separately
 * from the symbol table passed in, which is not owned and must outlive the object. Without a
 * readable file or debug information rows_ stays empty, and describe() still gives the address and
 * any function name.
 */
#include "gdb/source_lines.h"

#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "board/elf_file.h"
#include "common/hex.h"

namespace emu::gdb {

namespace {

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

struct DwarfCloser {
    void operator()(Dwarf* dwarf) const { dwarf_end(dwarf); }
};

}  // namespace

SourceLines::SourceLines(const std::string& path, const board::ElfFile* symbols)
    : symbols_(symbols) {
    // Declared before `dwarf` so that it is destroyed after it: dwarf_end() runs while the
    // descriptor is still open.
    const FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return;
    std::unique_ptr<Dwarf, DwarfCloser> dwarf(dwarf_begin(file.fd, DWARF_C_READ));
    if (!dwarf) return;  // no debug information

    std::map<std::string, std::uint32_t> fileIndex;
    Dwarf_Off offset = 0;
    Dwarf_Off next = 0;
    std::size_t headerSize = 0;
    // Ends on the last unit and on a read error alike; rows gathered so far are kept.
    while (dwarf_nextcu(dwarf.get(), offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die unit;
        Dwarf_Lines* lines = nullptr;
        std::size_t count = 0;
        if (dwarf_offdie(dwarf.get(), offset + headerSize, &unit) != nullptr &&
            dwarf_getsrclines(&unit, &lines, &count) == 0) {
            for (std::size_t i = 0; i < count; ++i) {
                Dwarf_Line* line = dwarf_onesrcline(lines, i);
                Dwarf_Addr address = 0;
                int number = 0;
                bool end = false;
                if (line == nullptr || dwarf_lineaddr(line, &address) != 0 ||
                    dwarf_lineno(line, &number) != 0 || dwarf_lineendsequence(line, &end) != 0 ||
                    address > 0xFFFFFFFFu) {
                    continue;
                }
                const char* name = dwarf_linesrc(line, nullptr, nullptr);
                const std::string source = name != nullptr ? name : "?";
                // The index is the size before the push, so a new name gets the slot it is about
                // to fill, and a known name keeps its old one.
                auto [it, inserted] =
                    fileIndex.try_emplace(source, static_cast<std::uint32_t>(files_.size()));
                if (inserted) files_.push_back(source);
                rows_.push_back({static_cast<std::uint32_t>(address), end, number, it->second});
            }
        }
        offset = next;
    }
    // Where one sequence ends at 0x200 and another starts there, the end row sorts first, so
    // lineFor(0x200) steps back onto the starting row and finds a line.
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
        if (a.address != b.address) return a.address < b.address;
        return a.endOfSequence && !b.endOfSequence;
    });
}

std::optional<SourceLocation> SourceLines::lineFor(std::uint32_t address) const {
    // The last row at or before the address describes it, unless that row ends a sequence.
    auto it =
        std::upper_bound(rows_.begin(), rows_.end(), address,
                         [](std::uint32_t value, const Row& row) { return value < row.address; });
    if (it == rows_.begin()) return std::nullopt;
    --it;
    if (it->endOfSequence) return std::nullopt;
    return SourceLocation{files_[it->file], it->line};
}

std::optional<std::string> SourceLines::functionFor(std::uint32_t address) const {
    if (symbols_ == nullptr) return std::nullopt;
    const board::ElfSymbol* symbol = symbols_->containing(address);
    if (symbol == nullptr || symbol->type != board::ElfSymbol::Type::Function) return std::nullopt;
    return symbol->demangled;
}

std::string SourceLines::describe(std::uint32_t address) const {
    std::string text = hex(address);
    if (auto function = functionFor(address)) {
        text += " in " + *function;
        // Demangled C++ names may already carry a parameter list; a plain `main` becomes `main()`.
        if (function->find('(') == std::string::npos) text += "()";
    }
    if (auto location = lineFor(address))
        text += " at " + location->file + ":" + std::to_string(location->line);
    return text;
}

}  // namespace emu::gdb
