// The layout of the linked slideshow image, read straight from its ELF file and its raw
// binary: what the loader and the boot firmware rely on (main first at 0x0C100000, the
// section order, the frame buffer loaded with its zeros inside one 4 MB bank), the link
// symbols the system reads, and the absence of anything that would have to run before main.
//
// S3CEV40_TEST_IMAGE in the environment checks another image instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kLinkAddress = 0x0C100000;
constexpr std::uint32_t kFrameBufferSize = 38400;          // 320 x 240 pixels, 4 bits each
constexpr std::uint32_t kBankSize = 4 * 1024 * 1024;       // the LCD controller's address window
constexpr std::uint32_t kFirstBitmapAddress = 0x0C210000;  // the loader's album starts here

// ELF32 little-endian constants.
constexpr std::uint32_t kShtProgbits = 1;
constexpr std::uint32_t kShtSymtab = 2;
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint32_t kShfWrite = 0x1;
constexpr std::uint32_t kShfAlloc = 0x2;
constexpr std::uint32_t kShfExecinstr = 0x4;
constexpr std::uint32_t kPtLoad = 1;

// The fields of a section header that the tests use. ElfImage fills them by position, so their
// order here must match the order of the values in its constructor.
struct Section {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t address = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t alignment = 0;
    // One past the last byte, so two sections that touch have a.end() == b.address.
    std::uint32_t end() const { return address + size; }
};

// A program header, also filled by position. When memorySize is larger than fileSize, the bytes
// beyond fileSize are not in the file and the loader has to supply them as zeros.
struct Segment {
    std::uint32_t type = 0;
    std::uint32_t offset = 0;
    std::uint32_t address = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t memorySize = 0;
};

struct Symbol {
    std::uint32_t value = 0;
    std::uint32_t size = 0;
};

// A minimal reader of the 32-bit little-endian ARM executables the cross build produces.
class ElfImage {
public:
    // Reads the whole file into memory, then decodes it in steps that build on each other: file
    // header, segments, sections, section names, symbols. A file that cannot be opened, has the
    // wrong format or points outside itself ends in an exception, so a constructed ElfImage is
    // completely parsed.
    explicit ElfImage(const std::string& path) : path_(path) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            throw std::runtime_error("cannot open image " + path);
        }
        bytes_.assign(std::istreambuf_iterator<char>(file), {});
        // 52 bytes is the size of the ELF32 file header. The size test comes first because the
        // others index into the data. Byte 4 equal to 1 means 32-bit, byte 5 equal to 1 means
        // little-endian. The magic is split into two literals because E is a hexadecimal digit and
        // would otherwise be read as part of the \x7f escape.
        if (bytes_.size() < 52 ||
            std::memcmp(bytes_.data(),
                        "\x7f"
                        "ELF",
                        4) != 0 ||
            bytes_[4] != 1 || bytes_[5] != 1) {
            throw std::runtime_error(path + " is not a 32-bit little-endian ELF file");
        }
        // Offsets fixed by the ELF32 file header. The processor type is stored without being
        // checked, and a test compares it later.
        machine = half(18);
        entry = word(24);
        const std::uint32_t programHeaders = word(28);
        const std::uint32_t sectionHeaders = word(32);
        const std::uint16_t programHeaderSize = half(42);
        const std::uint16_t programHeaderCount = half(44);
        const std::uint16_t sectionHeaderSize = half(46);
        const std::uint16_t sectionHeaderCount = half(48);
        const std::uint16_t namesIndex = half(50);

        for (unsigned i = 0; i < programHeaderCount; ++i) {
            // Steps by the entry size the file declares. Within an entry, offset 8 is the virtual
            // address; the physical address at offset 12 is passed over.
            const std::size_t at = programHeaders + std::size_t{i} * programHeaderSize;
            segments.push_back(
                {word(at), word(at + 4), word(at + 8), word(at + 16), word(at + 20)});
        }
        // Names take a second pass: a header holds only an offset into the name table, and that
        // table is itself a section whose place is known once the headers have been read.
        std::vector<std::uint32_t> nameOffsets;
        for (unsigned i = 0; i < sectionHeaderCount; ++i) {
            const std::size_t at = sectionHeaders + std::size_t{i} * sectionHeaderSize;
            nameOffsets.push_back(word(at));
            sections.push_back({"", word(at + 4), word(at + 8), word(at + 12), word(at + 16),
                                word(at + 20), word(at + 32)});
        }
        // at() throws if the file names a section index that does not exist.
        const std::uint32_t names = sections.at(namesIndex).offset;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            sections[i].name = string(names + nameOffsets[i]);
        }
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (sections[i].type != kShtSymtab) {
                continue;
            }
            // A symbol table's link field gives the index of the string table that holds its
            // names, which is a different table from the one with the section names.
            const std::uint32_t strings = sections.at(linkOf(i)).offset;
            // Each ELF32 symbol entry takes 16 bytes: name offset at 0, value at 4, size at 8. A
            // table of 160 bytes gives ten entries. Entries without a name, such as the first one
            // of a table, are dropped below.
            for (std::uint32_t at = sections[i].offset; at < sections[i].offset + sections[i].size;
                 at += 16) {
                const std::string name = string(strings + word(at));
                if (!name.empty()) {
                    symbols.emplace(name, Symbol{word(at + 4), word(at + 8)});
                }
            }
        }
    }

    // Returns the first section with this name, or null. The pointer refers into the sections
    // vector, so it is valid only while this object lives and the vector is unchanged.
    const Section* section(const std::string& name) const {
        auto found = std::find_if(sections.begin(), sections.end(),
                                  [&](const Section& s) { return s.name == name; });
        return found == sections.end() ? nullptr : &*found;
    }

    std::optional<Symbol> symbol(const std::string& name) const {
        // Local symbols of different source files may share a name, which is why the map allows
        // duplicates. For such a name, find gives one of them with no promise as to which, so look
        // up unique names here.
        auto found = symbols.find(name);
        if (found == symbols.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    // The value of a symbol that must exist; a missing one fails the calling test.
    std::uint32_t value(const std::string& name) const {
        auto found = symbol(name);
        if (!found) {
            // The failure is not fatal: the test continues with 0, and further comparisons with
            // this value may fail after it.
            ADD_FAILURE() << "symbol " << name << " is missing from " << path_;
            return 0;
        }
        return found->value;
    }

    // Allocated sections (those that occupy memory on the board), in address order.
    std::vector<Section> allocatedSections() const {
        std::vector<Section> result;
        // Empty sections are left out, so a section that the order test expects must have content
        // as well as a header.
        std::copy_if(sections.begin(), sections.end(), std::back_inserter(result),
                     [](const Section& s) { return (s.flags & kShfAlloc) != 0 && s.size != 0; });
        std::stable_sort(result.begin(), result.end(),
                         [](const Section& a, const Section& b) { return a.address < b.address; });
        return result;
    }

    std::uint16_t machine = 0;
    std::uint32_t entry = 0;
    std::vector<Section> sections;
    std::vector<Segment> segments;
    std::multimap<std::string, Symbol> symbols;

private:
    std::uint32_t linkOf(std::size_t sectionIndex) const {
        // sh_link of the section header: read again from the header table.
        const std::size_t at = word(32) + sectionIndex * half(46);
        return word(at + 24);
    }
    // Puts the value together from single bytes, so neither the byte order nor the alignment rules
    // of the host matter. The bytes 28 00 (hexadecimal) give 40.
    std::uint16_t half(std::size_t at) const {
        check(at, 2);
        return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }
    std::uint32_t word(std::size_t at) const {
        check(at, 4);
        // Each byte is widened to unsigned before its shift: as a plain int, a top byte of 0x80 or
        // more shifted by 24 would not fit.
        return static_cast<std::uint32_t>(bytes_[at]) |
               (static_cast<std::uint32_t>(bytes_[at + 1]) << 8) |
               (static_cast<std::uint32_t>(bytes_[at + 2]) << 16) |
               (static_cast<std::uint32_t>(bytes_[at + 3]) << 24);
    }
    std::string string(std::size_t at) const {
        check(at, 1);
        const auto* begin = reinterpret_cast<const char*>(bytes_.data() + at);
        // The length is limited to what is left of the file, so a name without a terminating zero
        // ends at the end of the data.
        return std::string(begin, strnlen(begin, bytes_.size() - at));
    }
    void check(std::size_t at, std::size_t count) const {
        // A read may end exactly at the end of the file: in 100 bytes, a word at 96 passes and one
        // at 97 throws.
        if (at + count > bytes_.size()) {
            throw std::runtime_error(path_ + ": read past the end of the file at offset " +
                                     std::to_string(at));
        }
    }

    std::string path_;
    std::vector<unsigned char> bytes_;
};

std::string imagePath() {
    if (const char* other = std::getenv("S3CEV40_TEST_IMAGE")) {
        return other;
    }
    return std::string(S3CEV40_FIRMWARE_DIR) + "/proyecto/proyecto.elf";
}

// Replaces the last four characters, so proyecto.elf becomes proyecto.bin. The path is expected to
// end in an extension of that length, also when it comes from the environment.
std::string binaryPathFor(const std::string& elf) {
    return elf.substr(0, elf.size() - 4) + ".bin";
}

// The image is parsed once and shared by the tests of the suite, which only read it; a test that
// changed it would affect those that run later.
class ImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { image = new ElfImage(imagePath()); }
    static void TearDownTestSuite() {
        delete image;
        image = nullptr;
    }
    // Throws instead of returning null, so callers can use the reference directly and a missing
    // section fails the test with its name.
    static const Section& requireSection(const std::string& name) {
        const Section* found = image->section(name);
        if (found == nullptr) {
            throw std::runtime_error("section " + name + " is missing from " + imagePath());
        }
        return *found;
    }
    static ElfImage* image;
};

ElfImage* ImageTest::image = nullptr;

// The entry point, main, the start of the code and the start of .text must all be one address. If
// the linker placed another function first, main would move away from it and this test would fail.
TEST_F(ImageTest, EntersAtMainWhichIsTheFirstInstructionAtTheLinkAddress) {
    constexpr std::uint16_t kMachineArm = 40;
    EXPECT_EQ(image->machine, kMachineArm);
    EXPECT_EQ(image->entry, kLinkAddress);
    EXPECT_EQ(image->value("main"), kLinkAddress);
    EXPECT_EQ(image->value("_code_start"), kLinkAddress);
    EXPECT_EQ(requireSection(".text").address, kLinkAddress);
}

TEST_F(ImageTest, SectionsFollowInTheOrderCodeReadOnlyDataDataFrameBufferZeroData) {
    std::vector<std::string> order;
    for (const Section& s : image->allocatedSections()) {
        order.push_back(s.name);
    }
    const std::vector<std::string> expected = {".text", ".rodata", ".data", ".lcdbuffer", ".bss"};
    EXPECT_EQ(order, expected);

    const std::vector<Section> allocated = image->allocatedSections();
    for (std::size_t i = 1; i < allocated.size(); ++i) {
        // Gaps from alignment are allowed between neighbours; only an overlap fails.
        EXPECT_GE(allocated[i].address, allocated[i - 1].end())
            << allocated[i].name << " overlaps " << allocated[i - 1].name;
    }
    EXPECT_TRUE(requireSection(".text").flags & kShfExecinstr);
    EXPECT_FALSE(requireSection(".rodata").flags & kShfWrite) << "read-only data is writable";
    // A section of this type takes up no bytes in the file, which is why the raw binary can end
    // before it.
    EXPECT_EQ(requireSection(".bss").type, kShtNobits);
    // The album's bitmaps are loaded from 0x0C210000 on: the image must end below them.
    EXPECT_LE(requireSection(".bss").end(), kFirstBitmapAddress);
}

TEST_F(ImageTest, FrameBufferIsLoadedAlignedAndInsideOneBank) {
    const Section& buffer = requireSection(".lcdbuffer");
    EXPECT_EQ(buffer.size, kFrameBufferSize);
    EXPECT_EQ(buffer.type, kShtProgbits) << "the loader must write the buffer's zeros";
    EXPECT_TRUE(buffer.flags & kShfAlloc);
    EXPECT_EQ(buffer.address % 4, 0u);
    // Dividing by the bank size gives the bank number. The addresses from 0x0C100000 up to
    // 0x0C210000 all give 48, the bank that runs from 0x0C000000 up to 0x0C400000.
    EXPECT_EQ(buffer.address / kBankSize, buffer.end() / kBankSize)
        << std::hex << "0x" << buffer.address << "..0x" << buffer.end() << " crosses a 4 MB bank";
    EXPECT_LT(buffer.end(), 0x10000000u);

    const auto symbol = image->symbol("lcd_buffer");
    // Must stop the test on failure, because the lines below read the symbol's value.
    ASSERT_TRUE(symbol.has_value()) << "lcd_buffer is not in the image";
    EXPECT_EQ(symbol->value, buffer.address);
    EXPECT_EQ(symbol->size, kFrameBufferSize);

    // The buffer lies in the file part of a loadable segment, so the loader places it.
    const bool loaded =
        std::any_of(image->segments.begin(), image->segments.end(), [&](const Segment& segment) {
            // Compared with fileSize and not memorySize: the part of a segment beyond fileSize is
            // not stored in the file, so a buffer lying there would not be loaded from it.
            return segment.type == kPtLoad && segment.address <= buffer.address &&
                   buffer.end() <= segment.address + segment.fileSize;
        });
    EXPECT_TRUE(loaded);
}

TEST_F(ImageTest, LinkSymbolsDescribeTheImage) {
    const Section& text = requireSection(".text");
    const Section& rodata = requireSection(".rodata");
    const Section& data = requireSection(".data");
    const Section& buffer = requireSection(".lcdbuffer");
    const Section& bss = requireSection(".bss");

    const std::uint32_t codeStart = image->value("_code_start");
    const std::uint32_t codeEnd = image->value("_code_end");
    const std::uint32_t dataStart = image->value("_data_start");
    const std::uint32_t dataEnd = image->value("_data_end");
    const std::uint32_t codeSize = image->value("_code_size");
    const std::uint32_t dataSize = image->value("_data_size");

    // _code_end may lie beyond .text because of padding, but not inside .rodata. Data starts
    // exactly at _code_end, so any padding between there and .rodata counts towards the data size.
    EXPECT_EQ(codeStart, text.address);
    EXPECT_GE(codeEnd, text.end());
    EXPECT_LE(codeEnd, rodata.address);
    EXPECT_EQ(codeSize, codeEnd - codeStart);
    EXPECT_EQ(dataStart, codeEnd);
    EXPECT_EQ(dataEnd, bss.end());
    EXPECT_EQ(image->value("_image_end"), dataEnd);
    // Read-only, initialised and zero-initialised data; the frame buffer is left out.
    EXPECT_EQ(dataSize, dataEnd - dataStart - buffer.size);
    EXPECT_GE(dataSize, rodata.size + data.size + bss.size);
    // The data size is a difference of addresses and so includes alignment padding. All the gaps
    // together must stay under 32 bytes.
    EXPECT_LT(dataSize, rodata.size + data.size + bss.size + 32) << "holes between sections";
    // Since the data size leaves out the frame buffer, this total is 38400 bytes less than the
    // distance from _code_start to _image_end.
    EXPECT_EQ(image->value("_total_size"), codeSize + dataSize);
}

// The entry point is main itself, so no start-up code would go through these tables and a global
// object with a constructor would stay unconstructed.
TEST_F(ImageTest, HoldsNothingThatWouldRunBeforeMain) {
    for (const char* name : {".init_array", ".preinit_array", ".ctors", ".init", ".fini_array",
                             ".fini", ".dtors", ".startup_code"}) {
        EXPECT_EQ(image->section(name), nullptr) << "the image holds " << name;
    }
    for (const auto& [name, symbol] : image->symbols) {
        // rfind with position 0 tests for a prefix: it returns 0 when the name starts with the
        // text and npos otherwise. GCC gives this prefix to the functions that run a source file's
        // global constructors.
        EXPECT_NE(name.rfind("_GLOBAL__sub_I_", 0), 0u) << "global constructor " << name;
        EXPECT_NE(name, "_start") << "start-up code in the image";
    }
}

// The other tests need .symtab: without it the symbol map would be empty, lookups by name would
// fail, and the search for global constructors would have nothing to look through.
TEST_F(ImageTest, KeepsSymbolsAndDebugInformation) {
    EXPECT_NE(image->section(".symtab"), nullptr);
    EXPECT_NE(image->section(".debug_info"), nullptr);
    EXPECT_NE(image->section(".debug_line"), nullptr);
}

TEST_F(ImageTest, RawBinaryIsTheLoadedImageFromTheLinkAddress) {
    std::ifstream file(binaryPathFor(imagePath()), std::ios::binary);
    ASSERT_TRUE(file) << "no raw binary beside " << imagePath();
    const std::vector<unsigned char> binary(std::istreambuf_iterator<char>(file), {});

    const Section& buffer = requireSection(".lcdbuffer");
    // Byte 0 of the binary belongs at the link address, so a buffer ending at 0x0C110000 would
    // need a file of 65536 bytes. A wrong size must stop the test, because the check below uses
    // the buffer's address as a position in the file.
    ASSERT_EQ(binary.size(), buffer.end() - kLinkAddress)
        << "the binary must end with the frame buffer";
    EXPECT_TRUE(std::all_of(binary.begin() + (buffer.address - kLinkAddress), binary.end(),
                            [](unsigned char byte) { return byte == 0; }))
        << "the frame buffer starts white";
}

}  // namespace
