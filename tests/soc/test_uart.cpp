/*
 * Drives a serial port through its registers and checks what leaves it, when, and with which
 * flags. The fixture programs the port and records each transmitted character with the clock time
 * of its delivery, so a test writes characters, advances the clock and compares the record.
 * Incoming characters are handed in through receive(), whose result tells whether the character
 * was accepted.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "soc/interrupt_controller.h"
#include "soc/uart.h"

namespace emu::soc {
namespace {

using IC = InterruptController;

class UartTest : public ::testing::Test {
protected:
    UartTest() {
        clock.setFrequency(64000000);
        // A start time other than 0 exposes a due time counted from zero instead of from the
        // write.
        clock.setNow(1000);
        uart.onTransmit([this](std::uint8_t c) { sent.emplace_back(clock.now(), c); });
        // The console driver's set-up: FIFOs on, no flow control, 8N1, divisor 34, polled.
        uart.write(Uart::UFCON, 0x1, 4);
        uart.write(Uart::UMCON, 0x0, 4);
        uart.write(Uart::ULCON, 0x3, 4);
        uart.write(Uart::UBRDIV, 0x22, 4);
        uart.write(Uart::UCON, 0x5, 4);
    }
    std::uint32_t ufstat() { return uart.read(Uart::UFSTAT, 4); }

    // Members are constructed from top to bottom: the controller needs the clock, and the port
    // needs both.
    bus::Clock clock;
    InterruptController intc{clock};
    Uart uart{clock, intc, 0};
    std::vector<std::pair<bus::Cycles, std::uint8_t>> sent;
};

// 10 bits of 16 x 35 MCLK cycles.
constexpr bus::Cycles CHARACTER = 5600;

TEST_F(UartTest, CharactersLeaveOneFrameApartAtTheProgrammedRate) {
    EXPECT_EQ(uart.characterTime(), CHARACTER);
    const bus::Cycles start = clock.now();
    // The first character starts shifting at once and the second waits behind it, so the frames
    // end back to back at start + 5600 and start + 11200.
    uart.write(Uart::UTXH, 'O', 1);
    uart.write(Uart::UTXH, 'K', 1);
    clock.advanceTo(start + CHARACTER - 1);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(uart.read(Uart::UTRSTAT, 4) & Uart::TX_EMPTY, 0u);
    clock.advanceTo(start + CHARACTER);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(start + CHARACTER, std::uint8_t{'O'}));
    clock.advanceTo(start + 2 * CHARACTER - 1);
    EXPECT_EQ(sent.size(), 1u);
    clock.advanceTo(start + 2 * CHARACTER + 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], std::make_pair(start + 2 * CHARACTER, std::uint8_t{'K'}));
    EXPECT_EQ(uart.read(Uart::UTRSTAT, 4), Uart::TX_BUFFER_EMPTY | Uart::TX_EMPTY);
}

TEST_F(UartTest, FrameLengthFollowsTheLineFormat) {
    struct Case {
        std::uint32_t ulcon;
        bus::Cycles bits;
    };
    // A frame is one start bit, 5 to 8 data bits (low two bits plus 5), a second stop bit with 0x4
    // and a parity bit in the cases with 0x20. So 0x2F gives 1 + 8 + 1 + 2 = 12.
    const Case cases[] = {{0x3, 10}, {0x7, 11}, {0x2B, 11}, {0x2F, 12}, {0x0, 7}, {0x23, 11}};
    for (const Case& c : cases) {
        uart.write(Uart::ULCON, c.ulcon, 4);
        EXPECT_EQ(uart.characterTime(), c.bits * 560) << c.ulcon;
    }
}

TEST_F(UartTest, TransmitFifoCountsAndFullFlag) {
    for (int i = 0; i < 17; ++i) uart.write(Uart::UTXH, static_cast<std::uint32_t>('a' + i), 1);
    // One character is on the line, sixteen wait: the count field wraps to 0, full is set.
    EXPECT_EQ(ufstat(), Uart::TX_FIFO_FULL);
    uart.write(Uart::UTXH, 'X', 1);  // lost
    clock.advanceBy(CHARACTER);
    // After one frame the next character has moved from the FIFO to the line, which leaves 15 in
    // the count field at bit 4.
    EXPECT_EQ(ufstat(), 15u << 4);
    clock.advanceBy(16 * CHARACTER);
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent.back().second, 'a' + 16);
    // The FIFO reset bit empties it at once and reads back as 0.
    uart.write(Uart::UTXH, 'y', 1);
    uart.write(Uart::UTXH, 'z', 1);
    // The line was idle, so 'y' went straight to it and only 'z' is counted.
    EXPECT_EQ(ufstat(), 1u << 4);
    uart.write(Uart::UFCON, 0x1 | Uart::TX_FIFO_RESET, 4);
    EXPECT_EQ(ufstat(), 0u);
    EXPECT_EQ(uart.read(Uart::UFCON, 4), 0x1u);
}

TEST_F(UartTest, ReceiveFifoFullFlagAndOverrun) {
    EXPECT_EQ(uart.read(Uart::UTRSTAT, 4) & Uart::RX_READY, 0u);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(uart.receive(static_cast<std::uint8_t>('0' + i)));
    // The mask keeps the receive count and the receive full flag and leaves out the transmit
    // count.
    EXPECT_EQ(ufstat() & 0x10F, Uart::RX_FIFO_FULL);  // count 0, full set
    EXPECT_EQ(uart.read(Uart::UTRSTAT, 4) & Uart::RX_READY, Uart::RX_READY);
    // The seventeenth character is refused and the sixteen already held stay intact, as the reads
    // below show.
    EXPECT_FALSE(uart.receive('!'));
    EXPECT_EQ(uart.read(Uart::UERSTAT, 4), Uart::OVERRUN_ERROR);
    EXPECT_EQ(uart.read(Uart::UERSTAT, 4), 0u);  // cleared by the read
    EXPECT_EQ(uart.read(Uart::URXH, 1), '0');
    EXPECT_EQ(ufstat() & 0x10F, 15u);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(uart.read(Uart::URXH, 1), '0' + i);
    EXPECT_EQ(ufstat(), 0u);
}

TEST_F(UartTest, WithoutFifosTheHoldingRegisterOverrunsOnTheSecondCharacter) {
    uart.write(Uart::UFCON, 0, 4);
    EXPECT_TRUE(uart.receive('a'));
    EXPECT_FALSE(uart.receive('b'));
    // The first character survives an overrun; the late one is dropped.
    EXPECT_EQ(uart.read(Uart::URXH, 4), 'a');
    EXPECT_EQ(uart.read(Uart::UERSTAT, 4), Uart::OVERRUN_ERROR);
}

TEST_F(UartTest, InterruptsAtTheTriggerLevelAndLoopback) {
    const std::uint32_t rxBit = 1u << irq::URXD0;
    // Clears requests left from the set-up, so that a bit seen later comes from the characters
    // received here.
    intc.write(IC::I_ISPC, 0xFFFFFFFF, 4);
    for (int i = 0; i < 3; ++i) uart.receive('r');
    EXPECT_EQ(intc.read(IC::INTPND, 4) & rxBit, 0u);
    uart.receive('r');  // fourth character: receive trigger level 4
    EXPECT_EQ(intc.read(IC::INTPND, 4) & rxBit, rxBit);

    // Drops the four characters still queued; otherwise the last read would return 'r'.
    uart.write(Uart::UFCON, 0x1 | Uart::RX_FIFO_RESET, 4);
    uart.write(Uart::UCON, 0x5 | Uart::LOOPBACK, 4);
    uart.write(Uart::UTXH, 'L', 1);
    clock.advanceBy(CHARACTER);
    // In loopback the character goes to the port's own receiver and the transmit callback stays
    // silent.
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(uart.read(Uart::URXH, 1), 'L');
}

}  // namespace
}  // namespace emu::soc
