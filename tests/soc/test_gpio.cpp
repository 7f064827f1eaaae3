#include <gtest/gtest.h>

#include <vector>

#include "soc/gpio.h"
#include "soc/interrupt_controller.h"

namespace emu::soc {
namespace {

using IC = InterruptController;
constexpr std::uint32_t BIT(unsigned source) {
    return 1u << source;
}

class GpioTest : public ::testing::Test {
protected:
    GpioTest() {
        // Starts every test with nothing pending. PG4 and PG5 are not driven here, so a test that
        // depends on their level sets it itself.
        intc.write(IC::I_ISPC, 0xFFFFFFFF, 4);
        // Board devices hold their lines high while idle.
        for (unsigned pin : {0u, 1u, 2u, 3u, 6u, 7u}) gpio.setInput('G', pin, true);
    }
    std::uint32_t pending() { return intc.read(IC::INTPND, 4); }
    void setTrigger(unsigned line, std::uint32_t code) {
        const std::uint32_t extint = gpio.read(Gpio::EXTINT, 4);
        gpio.write(Gpio::EXTINT, (extint & ~(0xFu << (4 * line))) | (code << (4 * line)), 4);
    }
    // Mode 3 sets both bits of the pin's two-bit field, so OR is enough whatever the field held:
    // pin 6 sets 0x3000.
    void makeEint(unsigned pin) {
        gpio.write(Gpio::PCONG, gpio.read(Gpio::PCONG, 4) | (3u << (2 * pin)), 4);
    }

    bus::Clock clock;
    InterruptController intc{clock};
    Gpio gpio{clock, intc};
};

TEST_F(GpioTest, KeypadLineRaisesEint1OnTheFallingEdgeOnly) {
    makeEint(1);
    // A 0 bit in PUPG turns the pull-up on, here for PG1.
    gpio.write(Gpio::PUPG, gpio.read(Gpio::PUPG, 4) & ~0x2u, 4);
    setTrigger(1, 0b010);
    EXPECT_EQ(pending(), 0u);
    gpio.setInput('G', 1, false);
    EXPECT_EQ(pending(), BIT(irq::EINT1));
    EXPECT_EQ(gpio.read(Gpio::PDATG, 4) & 0x2, 0u);
    intc.write(IC::I_ISPC, BIT(irq::EINT1), 4);
    gpio.setInput('G', 1, false);  // no change, no edge
    gpio.setInput('G', 1, true);   // rising edge: ignored
    EXPECT_EQ(pending(), 0u);
}

TEST_F(GpioTest, ButtonEdgesGoThroughExtintpndAndNeedItClearedBeforeIspc) {
    makeEint(6);
    makeEint(7);
    gpio.write(Gpio::EXTINT, 0x22000000, 4);
    gpio.setInput('G', 6, false);
    EXPECT_EQ(gpio.read(Gpio::EXTINTPND, 4), 0x4u);
    EXPECT_EQ(pending(), BIT(irq::EINT4567));
    gpio.setInput('G', 7, false);
    EXPECT_EQ(gpio.read(Gpio::EXTINTPND, 4), 0xCu);

    // Acknowledging at the controller first: EXTINTPND still requests, INTPND comes back.
    intc.write(IC::I_ISPC, BIT(irq::EINT4567), 4);
    EXPECT_EQ(pending(), BIT(irq::EINT4567));
    gpio.write(Gpio::EXTINTPND, 0x4, 4);  // write 1 to clear one line
    EXPECT_EQ(gpio.read(Gpio::EXTINTPND, 4), 0x8u);
    gpio.write(Gpio::EXTINTPND, 0x8, 4);
    // With no EXTINTPND bit left to renew the request, this acknowledgement lasts.
    intc.write(IC::I_ISPC, BIT(irq::EINT4567), 4);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(GpioTest, TriggerModesPerLine) {
    struct Case {
        std::uint32_t code;
        bool onFall, onRise;
    };
    const Case cases[] = {{0b010, true, false}, {0b011, true, false}, {0b100, false, true},
                          {0b101, false, true}, {0b110, true, true},  {0b111, true, true}};
    makeEint(2);
    makeEint(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        setTrigger(2, c.code);
        setTrigger(5, c.code);
        gpio.setInput('G', 2, false);
        gpio.setInput('G', 5, false);
        EXPECT_EQ(pending() == BIT(irq::EINT2) + BIT(irq::EINT4567), c.onFall);
        EXPECT_EQ(gpio.read(Gpio::EXTINTPND, 4) == 0x2u, c.onFall);
        // Cleared before the controller, or the shared request would come straight back and spoil
        // the check of the rising edge.
        gpio.write(Gpio::EXTINTPND, 0xF, 4);
        intc.write(IC::I_ISPC, 0xFFFFFFFF, 4);
        // Besides testing the rise, this leaves both lines high, so the next case starts with a
        // real falling edge.
        gpio.setInput('G', 2, true);
        gpio.setInput('G', 5, true);
        EXPECT_EQ(pending() == BIT(irq::EINT2) + BIT(irq::EINT4567), c.onRise);
        gpio.write(Gpio::EXTINTPND, 0xF, 4);
        intc.write(IC::I_ISPC, 0xFFFFFFFF, 4);
    }
}

TEST_F(GpioTest, LevelTriggersStayPendingWhileTheLineIsActive) {
    gpio.setInput('G', 4, false);
    gpio.write(Gpio::EXTINT, 0x00010000, 4);  // EINT0 low level, EINT4 high level
    makeEint(0);
    makeEint(4);
    EXPECT_EQ(pending(), 0u);
    gpio.setInput('G', 0, false);
    EXPECT_EQ(pending(), BIT(irq::EINT0));
    intc.write(IC::I_ISPC, BIT(irq::EINT0), 4);
    EXPECT_EQ(pending(), BIT(irq::EINT0));  // still low
    gpio.setInput('G', 0, true);
    intc.write(IC::I_ISPC, BIT(irq::EINT0), 4);
    EXPECT_EQ(pending(), 0u);

    gpio.setInput('G', 4, true);
    EXPECT_EQ(gpio.read(Gpio::EXTINTPND, 4), 0x1u);
    // For a level trigger, writing 1 clears the bit only once the line is inactive; the same write
    // succeeds below after PG4 goes low.
    gpio.write(Gpio::EXTINTPND, 0x1, 4);
    EXPECT_EQ(gpio.read(Gpio::EXTINTPND, 4), 0x1u);  // set again while high
    gpio.setInput('G', 4, false);
    gpio.write(Gpio::EXTINTPND, 0x1, 4);
    EXPECT_EQ(gpio.read(Gpio::EXTINTPND, 4), 0u);
}

TEST_F(GpioTest, ReconfiguringAPinIntoEintModeMakesNoEdge) {
    setTrigger(3, 0b010);
    gpio.setInput('G', 3, false);  // low while still an input
    makeEint(3);
    EXPECT_EQ(pending(), 0u);
    // The line has to go high first, because an edge needs a change of level while the pin is in
    // EINT mode.
    gpio.setInput('G', 3, true);
    gpio.setInput('G', 3, false);
    EXPECT_EQ(pending(), BIT(irq::EINT3));
}

TEST_F(GpioTest, DataReadsLatchForOutputsAndPinLevelWithPullUpsForInputs) {
    std::vector<char> changes;
    gpio.onOutputChange([&](char port) { changes.push_back(port); });
    // The fixture drives these two pins high; they are released so that only the pull-ups decide
    // what they read.
    gpio.releaseInput('G', 6);
    gpio.releaseInput('G', 7);
    gpio.write(Gpio::PDATG, 0xFF, 4);
    gpio.write(Gpio::PCONG, 0x0500, 4);  // PG4, PG5 outputs, rest inputs
    gpio.write(Gpio::PDATG, 0x10, 4);    // PG4 high, PG5 low
    gpio.write(Gpio::PUPG, 0x80, 4);     // PG7 pull-up off
    const std::uint32_t pdatg = gpio.read(Gpio::PDATG, 4);
    EXPECT_EQ(pdatg & 0x30, 0x10u);  // outputs read the latch
    // The last PDATG write left this latch bit 0, so the 1 comes from the pull-up and not from the
    // latch.
    EXPECT_EQ(pdatg & 0x40, 0x40u);  // undriven, pull-up on
    EXPECT_EQ(pdatg & 0x80, 0u);     // undriven, pull-up off
    EXPECT_EQ(pdatg & 0x0F, 0x0Fu);  // driven high

    // LEDs: PB9/PB10 outputs with the system's PCONB, lit when low.
    gpio.write(Gpio::PCONB, 0x14F, 4);
    gpio.write(Gpio::PDATB, 0, 4);
    EXPECT_FALSE(gpio.pinLevel('B', 9));
    gpio.write(Gpio::PDATB, 0x600, 4);
    EXPECT_EQ(gpio.outputLevels('B') & 0x600, 0x600u);
    // PCONB has one bit per pin and 0 means output, so of the 11 pins 0x6B0 are outputs, PB9 and
    // PB10 among them.
    EXPECT_EQ(gpio.outputPins('B'), 0x7FFu & ~0x14Fu);
    // The four port G writes give three notices, and the three port B writes give one each.
    EXPECT_EQ(changes, (std::vector<char>{'G', 'G', 'G', 'B', 'B', 'B'}));
}

}  // namespace
}  // namespace emu::soc
