// The synchronous serial port through its registers: a byte shifted out and one shifted in
// over eight clocks of 2 x (SBRDR + 1) MCLK cycles, the interrupt at the end, bit order,
// receive-only transfers and a line with nobody on it.
#include <gtest/gtest.h>

#include <vector>

#include "soc/interrupt_controller.h"
#include "soc/sio.h"

namespace emu::soc {
namespace {

using IC = InterruptController;

class SioTest : public ::testing::Test {
protected:
    SioTest() {
        sio.setPeer([this](std::uint8_t byte) {
            sent.push_back(byte);
            return answer;
        });
        sio.write(Sio::SBRDR, 9, 4);  // 20 MCLK cycles a bit
    }
    bool interrupted() { return (intc.read(IC::INTPND, 4) & (1u << irq::SIO)) != 0; }

    bus::Clock clock{64'000'000};
    IC intc{clock};
    Sio sio{clock, intc};
    std::vector<std::uint8_t> sent;
    std::uint8_t answer = 0x3C;  // what the peer shifts back, in sending order
};

TEST_F(SioTest, ShiftsAByteOutAndOneInThenInterrupts) {
    sio.write(Sio::SIODAT, 0xA5, 4);
    sio.write(Sio::SIOCON, Sio::TRANSMIT | Sio::START | Sio::MODE_INTERRUPT, 4);
    EXPECT_EQ(sio.read(Sio::SIOCON, 4) & Sio::START, 0u);
    const bus::Cycles start = clock.now();
    clock.advanceTo(start + 8 * 20 - 1);
    EXPECT_FALSE(interrupted());
    EXPECT_EQ(sio.read(Sio::SIODAT, 4), 0xA5u) << "still shifting";
    clock.advanceTo(start + 8 * 20);
    EXPECT_TRUE(interrupted());
    EXPECT_EQ(sio.read(Sio::SIODAT, 4), 0x3Cu);
    EXPECT_EQ(sent, std::vector<std::uint8_t>{0xA5});
}

TEST_F(SioTest, BitOrderReceiveOnlyAndAnEmptyLine) {
    // LSB first: 0x01 goes on the line as 0x80 in sending order, and 0x0F sent back reads
    // as 0xF0.
    answer = 0x0F;
    sio.write(Sio::SIODAT, 0x01, 4);
    sio.write(Sio::SIOCON, Sio::TRANSMIT | Sio::LSB_FIRST | Sio::START, 4);
    clock.advanceBy(sio.transferCycles());
    EXPECT_EQ(sent.back(), 0x80);
    EXPECT_EQ(sio.read(Sio::SIODAT, 4), 0xF0u);
    EXPECT_FALSE(interrupted()) << "mode 00 requests nothing";

    sio.write(Sio::SIODAT, 0x12, 4);
    sio.write(Sio::SIOCON, Sio::START | Sio::MODE_INTERRUPT, 4);  // receive only
    clock.advanceBy(sio.transferCycles());
    EXPECT_EQ(sent.back(), 0xFF) << "nothing driven out";

    sio.setPeer(nullptr);
    sio.write(Sio::SIOCON, Sio::TRANSMIT | Sio::START, 4);
    clock.advanceBy(sio.transferCycles());
    EXPECT_EQ(sio.read(Sio::SIODAT, 4), 0xFFu) << "the receive line floats high";
}

}  // namespace
}  // namespace emu::soc
