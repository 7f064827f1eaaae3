// The IIS interface through its registers: samples leave the transmit FIFO one every half
// frame at the codec clock's pace, the counts and flags follow, a full FIFO drops, and the
// receive FIFO fills from the codec at the same pace.
#include <gtest/gtest.h>

#include <vector>

#include "soc/iis.h"

namespace emu::soc {
namespace {

class IisTest : public ::testing::Test {
protected:
    IisTest() {
        iis.setLogger([](std::string_view) {});
        iis.onSample([this](std::uint16_t sample) { sent.emplace_back(clock.now(), sample); });
        iis.write(Iis::IISPSR, 0x22, 4);                // codec clock MCLK / 3
        iis.write(Iis::IISMOD, Iis::MODE_TRANSMIT, 4);  // 256 codec clocks a frame
    }
    std::uint32_t txCount() { return (iis.read(Iis::IISFCON, 4) >> 4) & 0xF; }

    bus::Clock clock{64'000'000};
    Iis iis{clock};
    std::vector<std::pair<bus::Cycles, std::uint16_t>> sent;
};

TEST_F(IisTest, TransmitsOneEntryEveryHalfFrame) {
    iis.write(Iis::IISFCON, Iis::TX_FIFO_ENABLE, 4);
    for (std::uint32_t i = 0; i < 9; ++i) iis.write(Iis::IISFIF, 0x100 + i, 4);
    EXPECT_EQ(txCount(), 8u) << "the ninth is dropped";
    EXPECT_NE(iis.read(Iis::IISCON, 4) & Iis::TX_NOT_EMPTY, 0u);
    clock.advanceBy(10000);
    EXPECT_TRUE(sent.empty()) << "the interface is off";

    iis.write(Iis::IISCON, Iis::PRESCALER_ENABLE | Iis::INTERFACE_ENABLE, 4);
    const bus::Cycles start = clock.now();
    const bus::Cycles half = 3 * 256 / 2;
    EXPECT_EQ(iis.sampleCycles(), half);
    clock.advanceTo(start + half - 1);
    EXPECT_TRUE(sent.empty());
    clock.advanceTo(start + half);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(txCount(), 7u);
    clock.advanceTo(start + 8 * half);
    ASSERT_EQ(sent.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(sent[i].second, 0x100 + i);
        EXPECT_EQ(sent[i].first, start + (i + 1) * half);
    }
    EXPECT_EQ(iis.read(Iis::IISCON, 4) & Iis::TX_NOT_EMPTY, 0u);
    clock.advanceBy(10 * half);
    EXPECT_EQ(sent.size(), 8u) << "an empty FIFO sends nothing";
}

TEST_F(IisTest, ReceivesFromTheCodecUntilTheFifoIsFull) {
    std::uint16_t next = 7;
    iis.setSource([&] { return next++; });
    iis.write(Iis::IISMOD, Iis::MODE_RECEIVE | Iis::FRAME_384, 4);
    iis.write(Iis::IISFCON, Iis::RX_FIFO_ENABLE, 4);
    iis.write(Iis::IISCON, Iis::INTERFACE_ENABLE, 4);  // codec clock = MCLK
    clock.advanceBy(3 * 192);
    EXPECT_EQ(iis.read(Iis::IISFCON, 4) & 0xF, 3u);
    EXPECT_EQ(iis.read(Iis::IISFIF, 4), 7u);
    clock.advanceBy(20 * 192);
    EXPECT_EQ(iis.read(Iis::IISFCON, 4) & 0xF, 8u);
    EXPECT_EQ(iis.read(Iis::IISCON, 4) & Iis::RX_NOT_FULL, 0u);
    EXPECT_EQ(iis.read(Iis::IISFIF, 4), 8u);
}

}  // namespace
}  // namespace emu::soc
