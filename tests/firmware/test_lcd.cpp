// LCD controller and frame buffer on the emulated board (display test image): what the
// panel shows from the registers lcd_init wrote, the display switch, and the pixels that
// the pixel, line, frame and wallpaper operations change, including their clipping.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "display_test_image.h"

namespace {

using display_test::kBufferSize;
using display_test::kHeight;
using display_test::kLcdcon1;
using display_test::kWidth;

constexpr std::uint32_t kClkcon = 0x01D80004;
constexpr std::uint32_t kPcond = 0x01D2001C;
constexpr std::uint32_t kPupd = 0x01D20024;
constexpr std::uint32_t kLcdBlock = 0x01F00000;
constexpr std::uint32_t kLcdBlockEnd = 0x01F00048;
constexpr std::uint32_t kBlack = 15, kWhite = 0, kLightGray = 5, kDarkGray = 10;

class Lcd : public display_test::DisplayImage {
protected:
    std::uint32_t call(std::string_view function, const std::vector<std::uint32_t>& args) {
        return callWith(function, args);
    }
};

// --- The controller --------------------------------------------------------------------

// lcd_init writes every controller register once, in its fixed order, after the clock is
// on, with both address registers computed from where the buffer was linked; then the
// display goes off by a read-modify-write of LCDCON1. The buffer is left alone.
TEST_F(Lcd, InitProgramsTheControllerInOrderFromTheBufferAddress) {
    fillBuffer(0x5A);
    fw_.write32(kClkcon, fw_.read32(kClkcon) & ~(1u << 6));  // LCD clock off
    fw_.write32(kLcdcon1, 0x1C021);                          // display on
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    const auto record = [&](std::uint32_t address, unsigned, std::uint32_t value, std::uint32_t) {
        writes.emplace_back(address, value);
    };
    fw_.watchWrites(kClkcon, kClkcon + 4, record);
    fw_.watchWrites(kPcond, kPcond + 4, record);
    fw_.watchWrites(kPupd, kPupd + 4, record);
    fw_.watchWrites(kLcdBlock, kLcdBlockEnd, record);
    call("lcd_init", {});

    const std::uint32_t start = buffer_;
    ASSERT_EQ(start % 4, 0u);
    ASSERT_EQ(start >> 22, (start + kBufferSize) >> 22) << "the buffer crosses a 4 MB bank";
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().first, kClkcon) << "the clock must be on before any register";
    EXPECT_NE(writes.front().second & (1u << 6), 0u);
    writes.erase(writes.begin(), std::find_if(writes.begin(), writes.end(),
                                              [](const auto& w) { return w.first != kClkcon; }));
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {kPcond, 0xAAAA},
        {kPupd, 0xFF},
        {kLcdBlock + 0x44, 0x12210},                                                 // DITHMODE
        {kLcdBlock + 0x20, 0xA5A5},                                                  // DP1_2
        {kLcdBlock + 0x24, 0xBA5DA65},                                               // DP4_7
        {kLcdBlock + 0x28, 0xA5A5F},                                                 // DP3_5
        {kLcdBlock + 0x2C, 0xD6B},                                                   // DP2_3
        {kLcdBlock + 0x30, 0xEB7B5ED},                                               // DP5_7
        {kLcdBlock + 0x34, 0x7DBE},                                                  // DP3_4
        {kLcdBlock + 0x38, 0x7EBDF},                                                 // DP4_5
        {kLcdBlock + 0x3C, 0x7FDFBFE},                                               // DP6_7
        {kLcdBlock + 0x14, 0},                                                       // REDLUT
        {kLcdBlock + 0x18, 0},                                                       // GREENLUT
        {kLcdBlock + 0x1C, 0},                                                       // BLUELUT
        {kLcdBlock + 0x04, 0x13CEF},                                                 // LCDCON2
        {kLcdBlock + 0x40, 0},                                                       // LCDCON3
        {kLcdBlock + 0x08, 0x10000000 | (start >> 1)},                               // LCDSADDR1
        {kLcdBlock + 0x0C, 0x20000000 | (((start + kBufferSize) & 0x3FFFFF) >> 1)},  // LCDSADDR2
        {kLcdBlock + 0x10, 0x50},                                                    // LCDSADDR3
        {kLcdBlock + 0x00, 0x1C020},                                                 // LCDCON1
        {kLcdBlock + 0x00, 0x1C020},  // LCDCON1 again: lcd_off clears ENVID
    };
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(call("lcd_status", {}), 0u);
    EXPECT_EQ(buffer(), std::vector<std::uint8_t>(kBufferSize, 0x5A));
    EXPECT_FALSE(fw_.displayOn());
}

TEST_F(Lcd, OnAndOffSwitchEnvidAndTheStatus) {
    // Other LCDCON1 bits survive the read-modify-writes.
    EXPECT_EQ(call("lcd_status", {}), 0u);
    EXPECT_EQ(fw_.read32(kLcdcon1) & 0x3FFFFF, 0x1C020u);
    for (int round = 0; round < 2; ++round) {
        call("lcd_on", {});
        call("lcd_on", {});
        EXPECT_EQ(call("lcd_status", {}), 1u);
        EXPECT_EQ(fw_.read32(kLcdcon1) & 0x3FFFFF, 0x1C021u);
        call("lcd_off", {});
        call("lcd_off", {});
        EXPECT_EQ(call("lcd_status", {}), 0u);
        EXPECT_EQ(fw_.read32(kLcdcon1) & 0x3FFFFF, 0x1C020u);
    }
}

// The whole panel, as the emulated controller shows it from the registers lcd_init wrote:
// the frame drawn with the pixel, line and frame operations appears pixel for pixel in its
// grey levels while the display is on, and the panel is all white while it is off.
TEST_F(Lcd, PanelShowsTheFrameBufferPixelForPixel) {
    std::vector<std::uint8_t> expected(kWidth * kHeight, 0);
    const auto paint = [&](int x0, int x1, int y0, int y1, std::uint8_t grey) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                expected[static_cast<std::size_t>(y * kWidth + x)] = grey;
    };
    fillBuffer(0x77);
    call("lcd_clear", {});
    // Upper half: sixteen bands 20 pixels wide, one per grey level, white on the left.
    for (std::uint32_t grey = 0; grey < 16; ++grey) {
        call("lcd_draw_vline", {0, 119, 20 * grey, grey, 20});
        paint(static_cast<int>(20 * grey), static_cast<int>(20 * grey + 19), 0, 119,
              static_cast<std::uint8_t>(grey));
    }
    // Lower half: stripes 7 rows high, black at the top.
    for (std::uint32_t grey = 0; grey < 16; ++grey) {
        call("lcd_draw_hline", {0, 319, 120 + 7 * grey, 15 - grey, 7});
        paint(0, 319, static_cast<int>(120 + 7 * grey), static_cast<int>(126 + 7 * grey),
              static_cast<std::uint8_t>(15 - grey));
    }
    // A frame two pixels thick, and single pixels in the corners and side by side.
    call("lcd_draw_box", {41, 131, 278, 200, 3, 2});
    paint(41, 278, 131, 132, 3);
    paint(41, 278, 199, 200, 3);
    paint(41, 42, 131, 200, 3);
    paint(277, 278, 131, 200, 3);
    const std::vector<std::array<std::uint32_t, 3>> pixels = {
        {0, 0, 15}, {319, 0, 0}, {0, 239, 10}, {319, 239, 5}, {1, 1, 7}, {2, 1, 9}, {160, 60, 12}};
    for (const auto& [x, y, grey] : pixels) {
        call("lcd_putpixel", {x, y, grey});
        paint(static_cast<int>(x), static_cast<int>(x), static_cast<int>(y), static_cast<int>(y),
              static_cast<std::uint8_t>(grey));
    }

    EXPECT_EQ(fw_.panel(), std::vector<std::uint8_t>(kWidth * kHeight, 0)) << "display is off";
    call("lcd_on", {});
    fw_.runFor(0.05);
    EXPECT_TRUE(fw_.displayOn());
    const std::vector<std::uint8_t> shown = fw_.panel();
    ASSERT_EQ(shown.size(), expected.size());
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const auto i = static_cast<std::size_t>(y * kWidth + x);
            if (shown[i] != expected[i] && ++wrong <= 10) {
                ADD_FAILURE() << "panel (" << x << ", " << y << ") shows " << int{shown[i]}
                              << ", expected " << int{expected[i]};
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    call("lcd_off", {});
    fw_.runFor(0.05);
    EXPECT_FALSE(fw_.displayOn());
    EXPECT_EQ(fw_.panel(), std::vector<std::uint8_t>(kWidth * kHeight, 0));
}

// --- Pixels -------------------------------------------------------------------------------

TEST_F(Lcd, ClearWhitensEveryByte) {
    fillBuffer(0xC3);
    call("lcd_clear", {});
    EXPECT_EQ(buffer(), std::vector<std::uint8_t>(kBufferSize, 0));
    for (const auto& [x, y] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0, 0}, {1, 0}, {319, 239}, {160, 120}}) {
        EXPECT_EQ(call("lcd_getpixel", {x, y}), 0u) << x << ", " << y;
    }
}

TEST_F(Lcd, PixelsShareTheirByteHighNibbleFirst) {
    call("lcd_clear", {});
    call("lcd_putpixel", {0, 0, kBlack});
    EXPECT_EQ(fw_.read8(buffer_), 0xF0);
    call("lcd_putpixel", {1, 0, kDarkGray});
    EXPECT_EQ(fw_.read8(buffer_), 0xFA);
    EXPECT_EQ(call("lcd_getpixel", {0, 0}), 15u);
    EXPECT_EQ(call("lcd_getpixel", {1, 0}), 10u);
    call("lcd_putpixel", {0, 0, kLightGray});  // replaces only its own nibble
    EXPECT_EQ(fw_.read8(buffer_), 0x5A);
}

// --- Pixels, lines and frames: exactly the pixels each operation should touch -------------

struct DrawCase {
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> calls;
    std::uint8_t colour;
    std::function<bool(int x, int y)> touched;
};

std::ostream& operator<<(std::ostream& out, const DrawCase& c) {
    return out << c.name;
}

bool inRect(int x, int y, int x0, int x1, int y0, int y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

class LcdDraw : public Lcd, public testing::WithParamInterface<DrawCase> {};

// On a buffer of grey 3 everywhere, the operations change exactly the expected pixels to
// their colour, and nothing around the buffer is written.
TEST_P(LcdDraw, ChangesExactlyTheExpectedPixels) {
    const DrawCase& c = GetParam();
    fillBuffer(0x33);
    const auto before = fw_.readBytes(buffer_ - 64, 64);
    const auto after = fw_.readBytes(buffer_ + kBufferSize, 64);
    for (const auto& [function, args] : c.calls) callWith(function, args);
    const auto frame = buffer();
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int want = c.touched(x, y) ? c.colour : 3;
            if (pixel(frame, x, y) != want && ++wrong <= 8) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << pixel(frame, x, y)
                              << ", expected " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(fw_.readBytes(buffer_ - 64, 64), before) << "written below the buffer";
    EXPECT_EQ(fw_.readBytes(buffer_ + kBufferSize, 64), after) << "written above the buffer";
}

const auto nothing = [](int, int) { return false; };

std::string caseName(const testing::TestParamInfo<DrawCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Contract, LcdDraw,
    testing::Values(DrawCase{"LastPixelIsTheLowNibbleOfTheLastByte",
                             {{"lcd_putpixel", {319, 239, 9}}},
                             9,
                             [](int x, int y) { return x == 319 && y == 239; }},
                    DrawCase{"FirstPixelOfRowOneIsTheHighNibbleOfByte160",
                             {{"lcd_putpixel", {0, 1, 9}}},
                             9,
                             [](int x, int y) { return x == 0 && y == 1; }},
                    DrawCase{"HlineThreeRowsThick",
                             {{"lcd_draw_hline", {10, 20, 5, kBlack, 3}}},
                             kBlack,
                             [](int x, int y) { return inRect(x, y, 10, 20, 5, 7); }},
                    DrawCase{"VlineTwoColumnsThick",
                             {{"lcd_draw_vline", {10, 20, 5, kBlack, 2}}},
                             kBlack,
                             [](int x, int y) { return inRect(x, y, 5, 6, 10, 20); }},
                    DrawCase{"ScreenFrameTwoPixelsThick",
                             {{"lcd_draw_box", {0, 0, 319, 239, kBlack, 2}}},
                             kBlack,
                             [](int x, int y) { return x <= 1 || x >= 318 || y <= 1 || y >= 238; }},
                    DrawCase{"FrameAsThickAsHalfItsSideIsSolid",
                             {{"lcd_draw_box", {10, 10, 13, 13, kDarkGray, 2}}},
                             kDarkGray,
                             [](int x, int y) { return inRect(x, y, 10, 13, 10, 13); }},
                    DrawCase{"FrameOfOddSideAtTheLimitIsSolid",
                             {{"lcd_draw_box", {10, 20, 30, 26, kWhite, 4}}},
                             kWhite,
                             [](int x, int y) { return inRect(x, y, 10, 30, 20, 26); }},
                    DrawCase{"ZeroWidthsAndReversedLinesDrawNothing",
                             {{"lcd_draw_hline", {10, 20, 5, kBlack, 0}},
                              {"lcd_draw_vline", {10, 20, 5, kBlack, 0}},
                              {"lcd_draw_box", {10, 10, 50, 50, kBlack, 0}},
                              {"lcd_draw_hline", {21, 20, 5, kBlack, 4}},
                              {"lcd_draw_vline", {21, 20, 5, kBlack, 4}}},
                             kBlack,
                             nothing}),
    caseName);

// Beyond the documented ranges nothing is written outside the buffer: pixels off the
// screen are skipped, lines and frames are clipped, a frame too thick for its size stops
// when it is solid, and a colour keeps to its own nibble.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, LcdDraw,
    testing::Values(DrawCase{"PixelsOffTheScreenAreSkipped",
                             {{"lcd_putpixel", {320, 0, 9}},
                              {"lcd_putpixel", {0, 240, 9}},
                              {"lcd_putpixel", {65535, 65535, 9}}},
                             9,
                             nothing},
                    DrawCase{"HlineToTheLastCoordinateIsClippedAndEnds",
                             {{"lcd_draw_hline", {300, 65535, 238, kBlack, 5}}},
                             kBlack,
                             [](int x, int y) { return inRect(x, y, 300, 319, 238, 239); }},
                    DrawCase{"VlineToTheLastCoordinateIsClippedAndEnds",
                             {{"lcd_draw_vline", {230, 65535, 318, kBlack, 10}}},
                             kBlack,
                             [](int x, int y) { return inRect(x, y, 318, 319, 230, 239); }},
                    DrawCase{"FrameReachingPastTheCornerIsClipped",
                             {{"lcd_draw_box", {300, 230, 400, 300, kBlack, 1}}},
                             kBlack,
                             [](int x, int y) {
                                 return (y == 230 && x >= 300) || (x == 300 && y >= 230);
                             }},
                    DrawCase{"OverThickFrameFillsAndStops",
                             {{"lcd_draw_box", {0, 0, 3, 3, kBlack, 100}}},
                             kBlack,
                             [](int x, int y) { return inRect(x, y, 0, 3, 0, 3); }},
                    DrawCase{"ColourAboveFifteenKeepsToItsNibble",
                             {{"lcd_putpixel", {1, 0, 0x1F}}},
                             15,
                             [](int x, int y) { return x == 1 && y == 0; }}),
    caseName);

// --- Wallpaper ----------------------------------------------------------------------------

// A 4-bit 320x240 bitmap at an odd address with its pixel data 374 bytes in (offset bytes
// 0x76 0x01 0 0): rows land bottom-up, every byte complemented, and nothing but the offset
// and the pixel rows is read.
TEST_F(Lcd, WallpaperFillsTheBufferBottomUpComplemented) {
    constexpr std::uint32_t kBitmap = 0x0C300001;
    constexpr std::uint32_t kOffset = 374;
    std::vector<std::uint8_t> file(kOffset + kBufferSize, 0xEE);
    file[10] = 0x76;
    file[11] = 0x01;
    file[12] = 0;
    file[13] = 0;
    const auto source = [](std::uint32_t row, std::uint32_t column) {
        return static_cast<std::uint8_t>(row * 7 + column * 13 + (row >> 3));
    };
    for (std::uint32_t row = 0; row < 240; ++row)
        for (std::uint32_t column = 0; column < 160; ++column)
            file[kOffset + row * 160 + column] = source(row, column);
    file[kOffset] = 0x0F;  // first stored byte: left pixel index 0, right pixel index 15
    fw_.writeBytes(kBitmap, file);
    fillBuffer(0x99);
    fw_.call("lcd_putWallpaper", {kBitmap});
    const auto frame = buffer();
    EXPECT_EQ(frame[239 * 160], 0xF0) << "the first stored row is the bottom row";
    int wrong = 0;
    for (std::uint32_t row = 0; row < 240; ++row) {
        for (std::uint32_t column = 0; column < 160; ++column) {
            const std::uint8_t stored = file[kOffset + row * 160 + column];
            const std::uint8_t shown = frame[(239 - row) * 160 + column];
            if (shown != static_cast<std::uint8_t>(~stored) && ++wrong <= 5)
                ADD_FAILURE() << "stored row " << row << " byte " << column;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
