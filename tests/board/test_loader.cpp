// The loader and the ELF reader: segments placed with their zero fill, raw files, albums,
// symbols, and every kind of bad input stopping with an error that names the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
constexpr std::uint32_t kSdramSize = 8u << 20;

class TempDir {
public:
    TempDir() {
        path_ =
            fs::temp_directory_path() /
            ("board_loader_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string p = (path_ / name).string();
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

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hello() {
    return emu::harness::Firmware::testImage("hello");
}

}  // namespace

TEST(Loader, PlacesSegmentsAndZeroFillsWhatTheFileDoesNotHold) {
    std::vector<std::uint8_t> sdram(kSdramSize, 0xAA);
    Loader loader(kSdram, sdram);
    const ElfFile elf = loader.loadElf(hello());
    ASSERT_EQ(elf.segments().size(), 1u);
    const auto& segment = elf.segments()[0];
    ASSERT_GT(segment.memorySize, segment.data.size()) << "the image has zero-initialised data";
    const std::size_t offset = segment.physicalAddress - kSdram;
    EXPECT_TRUE(std::equal(segment.data.begin(), segment.data.end(),
                           sdram.begin() + static_cast<long>(offset)));
    for (std::size_t i = segment.data.size(); i < segment.memorySize; ++i) {
        ASSERT_EQ(sdram[offset + i], 0) << "byte " << i << " of the segment";
    }
    EXPECT_EQ(sdram[offset + segment.memorySize], 0xAA) << "nothing beyond the segment is touched";
    EXPECT_EQ(sdram[offset - 1], 0xAA);
}

TEST(Loader, AlbumPlacesEachFileAtItsAddress) {
    TempDir dir;
    dir.file("a.bmp", {1, 2, 3});
    dir.file("b.bmp", {4, 5});
    dir.text("album.txt", "# test album\n\n0x0C210000 a.bmp\n  0x0C230000   b.bmp   # second\n");
    std::vector<std::uint8_t> sdram(kSdramSize, 0);
    Loader loader(kSdram, sdram);
    loader.loadAlbum(dir.path());
    EXPECT_EQ(sdram[0x210000], 1);
    EXPECT_EQ(sdram[0x210002], 3);
    EXPECT_EQ(sdram[0x230000], 4);
    EXPECT_EQ(sdram[0x230001], 5);
    EXPECT_EQ(loader.placed().size(), 2u);
}

TEST(Loader, BadInputIsRefusedWithTheFileAndTheProblem) {
    TempDir dir;
    const std::vector<std::uint8_t> elf = readFile(hello());
    auto patched = [&](std::size_t offset, std::uint8_t value) {
        std::vector<std::uint8_t> copy = elf;
        copy[offset] = value;
        return copy;
    };
    const std::string notElf =
        dir.text("notes.txt", "just some text, long enough to be more than a header......");
    const std::string elf64 = dir.file("elf64.elf", patched(4, 2));
    const std::string bigEndian = dir.file("be.elf", patched(5, 2));
    const std::string x86 = dir.file("x86.elf", patched(18, 3));
    const std::string truncated =
        dir.file("short.elf", std::vector<std::uint8_t>(elf.begin(), elf.begin() + 200));
    const std::string bootrom = std::string(S3CEV40_FIRMWARE_DIR) + "/bootrom/bootrom.elf";
    const std::string blob = dir.file("blob.bin", std::vector<std::uint8_t>(16, 7));
    const std::string empty = dir.file("empty.bin", {});

    auto albumWith = [&](const std::string& name, const std::string& manifest) {
        const fs::path album = fs::path(dir.path()) / name;
        fs::create_directories(album);
        std::ofstream(album / "album.txt") << manifest;
        std::ofstream(album / "p.bmp", std::ios::binary) << std::string(64, 'x');
        return album.string();
    };

    struct Case {
        const char* name;
        std::function<void(Loader&)> load;
        std::string file;     // expected in the message
        std::string problem;  // expected in the message
    };
    const std::vector<Case> cases{
        {"missing ELF", [&](Loader& l) { l.loadElf(dir.path() + "/none.elf"); }, "none.elf",
         "no such file"},
        {"not ELF", [&](Loader& l) { l.loadElf(notElf); }, notElf, "not an ELF file"},
        {"64-bit ELF", [&](Loader& l) { l.loadElf(elf64); }, elf64, "not a 32-bit ELF"},
        {"big-endian ELF", [&](Loader& l) { l.loadElf(bigEndian); }, bigEndian,
         "not a little-endian"},
        {"other machine", [&](Loader& l) { l.loadElf(x86); }, x86, "another machine"},
        {"truncated", [&](Loader& l) { l.loadElf(truncated); }, truncated, "truncated"},
        {"segment outside SDRAM", [&](Loader& l) { l.loadElf(bootrom); }, bootrom, "outside SDRAM"},
        {"missing raw file", [&](Loader& l) { l.loadRaw(dir.path() + "/none.bin", kSdram); },
         "none.bin", "no such file"},
        {"raw file is a directory", [&](Loader& l) { l.loadRaw(dir.path(), kSdram); }, dir.path(),
         "directory"},
        {"empty raw file", [&](Loader& l) { l.loadRaw(empty, kSdram); }, empty, "empty"},
        {"raw file below SDRAM", [&](Loader& l) { l.loadRaw(blob, 0x0BFFFFF8); }, blob,
         "outside SDRAM"},
        {"raw file past SDRAM", [&](Loader& l) { l.loadRaw(blob, 0x0C7FFFF8); }, blob,
         "outside SDRAM"},
        {"raw file over the image",
         [&](Loader& l) {
             l.loadElf(hello());
             l.loadRaw(blob, 0x0C100010);
         },
         blob, "overlaps"},
        {"two raw files overlapping",
         [&](Loader& l) {
             l.loadRaw(blob, 0x0C200000);
             l.loadRaw(blob, 0x0C20000F);
         },
         blob, "overlaps"},
        {"album without manifest",
         [&](Loader& l) {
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
        {"album extra text",
         [&](Loader& l) { l.loadAlbum(albumWith("extra", "0x0C210000 p.bmp more\n")); },
         "album.txt:1", "unexpected text"},
        {"album missing bitmap",
         [&](Loader& l) { l.loadAlbum(albumWith("missing", "0x0C210000 q.bmp\n")); }, "q.bmp",
         "no such file"},
        {"album bitmaps overlapping",
         [&](Loader& l) {
             l.loadAlbum(albumWith("overlap", "0x0C210000 p.bmp\n0x0C210020 p.bmp\n"));
         },
         "p.bmp", "overlaps"},
        {"album bitmap outside SDRAM",
         [&](Loader& l) { l.loadAlbum(albumWith("outside", "0x02000000 p.bmp\n")); }, "p.bmp",
         "outside SDRAM"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> sdram(kSdramSize, 0);
        Loader loader(kSdram, sdram);
        try {
            c.load(loader);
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
    ASSERT_NE(elf.find("main"), nullptr);
    EXPECT_EQ(elf.find("main")->value, 0x0C100000u);
    EXPECT_EQ(elf.entry(), 0x0C100000u);
    const auto* buffer = elf.find("(anonymous namespace)::frame_buffer");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->size, 38400u);
    EXPECT_EQ(elf.find("_ZN12_GLOBAL__N_112frame_bufferE"), buffer);
    const auto* puts = elf.find("(anonymous namespace)::puts");
    ASSERT_NE(puts, nullptr) << "a demangled function name without its parameters";
    EXPECT_EQ(elf.find("(anonymous namespace)::puts(char const*)"), puts);
    EXPECT_EQ(elf.find("no_such_symbol"), nullptr);
    EXPECT_EQ(elf.find("$a"), nullptr) << "mapping symbols are not symbols";
    EXPECT_EQ(elf.containing(puts->value + 4), puts);
}

TEST(ElfFile, DropsTheParameterList) {
    EXPECT_EQ(emu::board::withoutParameters(
                  "lcd_putpixel(unsigned short, unsigned short, unsigned char)"),
              "lcd_putpixel");
    EXPECT_EQ(emu::board::withoutParameters("ns::Type::method() const"), "ns::Type::method");
    EXPECT_EQ(emu::board::withoutParameters("Type::operator()(int)"), "Type::operator()");
    EXPECT_EQ(emu::board::withoutParameters("plain"), "plain");
    EXPECT_EQ(emu::board::demangle("_Z12lcd_putpixelttc"),
              "lcd_putpixel(unsigned short, unsigned short, char)");
}
