/*
 * Turns a 32-bit little-endian ARM executable into memory segments and a symbol list, then answers
 * symbol lookups by name and by address. load() reads the whole file and hands it to parse(),
 * which checks the header, copies the loadable segments, collects the symbols and finally calls
 * index(). The name index refers to positions in symbols_, so it has to be rebuilt whenever that
 * list changes. Files that cannot be used are refused with an ElfError carrying the file's name.
 */
#include "board/elf_file.h"

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "board/read_whole_file.h"

namespace emu::board {

namespace {

constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint16_t kTypeExecutable = 2;
constexpr std::uint16_t kMachineArm = 40;
constexpr std::uint32_t kSegmentLoad = 1;
constexpr std::uint32_t kSectionSymbolTable = 2;
// Section index of a symbol that is referenced in the file but defined elsewhere.
constexpr std::uint16_t kSectionUndefined = 0;

// Borrows the bytes and the name, so it must not outlive either. The read functions check nothing
// themselves: a range has to pass need(), or the header size check in parse(), before it is read.
struct Reader {
    std::span<const std::uint8_t> bytes;
    const std::string& name;

    // The sum is taken in 64 bits because two 32-bit fields can add up to 0x1FFFFFFFE, which would
    // wrap in 32 and pass the test. A range ending exactly at the file's end is accepted.
    void need(std::uint64_t offset, std::uint64_t length, const char* what) const {
        if (offset + length > bytes.size()) {
            throw ElfError(name,
                           std::string("truncated file: the ") + what + " lies beyond its end");
        }
    }
    // Offsets are 64-bit as ELF64 fields are; need() has checked them against the file's
    // size, so they fit the host's size_t even where that is 32 bits (WebAssembly).
    std::uint32_t at(std::uint64_t offset) const { return bytes[static_cast<std::size_t>(offset)]; }
    std::uint8_t u8(std::uint64_t offset) const { return static_cast<std::uint8_t>(at(offset)); }
    std::uint16_t u16(std::uint64_t offset) const {
        return static_cast<std::uint16_t>(at(offset) | (at(offset + 1) << 8));
    }
    // at() returns an unsigned 32-bit value, so shifting the top byte by 24 cannot run into a sign
    // bit. Bytes 34 12 00 0C read as 0x0C001234.
    std::uint32_t u32(std::uint64_t offset) const {
        return at(offset) | (at(offset + 1) << 8) | (at(offset + 2) << 16) | (at(offset + 3) << 24);
    }
};

// The machines an ELF file is most likely to be built for by mistake.
std::string machineName(std::uint16_t machine) {
    switch (machine) {
        case 3:
            return "x86 (i386)";
        case 8:
            return "MIPS";
        case 20:
            return "PowerPC";
        case 62:
            return "x86-64";
        case 94:
            return "Xtensa";
        case 183:
            return "64-bit ARM (AArch64)";
        case 243:
            return "RISC-V";
        default:
            return "another machine";
    }
}

bool isMappingSymbol(const std::string& name) {
    return name.size() >= 2 && name[0] == '$' &&
           (name[1] == 'a' || name[1] == 'd' || name[1] == 't');
}

// Lower ranks win in find() when several symbols share a name.
int kindRank(ElfSymbol::Type type) {
    switch (type) {
        case ElfSymbol::Type::Function:
            return 0;
        case ElfSymbol::Type::Object:
            return 1;
        default:
            return 2;
    }
}

}  // namespace

std::string demangle(const std::string& name) {
    // Without this test the demangler would also decode plain names that happen to be type codes,
    // turning a C symbol called "i" into "int".
    if (name.rfind("_Z", 0) != 0) return name;
    int status = 0;
    // The demangler allocates its result with malloc, so it must be released with free and not
    // delete.
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

std::string withoutParameters(std::string_view demangled) {
    // The parameter list is the last parenthesised group, possibly followed by qualifiers
    // (" const", " &"); found by matching the parentheses backwards.
    const std::size_t close = demangled.rfind(')');
    if (close == std::string_view::npos) return std::string(demangled);
    const std::string_view tail = demangled.substr(close + 1);
    // Any other character after the last parenthesis means it does not close a parameter list:
    // "(anonymous namespace)::counter" is returned whole, while "Foo::bar(int) const" goes on to
    // become "Foo::bar".
    if (tail.find_first_not_of(" constvlatie&") != std::string_view::npos)
        return std::string(demangled);
    int depth = 0;
    // Counting depth skips nested groups: in "call(void (*)(int))" it reaches zero only at the
    // parenthesis after "call".
    for (std::size_t i = close + 1; i-- > 0;) {
        if (demangled[i] == ')') ++depth;
        if (demangled[i] == '(' && --depth == 0) {
            // A group that opens the text would leave an empty name, so the text is kept as it is.
            return i == 0 ? std::string(demangled) : std::string(demangled.substr(0, i));
        }
    }
    return std::string(demangled);
}

ElfFile ElfFile::load(const std::string& path) {
    std::error_code error;
    // The error_code overload does not throw; a missing path counts as no directory and is left to
    // readWholeFile() to report.
    if (std::filesystem::is_directory(path, error))
        throw ElfError(path, "is a directory, not an ELF file");
    // Far more than the board's memories together (8 MB SDRAM, 2 MB flash) with symbols and
    // debugging information.
    constexpr std::size_t kMaxElfFile = std::size_t{256} << 20;
    // The file's bytes are a temporary that is gone after this statement, so parse() has to copy
    // whatever the ElfFile keeps.
    return parse(readWholeFile<ElfError>(path, kMaxElfFile, "256 MB", "cannot open the file"),
                 path);
}

ElfFile ElfFile::parse(std::span<const std::uint8_t> bytes, const std::string& name) {
    Reader r{bytes, name};
    // 52 bytes is the size of the 32-bit ELF header, so the fixed offsets read below all lie
    // inside the file.
    if (bytes.size() < 52 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' ||
        bytes[3] != 'F') {
        throw ElfError(name, "not an ELF file");
    }
    // Checked before any wider field is read, because Reader assembles values in little-endian
    // order only.
    if (r.u8(5) != kLittleEndian) throw ElfError(name, "not a little-endian ELF file");
    // e_machine lies at the same place in both classes: a 64-bit file is named by machine.
    const std::uint16_t machine = r.u16(18);
    if (machine != kMachineArm) {
        throw ElfError(name, "an ELF file for " + machineName(machine) + " (e_machine " +
                                 std::to_string(machine) + "), not for 32-bit ARM (40)");
    }
    if (r.u8(4) != kClass32)
        throw ElfError(name, "not a 32-bit ELF file (ELF class " + std::to_string(r.u8(4)) + ")");
    if (r.u16(16) != kTypeExecutable) {
        throw ElfError(name, "not an executable (e_type " + std::to_string(r.u16(16)) + ")");
    }

    ElfFile file;
    file.path_ = name;
    file.entry_ = r.u32(24);
    const std::uint32_t phoff = r.u32(28);
    const std::uint32_t shoff = r.u32(32);
    const std::uint16_t phentsize = r.u16(42);
    const std::uint16_t phnum = r.u16(44);
    const std::uint16_t shentsize = r.u16(46);
    const std::uint16_t shnum = r.u16(48);

    // The fields read below take 32 bytes. Larger entries are fine, since the walk steps by
    // phentsize.
    if (phnum > 0 && phentsize < 32) throw ElfError(name, "bad program header size");
    r.need(phoff, std::uint64_t{phnum} * phentsize, "program header table");
    for (unsigned i = 0; i < phnum; ++i) {
        const std::uint64_t h = phoff + std::uint64_t{i} * phentsize;
        if (r.u32(h) != kSegmentLoad) continue;
        ElfSegment segment;
        const std::uint32_t offset = r.u32(h + 4);
        segment.virtualAddress = r.u32(h + 8);
        segment.physicalAddress = r.u32(h + 12);
        const std::uint32_t fileSize = r.u32(h + 16);
        segment.memorySize = r.u32(h + 20);
        segment.flags = r.u32(h + 24);
        // The opposite case is normal: the data is then shorter than memorySize, the remainder
        // being memory without file contents, such as .bss.
        if (fileSize > segment.memorySize) {
            throw ElfError(name, "segment " + std::to_string(i) +
                                     " holds more bytes in the file than in memory");
        }
        r.need(offset, fileSize, "data of a loadable segment");
        segment.data.assign(bytes.begin() + offset, bytes.begin() + offset + fileSize);
        // An empty segment is dropped; the check above has already ensured that it has no file
        // data either.
        if (segment.memorySize > 0) file.segments_.push_back(std::move(segment));
    }

    // Sections only supply symbols, so a stripped file still loads, with an empty symbol list. 40
    // bytes cover the section fields read below.
    if (shnum > 0 && shentsize >= 40) {
        r.need(shoff, std::uint64_t{shnum} * shentsize, "section header table");
        for (unsigned i = 0; i < shnum; ++i) {
            const std::uint64_t h = shoff + std::uint64_t{i} * shentsize;
            if (r.u32(h + 4) != kSectionSymbolTable) continue;
            const std::uint32_t offset = r.u32(h + 16);
            const std::uint32_t size = r.u32(h + 20);
            const std::uint32_t link = r.u32(h + 24);
            // At least one full 16-byte symbol per step; an entry size of zero would keep the loop
            // below from advancing.
            const std::uint32_t entsize = std::max<std::uint32_t>(r.u32(h + 36), 16);
            // With the link in range, the string table's header lies inside the section table
            // already checked.
            if (link >= shnum) throw ElfError(name, "symbol table without a string table");
            const std::uint64_t strHeader = shoff + std::uint64_t{link} * shentsize;
            const std::uint32_t strOffset = r.u32(strHeader + 16);
            const std::uint32_t strSize = r.u32(strHeader + 20);
            r.need(offset, size, "symbol table");
            r.need(strOffset, strSize, "string table");
            // Entry 0 is the reserved null symbol and is skipped. With 48 bytes of 16-byte
            // entries, those at offset + 16 and offset + 32 are read.
            for (std::uint64_t s = offset + entsize; s + 16 <= std::uint64_t{offset} + size;
                 s += entsize) {
                const std::uint32_t nameIndex = r.u32(s);
                if (nameIndex >= strSize) continue;
                const char* begin =
                    reinterpret_cast<const char*>(bytes.data() + strOffset + nameIndex);
                // Bounded by the table's end, so a name without its terminating zero stops there.
                const std::size_t length = strnlen(begin, strSize - nameIndex);
                ElfSymbol symbol;
                symbol.name.assign(begin, length);
                if (symbol.name.empty() || isMappingSymbol(symbol.name)) continue;
                symbol.value = r.u32(s + 4);
                symbol.size = r.u32(s + 8);
                // The low four bits hold the type and the high four the binding: 0x12 is a global
                // function. Binding 0 is local, so weak symbols count as global here.
                const std::uint8_t info = r.u8(s + 12);
                switch (info & 0xF) {
                    case 1:
                        symbol.type = ElfSymbol::Type::Object;
                        break;
                    case 2:
                        symbol.type = ElfSymbol::Type::Function;
                        break;
                    case 3:
                        symbol.type = ElfSymbol::Type::Section;
                        break;
                    case 4:
                        symbol.type = ElfSymbol::Type::File;
                        break;
                    default:
                        symbol.type = ElfSymbol::Type::Other;
                        break;
                }
                symbol.global = (info >> 4) != 0;
                symbol.defined = r.u16(s + 14) != kSectionUndefined;
                symbol.demangled = demangle(symbol.name);
                file.symbols_.push_back(std::move(symbol));
            }
        }
    }
    file.index();
    return file;
}

void ElfFile::index() {
    byName_.clear();
    for (std::size_t i = 0; i < symbols_.size(); ++i) {
        const ElfSymbol& symbol = symbols_[i];
        if (!symbol.defined || symbol.type == ElfSymbol::Type::File ||
            symbol.type == ElfSymbol::Type::Section) {
            continue;
        }
        // Stores positions, not pointers, so the index stays right when the ElfFile is copied or
        // moved.
        byName_.emplace(symbol.name, i);
        if (symbol.demangled != symbol.name) {
            byName_.emplace(symbol.demangled, i);
            // One symbol can thus be found in three ways: _ZN3Foo3barEi, "Foo::bar(int)" and
            // "Foo::bar". Overloads share the short form, and find() picks among them.
            const std::string shortName = withoutParameters(symbol.demangled);
            if (shortName != symbol.demangled) byName_.emplace(shortName, i);
        }
    }
}

// Functions come before objects and objects before the rest; within a rank a global symbol beats a
// local one, and remaining ties keep the first met. Returns null for an unknown name; otherwise
// the pointer refers into symbols_.
const ElfSymbol* ElfFile::find(std::string_view name) const {
    auto [begin, end] = byName_.equal_range(std::string(name));
    const ElfSymbol* best = nullptr;
    for (auto it = begin; it != end; ++it) {
        const ElfSymbol& candidate = symbols_[it->second];
        if (best == nullptr || kindRank(candidate.type) < kindRank(best->type) ||
            (kindRank(candidate.type) == kindRank(best->type) && candidate.global &&
             !best->global)) {
            best = &candidate;
        }
    }
    return best;
}

const ElfSymbol* ElfFile::containing(std::uint32_t address) const {
    const ElfSymbol* best = nullptr;
    for (const ElfSymbol& symbol : symbols_) {
        if (!symbol.defined) continue;
        if (symbol.type != ElfSymbol::Type::Function && symbol.type != ElfSymbol::Type::Object)
            continue;
        // Bit 0 of a function's value marks Thumb code and is not part of its address: 0x0C000101
        // starts at 0x0C000100.
        const std::uint32_t start = symbol.value & ~1u;
        // A symbol of size zero, as hand-written assembly often has, matches only its exact start.
        // Subtracting avoids the wrap that start + size could have.
        const bool inside = address == start || (address > start && address - start < symbol.size);
        // Where symbols overlap, the one starting nearest below the address wins.
        if (inside && (best == nullptr || start > (best->value & ~1u))) best = &symbol;
    }
    return best;
}

}  // namespace emu::board
