/*
 * Checks how register writes set the processor clock and how the watchdog counts it down to a
 * reset or an interrupt. No real time passes: each test moves a bus::Clock by hand, and the
 * devices built on that clock act as it advances. Expiry is checked one cycle before and exactly
 * at the due time, so an error of a single cycle in the model fails. Watchdog resets are collected
 * by a callback, while its interrupts are read from the interrupt controller's pending register.
 */
#include <gtest/gtest.h>

#include <limits>

#include "soc/clock_power.h"
#include "soc/interrupt_controller.h"
#include "soc/watchdog.h"

namespace emu::soc {
namespace {

using IC = InterruptController;

TEST(ClockPowerTest, PllFormulaAndSlowModeSetMclk) {
    bus::Clock clock;
    ClockPower power{clock};
    EXPECT_EQ(clock.frequency(), 8'000'000u);
    // This reset value would give 51.2 MHz by the PLL formula, yet the clock stays at 8 MHz until
    // PLLCON is written.
    EXPECT_EQ(power.read(ClockPower::PLLCON, 4), 0x38080u);
    power.write(ClockPower::LOCKTIME, 0xFFF, 4);
    // The fields are M = 0x38, P = 2 and S = 1: (56 + 8) x 8 MHz / ((2 + 2) x 2) = 64 MHz.
    power.write(ClockPower::PLLCON, 0x38021, 4);
    EXPECT_EQ(clock.frequency(), 64'000'000u);
    power.write(ClockPower::CLKSLOW, 8, 4);  // divider 8, slow mode off
    EXPECT_EQ(clock.frequency(), 64'000'000u);
    // Slow mode divides the 8 MHz input by twice the divider: 8 / (2 x 8) = 0.5 MHz. A divider of
    // 0 passes the input through undivided.
    power.write(ClockPower::CLKSLOW, 8 | ClockPower::SLOW_BIT, 4);
    EXPECT_EQ(clock.frequency(), 500'000u);
    power.write(ClockPower::CLKSLOW, ClockPower::SLOW_BIT, 4);
    EXPECT_EQ(clock.frequency(), 8'000'000u);
    power.write(ClockPower::CLKSLOW, 8, 4);
    EXPECT_EQ(clock.frequency(), 64'000'000u);
    EXPECT_EQ(ClockPower::pllOutput(0x5C080, 8'000'000), 80'000'000u);
}

// Times beyond the 64-bit cycle counter's range are "never", not a wrapped or undefined count.
TEST(ClockTest, TimesBeyondTheCounterSaturate) {
    bus::Clock clock(75'000'000);
    EXPECT_EQ(clock.cyclesAt(1.0), 75'000'000u);
    EXPECT_EQ(clock.cyclesFor(2.0), 150'000'000u);
    // At 75 MHz a 64-bit count lasts about 2.46e11 seconds, so 3e11 is just past the end and 2e11
    // below still fits. NaN has to give kNever as well.
    for (double seconds : {3e11, 1e20, 1e300, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(clock.cyclesAt(seconds), bus::Clock::kNever) << seconds;
        EXPECT_EQ(clock.cyclesFor(seconds), bus::Clock::kNever) << seconds;
    }
    EXPECT_LT(clock.cyclesAt(2e11), bus::Clock::kNever);
}

TEST(ClockPowerTest, IdleBitCallsOnIdleOnceForEachSet) {
    bus::Clock clock;
    ClockPower power{clock};
    int idles = 0;
    power.onIdle([&] { ++idles; });
    // Bit 2 is the idle bit and is clear in 0x7FF8, so this write must not call the callback; nor
    // must clearing the bit later.
    power.write(ClockPower::CLKCON, 0x7FF8, 4);
    EXPECT_EQ(idles, 0);
    power.write(ClockPower::CLKCON, power.read(ClockPower::CLKCON, 4) | 0x4, 4);
    EXPECT_EQ(idles, 1);
    power.write(ClockPower::CLKCON, power.read(ClockPower::CLKCON, 4) & ~0x4u, 4);
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(power.read(ClockPower::CLKCON, 4), 0x7FF8u);
}

// The clock is declared first because the controller and the watchdog are constructed from it.
// Each entry in resets is the cycle at which the board would have been reset.
class WatchdogTest : public ::testing::Test {
protected:
    WatchdogTest() {
        watchdog.onReset([this] { resets.push_back(clock.now()); });
    }
    bus::Clock clock;
    InterruptController intc{clock};
    Watchdog watchdog{clock, intc};
    std::vector<bus::Cycles> resets;
};

TEST_F(WatchdogTest, RunsOutOfResetAndResetsTheBoardWhenItExpires) {
    // 0x8000 counts of (0x80 + 1) x 16 cycles.
    const bus::Cycles expiry = 0x8000ull * 129 * 16;
    clock.advanceTo(expiry - 1);
    EXPECT_TRUE(resets.empty());
    EXPECT_EQ(watchdog.read(Watchdog::WTCNT, 4), 1u);
    clock.advanceTo(expiry);
    EXPECT_EQ(resets, (std::vector<bus::Cycles>{expiry}));
    // The count never shows 0 here: it reads 1 a cycle before expiry and the reload value at
    // expiry.
    EXPECT_EQ(watchdog.read(Watchdog::WTCNT, 4), 0x8000u);  // reloaded from WTDAT
}

TEST_F(WatchdogTest, DisabledWatchdogNeverExpires) {
    clock.advanceBy(1000);
    watchdog.write(Watchdog::WTCON, 0, 4);
    const std::uint32_t frozen = watchdog.read(Watchdog::WTCNT, 4);
    // Nearly fifteen times the reset-time expiry of 67,633,152 cycles, so a watchdog still running
    // would have fired.
    clock.advanceBy(1'000'000'000);
    EXPECT_TRUE(resets.empty());
    EXPECT_EQ(watchdog.read(Watchdog::WTCNT, 4), frozen);
}

TEST_F(WatchdogTest, InterruptModeRequestsWdtAtEveryExpiry) {
    watchdog.write(Watchdog::WTCON, 0, 4);
    watchdog.write(Watchdog::WTDAT, 10, 4);
    // The first period starts from WTCNT and later ones from WTDAT, so expiries fall at 5 and then
    // 5 + 10 = 15 counts, or 160 and 480 cycles.
    watchdog.write(Watchdog::WTCNT, 5, 4);
    const bus::Cycles start = clock.now();
    // Prescaler 0, divider /32, interrupt on, reset off: 32 cycles per count.
    watchdog.write(Watchdog::WTCON, Watchdog::ENABLE | (1u << 3) | Watchdog::INTERRUPT_ENABLE, 4);
    const std::uint32_t bit = 1u << irq::WDT;
    clock.advanceTo(start + 5 * 32 - 1);
    EXPECT_EQ(intc.read(IC::INTPND, 4) & bit, 0u);
    clock.advanceTo(start + 5 * 32);
    EXPECT_EQ(intc.read(IC::INTPND, 4) & bit, bit);
    // Clears the first request; otherwise the bit would still be set and the second expiry could
    // not be told apart.
    intc.write(IC::I_ISPC, bit, 4);
    clock.advanceTo(start + 15 * 32 - 1);
    EXPECT_EQ(intc.read(IC::INTPND, 4) & bit, 0u);
    clock.advanceTo(start + 15 * 32);
    EXPECT_EQ(intc.read(IC::INTPND, 4) & bit, bit);
    EXPECT_TRUE(resets.empty());
}

}  // namespace
}  // namespace emu::soc
