/*
 * Programs the LCD controller as its driver does and checks the picture it builds from memory and
 * the rate at which frames arrive. The fixture fills the frame buffer with a known pattern; a test
 * then runs the initialisation, switches the display on and compares the returned grey values with
 * the bytes in memory. Initialisation leaves the display off, so switching it on is a separate
 * step that also starts the frame timing.
 */
#include <gtest/gtest.h>

#include "fake_memory.h"
#include "soc/interrupt_controller.h"
#include "soc/lcd_controller.h"

namespace emu::soc {
namespace {

using L = LcdController;
constexpr std::uint32_t BUFFER = 0x0C10B5AC;  // where the linked image puts lcd_buffer
constexpr std::uint32_t BUFFER_SIZE = 38400;

class LcdControllerTest : public ::testing::Test {
protected:
    LcdControllerTest() {
        clock.setFrequency(64000000);
        for (std::uint32_t i = 0; i < BUFFER_SIZE; ++i) {
            // Adding the row number i / 160 makes successive rows differ by 160 * 7 + 1, which is
            // 97 modulo 256. As 97 is odd, no two of the 240 rows start with the same byte, so a
            // wrong row offset shows up.
            memory.at(BUFFER + i) = static_cast<std::uint8_t>(i * 7 + i / 160);
        }
    }
    // The LCD driver's initialisation, with the register values it computes for BUFFER.
    void lcdInit() {
        lcd.write(L::DITHMODE, 0x12210, 4);
        lcd.write(L::DP1_2, 0xA5A5, 4);
        lcd.write(L::DP4_7, 0xBA5DA65, 4);
        lcd.write(L::DP3_5, 0xA5A5F, 4);
        lcd.write(L::DP2_3, 0xD6B, 4);
        lcd.write(L::DP5_7, 0xEB7B5ED, 4);
        lcd.write(L::DP3_4, 0x7DBE, 4);
        lcd.write(L::DP4_5, 0x7EBDF, 4);
        lcd.write(L::DP6_7, 0x7FDFBFE, 4);
        lcd.write(L::REDLUT, 0, 4);
        lcd.write(L::GREENLUT, 0, 4);
        lcd.write(L::BLUELUT, 0, 4);
        // Holds the panel size less one: the low ten bits are 239 for 240 lines, and the field
        // from bit 10 is 79 for 80 VCLKs a line.
        lcd.write(L::LCDCON2, 0x13CEF, 4);
        lcd.write(L::LCDCON3, 0, 4);
        // Addresses are in half-words: BUFFER / 2 = 0x06085AD6 makes up the low bits here, and
        // LCDSADDR2 carries the low 21 bits of the end address halved, 0x08A5D6.
        lcd.write(L::LCDSADDR1, 0x16085AD6, 4);
        lcd.write(L::LCDSADDR2, 0x2008A5D6, 4);
        lcd.write(L::LCDSADDR3, 0x50, 4);
        // Bit 0 is clear, so the display stays off until lcdOn() sets it.
        lcd.write(L::LCDCON1, 0x1C020, 4);
    }
    void lcdOn() { lcd.write(L::LCDCON1, lcd.read(L::LCDCON1, 4) | 1, 4); }
    // Two pixels share a byte, the left one in the high half. Pixel (5, 1) is the low half of byte
    // 2 + 160 = 162.
    std::uint8_t expectedGrey(unsigned x, unsigned y) {
        const std::uint8_t byte = memory.at(BUFFER + x / 2 + 160 * y);
        return x % 2 == 0 ? byte >> 4 : byte & 0xF;
    }

    bus::Clock clock;
    InterruptController intc{clock};
    test::VectorMemory memory{0x0C000000, 0x800000};
    LcdController lcd{clock, memory};
};

TEST_F(LcdControllerTest, DriverSetUpShowsTheFrameBufferLayout) {
    lcdInit();
    EXPECT_EQ(lcd.startAddress(), BUFFER);
    EXPECT_EQ(lcd.endAddress(), BUFFER + BUFFER_SIZE);
    lcdOn();
    const auto frame = lcd.frame();
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 240u);
    for (unsigned y = 0; y < 240; ++y) {
        for (unsigned x = 0; x < 320; ++x) {
            ASSERT_EQ(frame.grey[y * 320 + x], expectedGrey(x, y)) << x << "," << y;
        }
    }
    // Spot checks of the layout: even x in bits 7..4, rows of 160 bytes.
    memory.at(BUFFER) = 0xFA;
    memory.at(BUFFER + 160) = 0x50;
    memory.at(BUFFER + BUFFER_SIZE - 1) = 0x0F;
    // A second call must show the bytes just changed, so a frame is built from memory as it is at
    // the time of the call.
    const auto again = lcd.frame();
    EXPECT_EQ(again.grey[0], 15);
    EXPECT_EQ(again.grey[1], 10);
    EXPECT_EQ(again.grey[320], 5);
    EXPECT_EQ(again.grey[321], 0);
    EXPECT_EQ(again.grey[239 * 320 + 318], 0);
    EXPECT_EQ(again.grey[239 * 320 + 319], 15);
}

TEST_F(LcdControllerTest, DisplayOffShowsAllWhite) {
    lcdInit();
    // Every pixel is set to the darkest grey, 15, so the zeros expected below can only come from
    // the display being off.
    for (std::uint32_t i = 0; i < BUFFER_SIZE; ++i) memory.at(BUFFER + i) = 0xFF;
    EXPECT_FALSE(lcd.displayOn());
    const auto frame = lcd.frame();
    ASSERT_EQ(frame.grey.size(), 320u * 240u);
    for (auto grey : frame.grey) ASSERT_EQ(grey, 0);
    lcdOn();
    EXPECT_TRUE(lcd.displayOn());
    EXPECT_EQ(lcd.frame().grey[1000], 15);
    lcd.write(L::LCDCON1, lcd.read(L::LCDCON1, 4) & ~1u, 4);
    EXPECT_EQ(lcd.frame().grey[1000], 0);
}

TEST_F(LcdControllerTest, FramesComeAtTheRateOfTheTimingRegisters) {
    lcdInit();
    unsigned frames = 0;
    lcd.onFrame([&] { ++frames; });
    // 80 VCLKs of 56 MCLK + WLH 4 + WDLY 4 per line, 240 lines.
    EXPECT_EQ(lcd.linePeriod(), 4488u);
    // 1,077,120 cycles, or about 59 frames a second at 64 MHz.
    EXPECT_EQ(lcd.framePeriod(), 4488u * 240);
    clock.advanceBy(10'000'000);
    EXPECT_EQ(frames, 0u);  // off: no frames
    // The first frame is timed from switching on, not from the 10 million idle cycles before it.
    const bus::Cycles on = clock.now();
    lcdOn();
    clock.advanceTo(on + lcd.framePeriod() - 1);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(lcd.read(L::LCDCON1, 4) >> 22, 0u);  // last line
    clock.advanceTo(on + lcd.framePeriod());
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(lcd.read(L::LCDCON1, 4) >> 22, 239u);  // LINECNT counts down from LINEVAL
    clock.advanceTo(on + 3 * lcd.framePeriod());
    EXPECT_EQ(frames, 3u);
    // Longer lines with LINEBLANK and wider sync pulses.
    lcd.write(L::LCDCON2, 0x13CEF | (10u << 21), 4);
    lcd.write(L::LCDCON1, 0x1C020 | (3u << 10) | (1u << 8) | 1, 4);
    // The sync fields select 16 and 8 cycles, and a LINEBLANK of 10 adds 10 * 8 = 80.
    EXPECT_EQ(lcd.linePeriod(), 4480u + 16 + 8 + 80);
}

TEST_F(LcdControllerTest, WithoutByteSwapWordsAreShownMostSignificantByteFirst) {
    lcdInit();
    // Within each 4-byte word, byte 3 now supplies pixels 0 and 1 and byte 0 supplies pixels 6 and
    // 7.
    lcd.write(L::LCDSADDR2, 0x2008A5D6 & ~L::BSWP, 4);
    memory.at(BUFFER + 0) = 0x01;
    memory.at(BUFFER + 3) = 0xAB;
    lcdOn();
    const auto frame = lcd.frame();
    EXPECT_EQ(frame.grey[0], 0xA);
    EXPECT_EQ(frame.grey[1], 0xB);
    EXPECT_EQ(frame.grey[6], 0x0);
    EXPECT_EQ(frame.grey[7], 0x1);
}

TEST_F(LcdControllerTest, VirtualScreenOffsetSkipsHalfWordsAfterEachLine) {
    lcdInit();
    // The line width of 0x50 half-words is 160 bytes, and the offset of 80 half-words skips
    // another 160. Row 1 on the screen is therefore row 2 of the pattern.
    lcd.write(L::LCDSADDR3, 0x50 | (80u << 9), 4);  // a virtual screen twice as wide
    lcdOn();
    const auto frame = lcd.frame();
    EXPECT_EQ(frame.grey[320], expectedGrey(0, 2));  // row 1 starts 320 bytes on
    EXPECT_EQ(frame.grey[321], expectedGrey(1, 2));
}

}  // namespace
}  // namespace emu::soc
