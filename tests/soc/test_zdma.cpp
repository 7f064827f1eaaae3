/*
 * Runs block copies on a DMA channel by writing its registers and advancing the clock, then
 * compares memory, remaining count and status at exact cycles. The fixture fills 64 bytes with
 * their own offsets, so a byte's value tells where it came from. A transfer is normally set up in
 * the order source, destination, count, enable bit, start command, after which one unit moves
 * every CYCLES_PER_UNIT cycles.
 */
#include <gtest/gtest.h>

#include "fake_memory.h"
#include "soc/interrupt_controller.h"
#include "soc/zdma.h"

namespace emu::soc {
namespace {

using IC = InterruptController;
constexpr std::uint32_t RAM = 0x0C100000;

// Every test runs with the memory moved unit by unit through the port and, as the board's
// SDRAM is, directly (the parameter).
class ZdmaTest : public ::testing::TestWithParam<bool> {
protected:
    ZdmaTest() {
        memory.offerDirect = GetParam();
        for (std::uint32_t i = 0; i < 64; ++i) memory.at(RAM + i) = static_cast<std::uint8_t>(i);
    }
    // The firmware's byte transfer: mode 1 increments, 2 decrements both addresses.
    void byteTransfer(std::uint32_t mode, std::uint32_t count, std::uint32_t from, std::uint32_t to,
                      std::uint32_t ints = 0) {
        // The address mode sits in bits 28 and 29. Bits 30 and 31 of the source register choose
        // the unit and stay 0 here for bytes; the word test puts 2 there and the half-word test 1.
        zdma.write(Zdma::ZDISRC, (mode << 28) | from, 4);
        // The top two bits hold 2 here just as in the word transfer, and 0 in the half-word one,
        // so the destination register does not set the unit size.
        zdma.write(Zdma::ZDIDES, 0x80000000u | (mode << 28) | to, 4);
        zdma.write(Zdma::ZDICNT, 0x24000000u | (ints << 22) | count, 4);
        // Bit 20 lies just above the 20-bit count, so adding it in a second write leaves the count
        // as it was.
        zdma.write(Zdma::ZDICNT, zdma.read(Zdma::ZDICNT, 4) | 0x00100000, 4);
        zdma.write(Zdma::ZDCON, 0x1, 4);
    }
    // Counts bytes, not units: three words run down as 12, 8, 4, 0.
    std::uint32_t remaining() { return zdma.read(Zdma::ZDCCNT, 4) & 0xFFFFF; }

    bus::Clock clock;
    InterruptController intc{clock};
    test::VectorMemory memory{RAM, 64};
    Zdma zdma{clock, intc, memory, 0};
};

TEST_P(ZdmaTest, IncreasingOverlappingCopyShiftsLeftAndCountRunsDownInBoardTime) {
    const bus::Cycles start = clock.now();
    // With the source one above the destination, rising addresses read each byte before the copy
    // overwrites it.
    byteTransfer(1, 9, RAM + 1, RAM);
    EXPECT_EQ(remaining(), 9u);
    EXPECT_EQ((zdma.read(Zdma::ZDCON, 4) >> 4) & 3, Zdma::STE_BUSY);
    clock.advanceTo(start + Zdma::CYCLES_PER_UNIT - 1);
    EXPECT_EQ(remaining(), 9u);
    clock.advanceTo(start + Zdma::CYCLES_PER_UNIT);
    EXPECT_EQ(remaining(), 8u);
    EXPECT_EQ(memory.at(RAM), 1);
    EXPECT_EQ(memory.at(RAM + 1), 1);  // not yet moved
    clock.advanceTo(start + 9 * Zdma::CYCLES_PER_UNIT - 1);
    EXPECT_EQ(remaining(), 1u);
    clock.advanceTo(start + 9 * Zdma::CYCLES_PER_UNIT);
    EXPECT_EQ(remaining(), 0u);
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(memory.at(RAM + i), i + 1) << i;
    EXPECT_EQ(memory.at(RAM + 9), 9);  // trailing byte keeps its value
    EXPECT_EQ((zdma.read(Zdma::ZDCON, 4) >> 4) & 3, Zdma::STE_TERMINAL_COUNT);
    // The channel drops its own enable bit at the end, so the next transfer has to set it again.
    EXPECT_EQ(zdma.read(Zdma::ZDICNT, 4) & Zdma::ENABLE, 0u);
    // The current source address ends one past the last byte read: RAM + 1 plus nine units.
    EXPECT_EQ(zdma.read(Zdma::ZDCSRC, 4) & Zdma::ADDRESS_MASK, RAM + 10);
}

TEST_P(ZdmaTest, DecreasingOverlappingCopyShiftsRight) {
    // Falling addresses suit a destination above the source: RAM + 8 goes to RAM + 9 first, before
    // anything is written over it.
    byteTransfer(2, 9, RAM + 8, RAM + 9);
    clock.advanceBy(9 * Zdma::CYCLES_PER_UNIT);
    EXPECT_EQ(remaining(), 0u);
    EXPECT_EQ(memory.at(RAM), 0);  // leading byte keeps its value
    for (std::uint32_t i = 1; i < 10; ++i) EXPECT_EQ(memory.at(RAM + i), i - 1) << i;
    EXPECT_EQ(memory.at(RAM + 10), 10);
}

TEST_P(ZdmaTest, TransferIsSequentialSoAWrongDirectionOverlapSmears) {
    // Increasing addresses with the destination one above the source: every unit reads the
    // byte the previous unit wrote, as the hardware does (a memmove would shift instead).
    byteTransfer(1, 4, RAM + 10, RAM + 11);
    clock.advanceBy(4 * Zdma::CYCLES_PER_UNIT);
    // The 10 at RAM + 10 is copied to RAM + 11, read again from there for RAM + 12, and so on up
    // to RAM + 14.
    for (std::uint32_t i = 10; i < 15; ++i) EXPECT_EQ(memory.at(RAM + i), 10) << i;
    EXPECT_EQ(memory.at(RAM + 15), 15);
}

TEST_P(ZdmaTest, WordAndHalfWordUnitsAndAFixedDestination) {
    // Three words, increasing source, fixed destination: the last word stays.
    zdma.write(Zdma::ZDISRC, (2u << 30) | (1u << 28) | (RAM + 16), 4);
    zdma.write(Zdma::ZDIDES, (2u << 30) | (3u << 28) | (RAM + 40), 4);
    zdma.write(Zdma::ZDICNT, 0x24000000u | Zdma::ENABLE | 12, 4);
    zdma.write(Zdma::ZDCON, 0x1, 4);
    clock.advanceBy(3 * Zdma::CYCLES_PER_UNIT - 1);
    EXPECT_EQ(remaining(), 4u);
    clock.advanceBy(1);
    EXPECT_EQ(remaining(), 0u);
    // Source bytes 16 to 27 were read; the third word, 24 to 27, has overwritten the first two at
    // the same place.
    EXPECT_EQ(memory.at(RAM + 40), 24);
    EXPECT_EQ(memory.at(RAM + 43), 27);
    EXPECT_EQ(memory.at(RAM + 44), 44);

    // Two half-words, decreasing.
    zdma.write(Zdma::ZDISRC, (1u << 30) | (2u << 28) | (RAM + 2), 4);
    zdma.write(Zdma::ZDIDES, (2u << 28) | (RAM + 52), 4);
    zdma.write(Zdma::ZDICNT, 0x24000000u | Zdma::ENABLE | 4, 4);
    zdma.write(Zdma::ZDCON, 0x1, 4);
    clock.advanceBy(2 * Zdma::CYCLES_PER_UNIT);
    // The half-word at RAM + 2 lands at RAM + 52, then both addresses drop by 2 and RAM + 0 lands
    // at RAM + 50. Bytes inside a unit keep their order although the addresses fall.
    EXPECT_EQ(memory.at(RAM + 52), 2);
    EXPECT_EQ(memory.at(RAM + 53), 3);
    EXPECT_EQ(memory.at(RAM + 50), 0);
    EXPECT_EQ(memory.at(RAM + 51), 1);
}

TEST_P(ZdmaTest, TerminalCountInterruptAndZeroCount) {
    const std::uint32_t bit = 1u << irq::ZDMA0;
    const bus::Cycles start = clock.now();
    byteTransfer(1, 5, RAM + 20, RAM + 30, Zdma::INTS_TERMINAL_COUNT);
    clock.advanceTo(start + 5 * Zdma::CYCLES_PER_UNIT - 1);
    EXPECT_EQ(intc.read(IC::INTPND, 4) & bit, 0u);
    clock.advanceTo(start + 5 * Zdma::CYCLES_PER_UNIT);
    EXPECT_EQ(intc.read(IC::INTPND, 4) & bit, bit);

    byteTransfer(1, 0, RAM + 1, RAM);
    EXPECT_EQ(remaining(), 0u);
    clock.advanceBy(1);
    // With a zero count nothing moves: a single unit would have put the 1 from RAM + 1 here.
    EXPECT_EQ(memory.at(RAM), 0);
}

TEST_P(ZdmaTest, StartWaitsForTheEnableBitAndNothingMovesBeforeStart) {
    zdma.write(Zdma::ZDISRC, (1u << 28) | (RAM + 1), 4);
    zdma.write(Zdma::ZDIDES, 0x80000000u | (1u << 28) | RAM, 4);
    zdma.write(Zdma::ZDICNT, 0x24000000u | 4, 4);
    zdma.write(Zdma::ZDCON, 0x1, 4);  // EN not yet set
    clock.advanceBy(100);
    EXPECT_EQ(memory.at(RAM), 0);
    // The earlier start command is still remembered, so setting the enable bit is enough to begin.
    // The four units are timed from this write, not from the start command.
    zdma.write(Zdma::ZDICNT, zdma.read(Zdma::ZDICNT, 4) | Zdma::ENABLE, 4);
    clock.advanceBy(4 * Zdma::CYCLES_PER_UNIT);
    EXPECT_EQ(memory.at(RAM), 1);
    EXPECT_EQ(remaining(), 0u);
}

// Bool() supplies false and true. Both runs share the same expectations, so direct access must
// reproduce the unit-by-unit results, including the smear and the partial counts.
INSTANTIATE_TEST_SUITE_P(UnitByUnitAndDirect, ZdmaTest, ::testing::Bool());

}  // namespace
}  // namespace emu::soc
