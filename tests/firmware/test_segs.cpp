// The seven-segment driver of the board-support library on the emulated board (bring-up
// test image): the bytes that reach the latch and the state the driver reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bringup_test_image.h"
#include "harness/harness.h"

namespace {

constexpr std::uint32_t PCONB = 0x01D20008;

class Segs : public bringup_test::BringupImage {
protected:
    std::string lastSegsEvent() {
        for (auto it = fw_.events().rbegin(); it != fw_.events().rend(); ++it) {
            if (it->device == "segs") {
                return it->state;
            }
        }
        return "";
    }
};

TEST_F(Segs, StartsDark) {
    EXPECT_EQ(fw_.segsLatch(), 0xFF);
    EXPECT_EQ(fw_.call("segs_status"), 0xFFu);
    EXPECT_EQ(fw_.read32(PCONB) & 0x40, 0x40u) << "PB6 selects the latch's bank";
}

// Latch value of each digit (bits a b c dp d e g f, active low; the point never lit).
TEST_F(Segs, EveryDigitLightsItsSegments) {
    constexpr std::uint8_t latch[16] = {0x12, 0x9F, 0x31, 0x15, 0x9C, 0x54, 0x50, 0x1F,
                                        0x10, 0x14, 0x18, 0xD0, 0x72, 0x91, 0x70, 0x78};
    for (std::uint32_t digit = 0; digit < 16; ++digit) {
        fw_.call("segs_putchar", {digit});
        EXPECT_EQ(fw_.segsLatch(), latch[digit]) << digit;
        char state[8];
        std::snprintf(state, sizeof state, "0x%02x", latch[digit]);
        EXPECT_EQ(lastSegsEvent(), state);
        EXPECT_EQ(fw_.call("segs_status"), digit);
    }
}

TEST_F(Segs, OnlyTheLowFourBitsCount) {
    fw_.call("segs_putchar", {0x1A});
    EXPECT_EQ(fw_.segsLatch(), 0x18);
    EXPECT_EQ(fw_.call("segs_status"), 0x0Au);
    fw_.call("segs_putchar", {0xF3});
    EXPECT_EQ(fw_.segsLatch(), 0x15);
    EXPECT_EQ(fw_.call("segs_status"), 0x03u);
}

TEST_F(Segs, OffAndInitBlankTheDisplay) {
    fw_.call("segs_putchar", {8});
    fw_.call("segs_off");
    EXPECT_EQ(fw_.segsLatch(), 0xFF);
    EXPECT_EQ(fw_.call("segs_status"), 0xFFu);
    fw_.call("segs_putchar", {14});
    EXPECT_EQ(fw_.segsLatch(), 0x70);
    fw_.call("segs_init");
    EXPECT_EQ(fw_.segsLatch(), 0xFF);
    EXPECT_EQ(fw_.call("segs_status"), 0xFFu);
}

}  // namespace
