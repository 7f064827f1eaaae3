// The loader and the ELF reader: segments placed with their zero fill, raw files, albums,
// symbols, and every kind of bad input stopping with an error that names the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/album_layout.h"
#include "board/board.h"
#include "board/elf_file.h"
#include "board/loader.h"
#include "harness/harness.h"

namespace fs = std::filesystem;
using emu::board::ElfFile;
using emu::board::Loader;
using emu::board::LoadError;

namespace {

constexpr std::uint32_t kSdram = 0x0C000000;
// 8 MB, or 0x00800000 bytes, so the first address past SDRAM is 0x0C800000. The cases near either
// end of memory are worked out from these two constants.
constexpr std::uint32_t kSdramSize = 8u << 20;

// Owns a directory for the length of one test and deletes it with everything in it at the end. It
// asks for the name of the current test, so it can be created only while a test is running.
class TempDir {
public:
    TempDir() {
        // The test's name is part of the path, so tests with different names do not share files.
        path_ =
            fs::temp_directory_path() /
            ("board_loader_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed does not reach the destructor. Clearing the path first keeps its
        // files from being taken for this test's own.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    // Writes the bytes and returns the full path, ready to pass to the loader. A name may contain
    // a subdirectory, but that has to exist already, since only the file is created.
    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string p = (path_ / name).string();
        // The stream is a temporary, closed at the end of this statement, so the contents are
        // written out before the path is returned.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string text(const std::string& name, const std::string& content) const {
        return file(name, std::vector<std::uint8_t>(content.begin(), content.end()));
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

// Reads the file byte for byte, with no skipping of blanks or translation of line ends. A file
// that can't be opened gives an empty vector and not an error.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hello() {
    return emu::harness::Firmware::testImage("hello");
}

}  // namespace

TEST(Loader, AddressesAreThirtyTwoBitNumbersAndNothingElse) {
    // The prefix chooses the base: 0x means hexadecimal, a leading zero octal, so that 010 is 8,
    // and anything else decimal. 4294967295 is the largest value that fits.
    EXPECT_EQ(emu::board::parseAddress("0x0C210000"), 0x0C210000u);
    EXPECT_EQ(emu::board::parseAddress("4294967295"), 0xFFFFFFFFu);
    EXPECT_EQ(emu::board::parseAddress("010"), 8u);
    // Signs, blanks and trailing characters have to be refused too, though the C conversion
    // functions let several of them pass. 0x100000000 is one more than 32 bits hold, and the two
    // longest numbers overflow 64 bits as well, where a wrapped result could look valid.
    for (const char* text : {"", "x", "0x", "-1", "+1", " 1", "1 ", "0x100000000",
                             "0x10000000000000000000", "99999999999999999999999"}) {
        EXPECT_THROW(emu::board::parseAddress(text), std::invalid_argument) << text;
    }
}

TEST(Loader, PlacesSegmentsAndZeroFillsWhatTheFileDoesNotHold) {
    // The memory starts as 0xAA, so a zero the loader wrote can be told from a byte it left alone.
    std::vector<std::uint8_t> sdram(kSdramSize, 0xAA);
    Loader loader(kSdram, sdram);
    const ElfFile elf = loader.loadElf(hello());
    ASSERT_EQ(elf.segments().size(), 1u);
    const auto& segment = elf.segments()[0];
    // If the file held the whole segment, the loop over the zero fill would have nothing to check
    // and the test would pass without testing it.
    ASSERT_GT(segment.memorySize, segment.data.size()) << "the image has zero-initialised data";
    // Placement goes by the physical address. Subtracting the start of SDRAM turns it into an
    // index into the vector.
    const std::size_t offset = segment.physicalAddress - kSdram;
    EXPECT_TRUE(std::equal(segment.data.begin(), segment.data.end(),
                           sdram.begin() + static_cast<long>(offset)));
    for (std::size_t i = segment.data.size(); i < segment.memorySize; ++i) {
        ASSERT_EQ(sdram[offset + i], 0) << "byte " << i << " of the segment";
    }
    EXPECT_EQ(sdram[offset + segment.memorySize], 0xAA) << "nothing beyond the segment is touched";
    EXPECT_EQ(sdram[offset - 1], 0xAA);
}

// A 4-bit bitmap as the converter writes it: pixel data at byte 118, rows bottom-up.
std::vector<std::uint8_t> bitmap(int width, int height, std::uint8_t fill = 0x5A) {
    // The headers take 118 bytes: 14 for the file header, 40 for the information header and 64 for
    // a palette of 16 colours at 4 bytes each. The palette stays zero, since these tests look only
    // at sizes, placement and header fields.
    std::vector<std::uint8_t> file(emu::album::kPixelDataOffset, 0);
    // Two pixels share a byte, so a 320x240 picture has rows of 160 bytes and 38400 bytes of
    // pixels, and the whole file is 38518 bytes long.
    const std::uint32_t pixels = emu::album::rowBytes(width) * static_cast<std::uint32_t>(height);
    // Writes the bytes lowest first, as the format requires, whatever the host's byte order. Some
    // fields are not aligned to four bytes, which rules out storing a whole word through a
    // pointer.
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    // From here on come the size of the file at 2, the offset of the pixels at 10, the information
    // header's own size at 14, width at 18 and height at 22.
    put32(2, emu::album::kPixelDataOffset + pixels);
    put32(10, emu::album::kPixelDataOffset);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    // A positive height means that the bottom row comes first. The top-down case below is made by
    // overwriting this field with -240.
    put32(22, static_cast<std::uint32_t>(height));
    file[26] = 1;  // planes
    file[28] = 4;  // bits per pixel
    put32(34, pixels);
    file.insert(file.end(), pixels, fill);
    return file;
}

// Takes the file by value, so the caller's copy stays good and can be used for the next case. The
// four bytes from the given position have to lie inside the file, as nothing checks this.
std::vector<std::uint8_t> patched32(std::vector<std::uint8_t> file, std::size_t at,
                                    std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return file;
}

TEST(Loader, AlbumPlacesEachBitmapAtItsAddressAndNamesTheEmptySlots) {
    TempDir dir;
    // Each kind of picture has its own fill byte, so one that landed at another's address would
    // fail the comparison.
    const std::vector<std::uint8_t> slide = bitmap(320, 240, 0x12);
    const std::vector<std::uint8_t> splash = bitmap(128, 96, 0x34);
    const std::vector<std::uint8_t> small = bitmap(8, 2, 0x56);  // not in a slot: any size
    std::string manifest = "# test album\n\n";
    for (const emu::album::Slot& slot : emu::album::kSlots) {
        // Slides 3, 7 and 12 are left out.
        if (slot.kind == emu::album::SlotKind::Slide &&
            (slot.index == 3 || slot.index == 7 || slot.index == 12))
            continue;
        // A name with blanks in it is the rest of the line.
        const std::string name = slot.kind == emu::album::SlotKind::Splash
                                     ? "my splash " + std::to_string(slot.index) + ".bmp"
                                     : std::string(slot.file);
        // The slot's size decides which picture it gets, since a slot refuses a picture of another
        // size.
        dir.file(name, slot.size == emu::album::kSlideSize ? slide : splash);
        // The blanks in front, the tab behind the name and the comment all have to be dropped by
        // the parser, while the blanks inside a splash picture's name have to be kept.
        manifest += "  " + emu::album::hexAddress(slot.address) + "  " + name + " \t# a slot\n";
    }
    dir.file("small.bmp", small);
    // An odd address outside the slots shows that neither alignment nor a slot is required.
    manifest += "0x0C400001 small.bmp\n";
    dir.text("album.txt", manifest);

    // Memory starts at zero here, so the empty slots still read as zero after loading.
    std::vector<std::uint8_t> sdram(kSdramSize, 0);
    Loader loader(kSdram, sdram);
    const std::optional<std::string> warning = loader.loadAlbum(dir.path());
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(*warning, dir.path() +
                            "/album.txt: 3 of the album's 16 slots are empty and will "
                            "show black: slide 3 (0x0C240000), slide 7 (0x0C280000), "
                            "slide 12 (0x0C340000)");
    // Copies a piece of memory given by its board address, so it can be compared with a whole file
    // at once. The range has to lie inside SDRAM.
    auto at = [&](std::uint32_t address, std::size_t size) {
        const auto offset = static_cast<std::ptrdiff_t>(address - kSdram);
        return std::vector<std::uint8_t>(
            sdram.begin() + offset, sdram.begin() + offset + static_cast<std::ptrdiff_t>(size));
    };
    EXPECT_EQ(at(0x0C210000, slide.size()), slide);
    EXPECT_EQ(at(0x0C360000, splash.size()), splash);
    EXPECT_EQ(at(0x0C400001, small.size()), small);
    EXPECT_EQ(at(0x0C240000, slide.size()), std::vector<std::uint8_t>(slide.size(), 0));
    // 16 slots less the 3 left out make 13, and the small picture is the fourteenth. Empty slots
    // do not count as placed.
    EXPECT_EQ(loader.placed().size(), 14u);

    // A complete album loads without a word.
    dir.file("slide-03.bmp", slide);
    dir.file("slide-07.bmp", slide);
    dir.file("slide-12.bmp", slide);
    // The missing lines are added at the end, behind the later slots, so the order of the manifest
    // does not matter.
    dir.text("album.txt", manifest +
                              "0x0C240000 slide-03.bmp\n0x0C280000 slide-07.bmp\n"
                              "0x0C340000 slide-12.bmp\n");
    // A new loader is needed because the first one remembers what it has placed, and the same
    // pictures again would be refused as overlapping.
    std::vector<std::uint8_t> fresh(kSdramSize, 0);
    Loader again(kSdram, fresh);
    EXPECT_EQ(again.loadAlbum(dir.path()), std::nullopt);
}

// Each album below begins with a good slide 0, so a loader that wrote as it went would have
// changed the memory before meeting the bad line.
TEST(Loader, BrokenAlbumsAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::vector<std::uint8_t> slide = bitmap(320, 240);
    const std::vector<std::uint8_t> png = {0x89, 'P',  'N', 'G', 0x0D, 0x0A,
                                           0x1A, 0x0A, 0,   0,   0,    13};
    // The field for bits per pixel is changed and nothing else, so the rest of the file still
    // looks like a correct slide.
    std::vector<std::uint8_t> eightBits = bitmap(320, 240);
    eightBits[28] = 8;
    // One broken album. Each differs from a good one in a single respect, so the expected text can
    // name exactly that problem.
    struct Case {
        const char* name;
        std::string line;                // the manifest line after slide 0
        std::vector<std::uint8_t> file;  // its file, x.bmp
        std::string expected;            // in the message, after the file name
        bool withImage = false;          // the ELF is loaded first
    };
    // Slide 0 takes 38518 bytes from 0x0C210000 and ends before 0x0C219676, so a picture at
    // 0x0C215000 falls inside it. An 8x2 picture has 8 bytes of pixels and is 126 bytes long, so
    // from 0x0C7FFFF0 it runs past the last 16 bytes of SDRAM. A width of 12 needs 6 bytes a row,
    // which the format pads to 8, while a width of 8 fills its 4 bytes exactly.
    const std::vector<Case> cases{
        {"a PNG renamed", "0x0C230000 x.bmp", png, "slide 1 (0x0C230000): a PNG picture"},
        {"text",
         "0x0C230000 x.bmp",
         {'h', 'e', 'l', 'l', 'o'},
         "slide 1 (0x0C230000): not a bitmap"},
        {"too few bytes for the headers", "0x0C230000 x.bmp",
         std::vector<std::uint8_t>(slide.begin(), slide.begin() + 40), "truncated"},
        {"truncated rows", "0x0C230000 x.bmp",
         std::vector<std::uint8_t>(slide.begin(), slide.end() - 1), "truncated"},
        {"wild pixel-data offset", "0x0C230000 x.bmp", patched32(slide, 10, 0x7FFFFFF0),
         "offset 2147483632 lies beyond the end"},
        {"offset inside the headers", "0x0C230000 x.bmp", patched32(slide, 10, 20),
         "lies inside the headers"},
        {"wrong size for a slide", "0x0C230000 x.bmp", bitmap(640, 480),
         "slide 1 (0x0C230000): 640x480 pixels; the slot takes 320x240"},
        {"slide in a splash slot", "0x0C368000 x.bmp", slide,
         "left splash picture (0x0C368000): 320x240 pixels; the slot takes 128x96"},
        {"8 bits per pixel", "0x0C230000 x.bmp", eightBits, "8 bits per pixel"},
        {"compressed", "0x0C230000 x.bmp", patched32(slide, 30, 2), "compressed"},
        {"top-down rows", "0x0C230000 x.bmp",
         patched32(slide, 22, static_cast<std::uint32_t>(-240)), "top-down"},
        {"width with padded rows", "0x0C400000 x.bmp", bitmap(12, 4), "multiple of 8"},
        {"two pictures overlapping", "0x0C215000 x.bmp", bitmap(8, 2),
         "overlaps " + dir.path() + "/two pictures overlapping/../s.bmp (slide 0)"},
        {"two pictures in one slot", "0x0C210000 x.bmp", slide, "overlaps"},
        {"over the firmware image", "0x0C100100 x.bmp", bitmap(8, 2), "overlaps " + hello(), true},
        {"over the stacks", "0x0C700000 x.bmp", slide, "overlaps the stacks"},
        {"over the handler table", "0x0C7FFEC0 x.bmp", bitmap(8, 2),
         "overlaps the handler-address table"},
        {"below SDRAM", "0x02000000 x.bmp", bitmap(8, 2), "outside SDRAM"},
        {"past the end of SDRAM", "0x0C7FFFF0 x.bmp", bitmap(8, 2), "outside SDRAM"},
    };
    for (const Case& c : cases) {
        // Each case gets a directory with its own name, which is also part of the path expected in
        // the overlap message.
        const fs::path album = fs::path(dir.path()) / c.name;
        fs::create_directories(album);
        // Slide 0 is reached through "..", and the loader reports that path as it was put
        // together, without shortening it.
        std::ofstream(album / "album.txt") << "0x0C210000 ../s.bmp\n" << c.line << "\n";
        dir.file("s.bmp", slide);
        dir.file(std::string(c.name) + "/x.bmp", c.file);

        // 0xEE differs from the fill byte of the pictures and from zero, so a partial write
        // changes the memory visibly.
        std::vector<std::uint8_t> sdram(kSdramSize, 0xEE);
        Loader loader(kSdram, sdram);
        if (c.withImage) loader.loadElf(hello());
        // Taken after the ELF is loaded, because the image's own bytes are meant to be there. Only
        // what the album does afterwards counts.
        const std::vector<std::uint8_t> before = sdram;
        try {
            loader.loadAlbum(album.string());
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const LoadError& error) {
            const std::string message = error.what();
            // Searching backwards from position 0 can match only at the start, so the message has
            // to begin with the path of the bad file. A path further along, such as that of the
            // other picture in an overlap, does not satisfy it.
            EXPECT_EQ(message.rfind((album / "x.bmp").string() + ": ", 0), 0u)
                << c.name << ": " << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
        }
        // Compares to a plain bool, so a failure prints the name of the case and not the contents
        // of two 8 MB vectors.
        EXPECT_TRUE(sdram == before) << c.name << ": memory was written";
    }
}

TEST(Loader, BadInputIsRefusedWithTheFileAndTheProblem) {
    TempDir dir;
    const std::vector<std::uint8_t> elf = readFile(hello());
    // Changes one byte of a good ELF file, so each broken copy has exactly one fault and the
    // checks before it still pass.
    auto patched = [&](std::size_t offset, std::uint8_t value) {
        std::vector<std::uint8_t> copy = elf;
        copy[offset] = value;
        return copy;
    };
    // The text is longer than the 52 bytes of a 32-bit ELF header, so it can't be refused merely
    // for being too short.
    const std::string notElf =
        dir.text("notes.txt", "just some text, long enough to be more than a header......");
    // Byte 4 of an ELF file gives its class, where 2 means 64-bit, and byte 5 its byte order,
    // where 2 means big-endian. The machine number starts at byte 18, low byte first. For ARM it
    // is 40, so its high byte is zero and writing 3 makes it x86.
    const std::string elf64 = dir.file("elf64.elf", patched(4, 2));
    const std::string bigEndian = dir.file("be.elf", patched(5, 2));
    const std::string x86 = dir.file("x86.elf", patched(18, 3));
    // 200 bytes keep the ELF header whole but cut off what it points to, so the error has to come
    // from a later check than the header's.
    const std::string truncated =
        dir.file("short.elf", std::vector<std::uint8_t>(elf.begin(), elf.begin() + 200));
    const std::string bootrom = std::string(S3CEV40_FIRMWARE_DIR) + "/bootrom/bootrom.elf";
    const std::string blob = dir.file("blob.bin", std::vector<std::uint8_t>(16, 7));
    const std::string empty = dir.file("empty.bin", {});

    // Makes an album with the given manifest and a file p.bmp that is not a bitmap. The cases that
    // name it expect an error about the manifest line, so the line has to be judged before the
    // picture.
    auto albumWith = [&](const std::string& name, const std::string& manifest) {
        const fs::path album = fs::path(dir.path()) / name;
        fs::create_directories(album);
        std::ofstream(album / "album.txt") << manifest;
        std::ofstream(album / "p.bmp", std::ios::binary) << std::string(64, 'x');
        return album.string();
    };

    struct Case {
        const char* name;
        // A function and not just a path, because some cases need a first load that succeeds
        // before the one that fails.
        std::function<void(Loader&)> load;
        std::string file;     // expected in the message
        std::string problem;  // expected in the message
    };
    // The blob has 16 bytes. From 0x0BFFFFF8 its first half lies below SDRAM, and from 0x0C7FFFF8
    // its second half lies beyond the end, so checking only one end of a range would let one of
    // them through. /dev/zero has no end, so the reader has to stop at a limit and can't first
    // read everything and then look at the size.
    const std::vector<Case> cases{
        {"missing ELF", [&](Loader& l) { l.loadElf(dir.path() + "/none.elf"); }, "none.elf",
         "no such file"},
        {"not ELF", [&](Loader& l) { l.loadElf(notElf); }, notElf, "not an ELF file"},
        {"64-bit ELF", [&](Loader& l) { l.loadElf(elf64); }, elf64, "not a 32-bit ELF"},
        {"big-endian ELF", [&](Loader& l) { l.loadElf(bigEndian); }, bigEndian,
         "not a little-endian"},
        {"other machine", [&](Loader& l) { l.loadElf(x86); }, x86,
         "an ELF file for x86 (i386) (e_machine 3), not for 32-bit ARM"},
        {"truncated", [&](Loader& l) { l.loadElf(truncated); }, truncated, "truncated"},
        {"segment outside SDRAM", [&](Loader& l) { l.loadElf(bootrom); }, bootrom, "outside SDRAM"},
        {"missing raw file", [&](Loader& l) { l.loadRaw(dir.path() + "/none.bin", kSdram); },
         "none.bin", "no such file"},
        {"raw file is a directory", [&](Loader& l) { l.loadRaw(dir.path(), kSdram); }, dir.path(),
         "directory"},
        {"empty raw file", [&](Loader& l) { l.loadRaw(empty, kSdram); }, empty, "empty"},
        {"endless raw file", [&](Loader& l) { l.loadRaw("/dev/zero", kSdram); }, "/dev/zero",
         "is larger than 0x00800000 bytes"},
        {"endless ELF", [&](Loader& l) { l.loadElf("/dev/zero"); }, "/dev/zero",
         "is larger than 256 MB"},
        {"raw file below SDRAM", [&](Loader& l) { l.loadRaw(blob, 0x0BFFFFF8); }, blob,
         "outside SDRAM"},
        {"raw file past SDRAM", [&](Loader& l) { l.loadRaw(blob, 0x0C7FFFF8); }, blob,
         "outside SDRAM"},
        {"raw file over the image",
         [&](Loader& l) {
             l.loadElf(hello());
             // The image starts at 0x0C100000, so the blob lies 16 bytes into it.
             l.loadRaw(blob, 0x0C100010);
         },
         blob, "overlaps"},
        {"two raw files overlapping",
         [&](Loader& l) {
             l.loadRaw(blob, 0x0C200000);
             // The first blob ends with the byte at 0x0C20000F, where the second begins. A single
             // shared byte is enough to be refused.
             l.loadRaw(blob, 0x0C20000F);
         },
         blob, "overlaps"},
        {"album without manifest",
         [&](Loader& l) {
             // The directory exists and is empty, so the error has to be about the manifest and
             // not about the directory.
             fs::create_directories(fs::path(dir.path()) / "nomanifest");
             l.loadAlbum(dir.path() + "/nomanifest");
         },
         "album.txt", "no such file"},
        {"album is not a directory", [&](Loader& l) { l.loadAlbum(blob); }, blob,
         "not a directory"},
        {"album line without file",
         [&](Loader& l) { l.loadAlbum(albumWith("nofile", "0x0C210000\n")); }, "album.txt:1",
         "without a file name"},
        {"album bad address",
         [&](Loader& l) { l.loadAlbum(albumWith("badaddr", "# c\n0xZZ p.bmp\n")); }, "album.txt:2",
         "not an address"},

        {"album missing bitmap",
         [&](Loader& l) { l.loadAlbum(albumWith("missing", "0x0C210000 q.bmp\n")); }, "q.bmp",
         "no such file"},
    };
    for (const Case& c : cases) {
        // Memory and loader are new for each case, since ranges placed by an earlier case would
        // otherwise cause overlaps.
        std::vector<std::uint8_t> sdram(kSdramSize, 0);
        Loader loader(kSdram, sdram);
        try {
            c.load(loader);
            // Records the failure without leaving the test, so the remaining cases are still
            // tried.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const LoadError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.file), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(ElfFile, FindsSymbolsByPlainMangledAndDemangledName) {
    const ElfFile elf = ElfFile::load(hello());
    // A missing symbol is reported as a null pointer, so this has to stop the test before the next
    // line reads through it.
    ASSERT_NE(elf.find("main"), nullptr);
    EXPECT_EQ(elf.find("main")->value, 0x0C100000u);
    EXPECT_EQ(elf.entry(), 0x0C100000u);
    const auto* buffer = elf.find("(anonymous namespace)::frame_buffer");
    ASSERT_NE(buffer, nullptr);
    // 320x240 pixels at 4 bits each make 38400 bytes.
    EXPECT_EQ(buffer->size, 38400u);
    // The results are compared as pointers: both spellings have to lead to the same entry of the
    // symbol table, not merely to one with equal contents.
    EXPECT_EQ(elf.find("_ZN12_GLOBAL__N_112frame_bufferE"), buffer);
    const auto* puts = elf.find("(anonymous namespace)::puts");
    ASSERT_NE(puts, nullptr) << "a demangled function name without its parameters";
    EXPECT_EQ(elf.find("(anonymous namespace)::puts(char const*)"), puts);
    EXPECT_EQ(elf.find("no_such_symbol"), nullptr);
    EXPECT_EQ(elf.find("$a"), nullptr) << "mapping symbols are not symbols";
    // An address inside the function, 4 bytes past its start, has to lead back to the function's
    // symbol.
    EXPECT_EQ(elf.containing(puts->value + 4), puts);
}

TEST(ElfFile, DropsTheParameterList) {
    EXPECT_EQ(emu::board::withoutParameters(
                  "lcd_putpixel(unsigned short, unsigned short, unsigned char)"),
              "lcd_putpixel");
    EXPECT_EQ(emu::board::withoutParameters("ns::Type::method() const"), "ns::Type::method");
    // The first pair of parentheses belongs to the operator's name, so only the second one may go.
    // Cutting at the first parenthesis would leave "Type::operator".
    EXPECT_EQ(emu::board::withoutParameters("Type::operator()(int)"), "Type::operator()");
    EXPECT_EQ(emu::board::withoutParameters("plain"), "plain");
    // In the mangled name each t stands for unsigned short and c for plain char, and the 12 is the
    // length of the function's name.
    EXPECT_EQ(emu::board::demangle("_Z12lcd_putpixelttc"),
              "lcd_putpixel(unsigned short, unsigned short, char)");
}
