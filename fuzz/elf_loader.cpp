// Fuzz target: the ELF reader and the loader. Any bytes are either an image placed in SDRAM
// or a FileError naming the problem; the symbol look-ups work on whatever was read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "board/elf_file.h"
#include "board/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace emu::board;
    // SDRAM's size; reused across inputs (the loader only writes it).
    static std::vector<std::uint8_t> sdram(8u << 20);
    try {
        const ElfFile elf = ElfFile::parse(std::span(data, size), "fuzz.elf");
        for (const ElfSymbol& symbol : elf.symbols()) {
            elf.find(symbol.name);
            elf.find(withoutParameters(symbol.demangled));
            elf.containing(symbol.value);
        }
        elf.find("main");
        elf.containing(elf.entry());
        Loader loader(0x0C000000, sdram);
        loader.loadElf(elf);
    } catch (const FileError&) {
    }
    return 0;
}
