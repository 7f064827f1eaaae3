// Bitmap import on the emulated board: 4-bit bitmaps built on the host, placed in SDRAM,
// converted into a photo (lcd_bmp2photo) or drawn into the frame buffer (lcd_putBmp).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_show_common.h"

namespace show_test {
namespace {

constexpr std::uint32_t BITMAP = 0x0C500000;
constexpr std::uint32_t PHOTO = 0x0C520000;

class Import : public testing::Test {
protected:
    void SetUp() override {
        emu::harness::startAfter("drivers-up", fw_, bringUpDrivers);
        lcdBuffer_ = fw_.symbol("lcd_buffer");
    }

    Picture convert(const std::vector<std::uint8_t>& file, std::uint32_t address = BITMAP) {
        fw_.writeBytes(address, file);
        fw_.writeBytes(PHOTO, Picture(PICTURE_SIZE, 0xAA));  // every byte must be overwritten
        fw_.call("lcd_bmp2photo", {address, PHOTO});
        return fw_.readBytes(PHOTO, PICTURE_SIZE);
    }

    void putBmp(std::uint32_t bmp, std::uint32_t x, std::uint32_t y, std::uint32_t xsize,
                std::uint32_t ysize) {
        call5(fw_, "lcd_putBmp", {bmp, x, y, xsize, ysize});
    }

    Firmware fw_;
    std::uint32_t lcdBuffer_ = 0;
};

TEST_F(Import, FullScreenBitmapBecomesAPhotoFlippedAndComplemented) {
    auto pixels = noisePicture(7);
    pixels[239 * COLS] = 0x0F;  // last stored row, first byte: the photo's top-left byte
    pixels[0] = 0x12;           // first stored row: the photo's bottom row
    const auto file = bitmapFile(pixels, 320, 240);
    const Picture photo = convert(file);

    // Index 0 shows black, 15 white; the nibbles keep their places.
    EXPECT_EQ(at(photo, 0, 0), 0xF0);
    EXPECT_EQ(at(photo, 239, 0), 0xED);
    for (int column = 0; column < COLS; ++column) {
        ASSERT_EQ(at(photo, 239, column), static_cast<std::uint8_t>(~pixels[column]));
        ASSERT_EQ(at(photo, 0, column), static_cast<std::uint8_t>(~pixels[239 * COLS + column]));
    }
    EXPECT_EQ(firstDifference(photo, photoOfBitmap(file)), "");
}

TEST_F(Import, OnlyTheOffsetFieldAndThePixelRowsAreRead) {
    const auto pixels = noisePicture(8);
    const Picture reference = photoOfBitmap(bitmapFile(pixels, 320, 240));

    // Pixel data further on, and at an odd address: the offset is read byte by byte.
    struct Case {
        const char* what;
        std::uint32_t address;
        std::uint32_t offset;
        std::uint8_t filler;
    };
    const Case cases[] = {
        {"standard header", BITMAP, 118, 0x00},
        {"odd address", BITMAP + 1, 118, 0x00},
        {"larger header, other filler", BITMAP + 3, 0x1F3, 0x5A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = bitmapFile(pixels, 320, 240, c.offset, c.filler);
        // Nonsense in every other header field changes nothing.
        for (std::size_t i = 14; i < 54; ++i) file[i] = static_cast<std::uint8_t>(0xC3 ^ i);
        file[0] = file[1] = 0xEE;
        std::vector<std::uint32_t> strayReads;
        const std::uint32_t end = c.address + static_cast<std::uint32_t>(file.size());
        const int watch = fw_.watchReads(
            c.address, end + 64,
            [&](std::uint32_t address, unsigned size, std::uint32_t, std::uint32_t) {
                const std::uint32_t from = address - c.address;
                const bool offsetField = from >= 10 && from + size <= 14;
                const bool pixelRows = from >= c.offset && from + size <= c.offset + PICTURE_SIZE;
                if (!offsetField && !pixelRows) strayReads.push_back(address);
            });
        EXPECT_EQ(firstDifference(convert(file, c.address), reference), "");
        fw_.removeWatch(watch);
        EXPECT_TRUE(strayReads.empty()) << "read at bitmap byte " << strayReads.front() - c.address;
    }
}

TEST_F(Import, SplashSizedBitmapIsDrawnAtItsPlaceAndNowhereElse) {
    const auto pixels = noisePicture(9, 128 * 96 / 2);
    const auto file = bitmapFile(pixels, 128, 96);
    fw_.writeBytes(BITMAP, file);
    const Picture background = noisePicture(10);

    // x = 21 draws as x = 20; the bitmap at an odd address draws the same.
    for (std::uint32_t x : {20u, 21u}) {
        SCOPED_TRACE("x " + std::to_string(x));
        fw_.writeBytes(lcdBuffer_, background);
        putBmp(BITMAP, x, 20, 128, 96);
        const Picture screen = frameBuffer(fw_);
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLS; ++column) {
                // Stored row s lands on screen row 115 - s, in bytes 10 .. 73 (pixels 20 .. 147).
                const bool inside = row >= 20 && row <= 115 && column >= 10 && column <= 73;
                const std::uint8_t expected =
                    inside ? static_cast<std::uint8_t>(
                                 ~pixels[static_cast<std::size_t>((115 - row) * 64 + column - 10)])
                           : at(background, row, column);
                ASSERT_EQ(at(screen, row, column), expected)
                    << "row " << row << ", column " << column;
            }
        }
    }
    fw_.writeBytes(BITMAP + 0x10001, file);
    fw_.writeBytes(lcdBuffer_, background);
    putBmp(BITMAP + 0x10001, 20, 20, 128, 96);
    const Picture atOdd = frameBuffer(fw_);
    fw_.writeBytes(lcdBuffer_, background);
    putBmp(BITMAP, 20, 20, 128, 96);
    EXPECT_EQ(firstDifference(atOdd, frameBuffer(fw_)), "");

    // The right-hand splash picture's place: bytes 84 .. 147 of rows 20 .. 115.
    fw_.writeBytes(lcdBuffer_, background);
    putBmp(BITMAP, 168, 20, 128, 96);
    const Picture right = frameBuffer(fw_);
    EXPECT_EQ(at(right, 115, 84), static_cast<std::uint8_t>(~pixels[0]));
    EXPECT_EQ(at(right, 20, 147), static_cast<std::uint8_t>(~pixels[95 * 64 + 63]));
    EXPECT_EQ(at(right, 20, 83), at(background, 20, 83));
    EXPECT_EQ(at(right, 20, 148), at(background, 20, 148));
    EXPECT_EQ(at(right, 19, 100), at(background, 19, 100));
    EXPECT_EQ(at(right, 116, 100), at(background, 116, 100));
}

// A header whose pixel-data offset would put the pixel rows beyond the end of SDRAM is no
// bitmap the loader placed: following it would end in a data abort, so the picture is
// refused (a white photo, nothing drawn) and the show goes on. Rows that end exactly at the
// end of SDRAM are still read.
TEST_F(Import, AnOffsetBeyondSdramIsRefusedInsteadOfFaulting) {
    constexpr std::uint32_t kSdramEnd = 0x0C800000;
    const std::uint32_t fullScreenAtTheEnd =
        kSdramEnd - BITMAP - static_cast<std::uint32_t>(PICTURE_SIZE);
    const auto pixels = noisePicture(11);
    const Picture background = noisePicture(12);
    struct Case {
        std::uint32_t offset;
        bool fullScreenRead;  // 38400 bytes of rows fit before the end of SDRAM
        bool splashRead;      // 6144 bytes do
    };
    const std::vector<Case> cases{
        {0x80000000u, false, false},
        {0xFFFFFFFFu, false, false},
        {fullScreenAtTheEnd + 1, false, true},
        {fullScreenAtTheEnd, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        auto file = bitmapFile(pixels, 320, 240);
        for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<std::uint8_t>(c.offset >> (8 * i));
        fw_.writeBytes(BITMAP, file);
        const Picture photo = convert(file);
        if (!c.fullScreenRead) {
            EXPECT_EQ(firstDifference(photo, Picture(PICTURE_SIZE, 0)), "") << "not white";
        }
        // Rows at the very end of SDRAM share it with the stacks, so only whether they were
        // read is checked.
        fw_.writeBytes(lcdBuffer_, background);
        fw_.call("lcd_putWallpaper", {BITMAP}, 1.0);
        EXPECT_EQ(frameBuffer(fw_) == background, !c.fullScreenRead) << "lcd_putWallpaper";
        fw_.writeBytes(lcdBuffer_, background);
        putBmp(BITMAP, 20, 20, 128, 96);
        EXPECT_EQ(frameBuffer(fw_) == background, !c.splashRead) << "lcd_putBmp";
    }
}

}  // namespace
}  // namespace show_test
