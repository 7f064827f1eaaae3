// The bridge DMA through its registers: a word copy from memory to memory by BDMA1 with its
// own interrupt line at terminal count, while BDMA0 stays idle.
#include <gtest/gtest.h>

#include "fake_memory.h"
#include "soc/bdma.h"
#include "soc/interrupt_controller.h"

namespace emu::soc {
namespace {

using IC = InterruptController;
constexpr std::uint32_t RAM = 0x0C100000;

TEST(BdmaTest, CopiesWordsAndInterruptsOnItsOwnLineAtTerminalCount) {
    bus::Clock clock;
    InterruptController intc{clock};
    test::VectorMemory memory{RAM, 64};
    Bdma bdma0{clock, intc, memory, 0};
    Bdma bdma1{clock, intc, memory, 1};
    for (std::uint32_t i = 0; i < 16; ++i) memory.at(RAM + i) = static_cast<std::uint8_t>(0xA0 + i);

    // Words, both addresses incrementing, unit mode, interrupt at terminal count, 16 bytes.
    bdma1.write(Bdma::BDISRC, (2u << 30) | (1u << 28) | RAM, 4);
    bdma1.write(Bdma::BDIDES, (2u << 30) | (1u << 28) | (RAM + 32), 4);
    bdma1.write(Bdma::BDICNT, (1u << 26) | (3u << 22) | Zdma::ENABLE | 16, 4);
    bdma1.write(Bdma::BDCON, Zdma::CMD_START, 4);
    const bus::Cycles start = clock.now();
    clock.advanceTo(start + 4 * Zdma::CYCLES_PER_UNIT - 1);
    EXPECT_EQ(intc.read(IC::INTPND, 4) & (1u << irq::BDMA1), 0u);
    EXPECT_EQ(bdma1.read(Bdma::BDCCNT, 4) & Zdma::COUNT_MASK, 4u) << "one word left";
    clock.advanceTo(start + 4 * Zdma::CYCLES_PER_UNIT);
    EXPECT_EQ(
        intc.read(IC::INTPND, 4) & ((1u << irq::BDMA1) | (1u << irq::BDMA0) | (1u << irq::ZDMA1)),
        1u << irq::BDMA1);
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(memory.at(RAM + 32 + i), 0xA0 + i) << i;
    EXPECT_EQ((bdma1.read(Bdma::BDCON, 4) >> Zdma::STE_SHIFT) & 3, Zdma::STE_TERMINAL_COUNT);
    EXPECT_EQ((bdma0.read(Bdma::BDCON, 4) >> Zdma::STE_SHIFT) & 3, Zdma::STE_READY);
    EXPECT_EQ(bdma0.name(), "BDMA0");
    EXPECT_THROW(Bdma(clock, intc, memory, 2), std::invalid_argument);
}

}  // namespace
}  // namespace emu::soc
