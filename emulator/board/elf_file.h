// A reader of 32-bit little-endian ARM executables (ELF): the loadable segments and the
// symbol table, with C++ names demangled. Reused by everything that needs an image's
// layout or symbols (the loader, the test harness, fault reports, a debugger front end).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "board/file_error.h"

namespace emu::board {

// The file is missing, unreadable or not an ARM executable of the expected kind. The
// message names the file and the problem.
class ElfError : public FileError {
public:
    using FileError::FileError;
};

struct ElfSegment {
    std::uint32_t virtualAddress = 0;
    std::uint32_t physicalAddress = 0;  // where the loader places it
    std::uint32_t memorySize = 0;       // bytes in memory; beyond data.size() they are zero
    std::uint32_t flags = 0;            // PF_R / PF_W / PF_X
    std::vector<std::uint8_t> data;     // the bytes the file holds
};

struct ElfSymbol {
    enum class Type { Other, Object, Function, Section, File };
    std::string name;       // as in the file (mangled for C++)
    std::string demangled;  // demangled, or equal to name
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    Type type = Type::Other;
    bool global = false;
    bool defined = true;
};

class ElfFile {
public:
    // Throws ElfError.
    static ElfFile load(const std::string& path);
    static ElfFile parse(std::span<const std::uint8_t> bytes, const std::string& name);

    const std::string& path() const { return path_; }
    std::uint32_t entry() const { return entry_; }
    const std::vector<ElfSegment>& segments() const { return segments_; }
    const std::vector<ElfSymbol>& symbols() const { return symbols_; }

    // A symbol by its plain name ("main", "lcd_buffer"), its mangled name, its full demangled
    // name, or a demangled function name without the parameter list ("lcd_putpixel",
    // "ns::function"). Defined symbols only; functions and objects before other kinds; ARM
    // mapping symbols ($a, $d, $t) are never returned.
    const ElfSymbol* find(std::string_view name) const;
    // The function or object whose extent contains `address` (or that starts there).
    const ElfSymbol* containing(std::uint32_t address) const;

private:
    void index();

    std::string path_;
    std::uint32_t entry_ = 0;
    std::vector<ElfSegment> segments_;
    std::vector<ElfSymbol> symbols_;
    std::unordered_multimap<std::string, std::size_t> byName_;
};

// "name(int, char*)" -> "name"; "ns::Class::method() const" -> "ns::Class::method". Leaves
// a name without a parameter list unchanged.
std::string withoutParameters(std::string_view demangled);
std::string demangle(const std::string& name);

}  // namespace emu::board
