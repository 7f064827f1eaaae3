// The host's album layout against the firmware image: the slideshow's photo tables, read by
// symbol out of the ELF file, must hold exactly the layout's slot addresses and hold times;
// and the layout itself must be sound (every bitmap inside SDRAM, clear of the others, of
// the firmware image, the stacks and the handler-address table).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/album_layout.h"
#include "board/elf_file.h"
#include "board/loader.h"

namespace album = emu::album;
using emu::board::ElfFile;
using emu::board::ElfSymbol;

namespace {

// The ELF file is parsed on the first call and kept, so the tests share one read-only image. If
// the load throws, the static stays uninitialised and the next call tries again.
const ElfFile& slideshow() {
    static const ElfFile elf =
        ElfFile::load(std::string(S3CEV40_FIRMWARE_DIR) + "/proyecto/proyecto.elf");
    return elf;
}

// The initial bytes of a data object of the image, from the segment that holds them.
std::vector<std::uint8_t> objectBytes(const ElfFile& elf, const std::string& name) {
    // Both failure paths record a non-fatal failure and return an empty vector, because gtest's
    // ASSERT macros cannot be used in a function that returns a value. Callers must therefore
    // assert the size before indexing.
    const ElfSymbol* symbol = elf.find(name);
    if (symbol == nullptr) {
        ADD_FAILURE() << "the image has no symbol " << name;
        return {};
    }
    for (const auto& segment : elf.segments()) {
        const std::uint64_t begin = segment.physicalAddress;
        // The whole object must lie within the segment's file bytes; one in a zero-filled tail,
        // counted only by memorySize, is not found. The symbol's value is compared with physical
        // addresses, so it has to equal the load address.
        if (symbol->value >= begin && symbol->value + symbol->size <= begin + segment.data.size()) {
            const auto at = static_cast<std::ptrdiff_t>(symbol->value - begin);
            return {segment.data.begin() + at, segment.data.begin() + at + symbol->size};
        }
    }
    ADD_FAILURE() << name << " is not in any segment's file bytes";
    return {};
}

// Little-endian: bytes 00 00 10 0C give 0x0C100000. A read past the end throws from at().
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 |
                                      bytes.at(at + 2) << 16 | bytes.at(at + 3) << 24);
}

// Ranges are half-open, so neighbours that merely touch do not overlap: for [0,8) and [8,16) the
// test 8 < 8 fails.
bool overlap(std::uint64_t aBegin, std::uint64_t aEnd, std::uint64_t bBegin, std::uint64_t bEnd) {
    return aBegin < bEnd && bBegin < aEnd;
}

}  // namespace

TEST(AlbumLayout, SlidesMatchTheFirmwarePhotoTable) {
    // struct PhotoSource { uint32 bitmap; uint8 secs; }: 8 bytes per row.
    const std::vector<std::uint8_t> table = objectBytes(slideshow(), "photoSources");
    // Fatal on a mismatch, since the loop indexes up to the last row and a missing symbol yields
    // an empty table.
    ASSERT_EQ(table.size(), album::kSlideCount * 8) << "rows of the firmware's photo table";
    for (std::size_t i = 0; i < album::kSlideCount; ++i) {
        const album::Slot& slot = album::kSlots[i];
        // The slides must come first in kSlots, in the order of the table's rows.
        ASSERT_EQ(slot.kind, album::SlotKind::Slide);
        EXPECT_EQ(slot.index, static_cast<int>(i));
        EXPECT_EQ(album::hexAddress(le32(table, i * 8)), album::hexAddress(slot.address))
            << "address of slide " << i;
        EXPECT_EQ(table[i * 8 + 4], slot.seconds) << "seconds of slide " << i;
    }
}

TEST(AlbumLayout, SplashPicturesMatchTheFirmwareSplashTable) {
    // Two 32-bit addresses without times make 8 bytes. They belong to the two slots that follow
    // the slides, left before right.
    const std::vector<std::uint8_t> table = objectBytes(slideshow(), "splashSources");
    ASSERT_EQ(table.size(), 8u);
    const album::Slot& left = album::kSlots[album::kSlideCount];
    const album::Slot& right = album::kSlots[album::kSlideCount + 1];
    EXPECT_EQ(album::hexAddress(le32(table, 0)), album::hexAddress(left.address));
    EXPECT_EQ(album::hexAddress(le32(table, 4)), album::hexAddress(right.address));
    EXPECT_EQ(left.kind, album::SlotKind::Splash);
    EXPECT_EQ(left.size, album::kSplashSize);
    EXPECT_EQ(right.size, album::kSplashSize);
}

TEST(AlbumLayout, EveryBitmapFitsClearOfEverythingElse) {
    for (const auto& segment : slideshow().segments()) {
        EXPECT_GE(segment.physicalAddress, album::kImageRegion.begin);
        // memorySize includes zero-filled data that takes no room in the file; the 64-bit sum
        // cannot wrap.
        EXPECT_LE(std::uint64_t{segment.physicalAddress} + segment.memorySize,
                  album::kImageRegion.end)
            << "the firmware image reaches into the album";
    }
    for (const album::Slot& slot : album::kSlots) {
        const std::string name = album::describe(slot);
        EXPECT_GE(slot.address, album::kSdramBegin) << name;
        EXPECT_LE(slot.end(), album::kSdramEnd) << name;
        EXPECT_FALSE(
            overlap(slot.address, slot.end(), album::kImageRegion.begin, album::kImageRegion.end))
            << name;
        for (const album::Region& region : album::kReserved) {
            EXPECT_FALSE(overlap(slot.address, slot.end(), region.begin, region.end))
                << name << " overlaps " << region.what;
        }
        for (const album::Slot& other : album::kSlots) {
            // Skipping by identity, not by address, still catches two slots that share an address.
            if (&other == &slot) continue;
            EXPECT_FALSE(overlap(slot.address, slot.end(), other.address, other.end()))
                << name << " overlaps " << album::describe(other);
            EXPECT_NE(slot.file, other.file);
        }
    }
}

TEST(AlbumLayout, TheDefaultAlbumFillsEverySlotWithABitmapItCanShow) {
    std::vector<std::uint8_t> sdram(album::kSdramEnd - album::kSdramBegin, 0);
    emu::board::Loader loader(album::kSdramBegin, sdram);
    loader.loadElf(std::string(S3CEV40_FIRMWARE_DIR) + "/proyecto/proyecto.elf");
    // The firmware is already in the buffer when the album is loaded; nullopt means there was
    // nothing to report.
    EXPECT_EQ(loader.loadAlbum(std::string(S3CEV40_SOURCE_DIR) + "/assets/album"), std::nullopt);
}
