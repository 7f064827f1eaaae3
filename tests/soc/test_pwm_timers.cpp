/*
 * Checks the PWM timers to the exact cycle: how fast they count, when they reach zero and request
 * an interrupt, and what stopping, reloading or reconfiguring does to a count in progress. A timer
 * is started in two TCON writes, first a manual update that loads the count from its buffer, then
 * the start bit with the update bit cleared. Tests note the clock at the start, advance to one
 * cycle before an expected event and then to the event itself, which catches errors of a single
 * cycle. Requests are seen through the interrupt controller, where they stay pending until
 * acknowledged.
 */
#include <gtest/gtest.h>

#include "soc/interrupt_controller.h"
#include "soc/pwm_timers.h"

namespace emu::soc {
namespace {

using IC = InterruptController;
using T = PwmTimers;
constexpr std::uint32_t BIT(unsigned source) {
    return 1u << source;
}

class PwmTimersTest : public ::testing::Test {
protected:
    PwmTimersTest() { clock.setNow(1000); }  // not at 0, to catch absolute-time mistakes

    // Changes only the named fields, because TCON, TCFG0 and TCFG1 are shared by several timers.
    void rmw(std::uint32_t offset, std::uint32_t clear, std::uint32_t set) {
        timers.write(offset, (timers.read(offset, 4) & ~clear) | set, 4);
    }
    // The timer-3 load-and-start of the system's timer driver.
    void timer3LoadAndStart() {
        // Loads the count while stopped, then starts with the update bit off. The mask also clears
        // timer 3's auto-reload bit, so it runs once and stops at zero.
        rmw(T::TCON, 0xF0000, 0x20000);
        rmw(T::TCON, 0xF0000, 0x10000);
    }
    // Stopwatch time base: prescaler 199, divider 1/32 = 6400 cycles per tick (100 us).
    void timer3TenKilohertz(std::uint32_t count) {
        rmw(T::TCFG0, 0xFF00, 199u << 8);
        rmw(T::TCFG1, 0xF000, 0x4000);
        timers.write(T::TCNTB(3), count, 4);
        timer3LoadAndStart();
    }
    std::uint32_t tcnto3() { return timers.read(0x38, 4); }
    // Source numbers fall as timer numbers rise, hence the subtraction.
    bool pendingTimer(unsigned n) { return (intc.read(IC::INTPND, 4) & BIT(irq::TIMER0 - n)) != 0; }

    bus::Clock clock;
    InterruptController intc{clock};
    PwmTimers timers{clock, intc};
};

// (199 + 1) * 32 cycles.
constexpr bus::Cycles TICK = 6400;

TEST_F(PwmTimersTest, StopwatchCountsTicksAndKeepsItsValueWhenStopped) {
    const bus::Cycles start = clock.now();
    timer3TenKilohertz(0xFFFF);
    EXPECT_EQ(tcnto3(), 0xFFFFu);
    clock.advanceTo(start + TICK - 1);
    EXPECT_EQ(tcnto3(), 0xFFFFu);
    clock.advanceTo(start + TICK);
    EXPECT_EQ(tcnto3(), 0xFFFEu);
    // Stopping halfway through the eleventh tick must count ten whole ticks, not round up.
    clock.advanceTo(start + 10 * TICK + TICK / 2);
    rmw(T::TCON, 0x10000, 0);  // stop
    EXPECT_EQ(0xFFFF - tcnto3(), 10u);
    clock.advanceBy(100 * TICK);
    EXPECT_EQ(0xFFFF - tcnto3(), 10u);
}

TEST_F(PwmTimersTest, OneShotTimeoutReachesZeroAfterExactlyNTicksAndStaysThere) {
    const bus::Cycles start = clock.now();
    timer3TenKilohertz(3);
    clock.advanceTo(start + 3 * TICK - 1);
    EXPECT_EQ(tcnto3(), 1u);
    EXPECT_FALSE(pendingTimer(3));
    clock.advanceTo(start + 3 * TICK);
    EXPECT_EQ(tcnto3(), 0u);
    EXPECT_TRUE(pendingTimer(3));
    intc.write(IC::I_ISPC, BIT(irq::TIMER3), 4);
    // With auto-reload off, a thousand more ticks bring neither a reload nor a second request.
    clock.advanceBy(1000 * TICK);
    EXPECT_EQ(tcnto3(), 0u);
    EXPECT_FALSE(pendingTimer(3));
}

TEST_F(PwmTimersTest, AutoReloadIntervalRepeatsEveryCountPlusOneTicksWithNewBufferValues) {
    // The driver's 5 ms interval alarm on timer 0: 10 kHz, count 50, auto-reload.
    rmw(T::TCFG0, 0xFF, 0xC7);
    rmw(T::TCFG1, 0xF, 4);
    timers.write(T::TCNTB(0), 50, 4);
    const bus::Cycles start = clock.now();
    // 0xA is auto-reload with manual update, and 0x9 is auto-reload with start.
    rmw(T::TCON, 0xF, 0xA);
    rmw(T::TCON, 0xF, 0x9);
    // The reload takes a tick of its own, so zeros are 51 ticks apart after the first: 50, then
    // 101.
    const bus::Cycles zeros[] = {start + 50 * TICK, start + 101 * TICK};
    for (bus::Cycles zero : zeros) {
        clock.advanceTo(zero - 1);
        EXPECT_FALSE(pendingTimer(0));
        clock.advanceTo(zero);
        EXPECT_TRUE(pendingTimer(0));
        EXPECT_EQ(timers.read(T::TCNTO(0), 4), 0u);
        intc.write(IC::I_ISPC, BIT(irq::TIMER0), 4);
    }
    // Reloaded one tick after reaching zero.
    clock.advanceTo(start + 102 * TICK);
    EXPECT_EQ(timers.read(T::TCNTO(0), 4), 50u);
    // A new count applies from the next reload on.
    timers.write(T::TCNTB(0), 10, 4);
    // The buffer reads back the new value at once, while the running count from 50 goes on
    // undisturbed.
    EXPECT_EQ(timers.read(T::TCNTB(0), 4), 10u);
    // Zero at 101 + 51 = 152 still belongs to the old count. The reload at 153 takes 10, so the
    // next zero comes at 163.
    clock.advanceTo(start + 152 * TICK);
    EXPECT_TRUE(pendingTimer(0));
    intc.write(IC::I_ISPC, BIT(irq::TIMER0), 4);
    clock.advanceTo(start + 163 * TICK - 1);
    EXPECT_FALSE(pendingTimer(0));
    clock.advanceTo(start + 163 * TICK);
    EXPECT_TRUE(pendingTimer(0));
}

TEST_F(PwmTimersTest, PrescalerAndDividerSetTheTickOfEachTimer) {
    struct Case {
        unsigned timer;
        std::uint32_t prescaler, divider;
        bus::Cycles tick;
    };
    // A tick is (prescaler + 1) * (2 << divider) cycles; for timer 2 that is 50 * 32 = 1600.
    const Case cases[] = {{0, 0, 0, 2},      {1, 0, 3, 16},   {0, 4, 4, 160}, {2, 0x31, 4, 1600},
                          {3, 255, 1, 1024}, {4, 63, 2, 512}, {5, 7, 4, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        timers.reset();
        // The latched requests belong to the interrupt controller, so they are cleared separately
        // from the timers' reset.
        intc.write(IC::I_ISPC, 0xFFFFFFFF, 4);
        // Timers share a prescaler byte in pairs (0 and 1, 2 and 3, 4 and 5), while each has its
        // own 4-bit divider field.
        timers.write(T::TCFG0, c.prescaler << (8 * (c.timer / 2)), 4);
        timers.write(T::TCFG1, c.divider << (4 * c.timer), 4);
        EXPECT_EQ(timers.tickCycles(c.timer), c.tick);
        timers.write(T::TCNTB(c.timer), 2, 4);
        const bus::Cycles start = clock.now();
        timers.write(T::TCON, T::TCON_MANUAL_UPDATE(c.timer), 4);
        timers.write(T::TCON, T::TCON_START(c.timer), 4);
        clock.advanceTo(start + 2 * c.tick - 1);
        EXPECT_EQ(timers.read(T::TCNTO(c.timer), 4), 1u);
        EXPECT_FALSE(pendingTimer(c.timer));
        clock.advanceTo(start + 2 * c.tick);
        EXPECT_TRUE(pendingTimer(c.timer));
    }
}

TEST_F(PwmTimersTest, ReadModifyWriteForTimer3LeavesARunningTimer0Alone) {
    timers.write(T::TCFG1, 0, 4);  // timer 0: 2 cycles per tick
    timers.write(T::TCNTB(0), 1000, 4);
    const bus::Cycles start = clock.now();
    rmw(T::TCON, 0xF, 0xA);
    rmw(T::TCON, 0xF, 0x9);
    // Timer 0 is 350 ticks into its 1000 when timer 3 is set up. A reload or a lost start bit
    // would move its zero away from cycle 2000.
    clock.advanceBy(700);
    timer3TenKilohertz(5);  // TCON read-modify-writes with timer 0's bits set
    rmw(T::TCON, 0x10000, 0);
    clock.advanceTo(start + 2000 - 1);
    EXPECT_FALSE(pendingTimer(0));
    clock.advanceTo(start + 2000);
    EXPECT_TRUE(pendingTimer(0));
}

TEST_F(PwmTimersTest, ManualUpdateReloadsARunningTimerAndStopRestartResumes) {
    timers.write(T::TCNTB(5), 100, 4);
    timers.write(T::TCON, T::TCON_MANUAL_UPDATE(5), 4);
    timers.write(T::TCON, T::TCON_START(5), 4);
    clock.advanceBy(2 * 60);  // 60 ticks of 2 cycles
    EXPECT_EQ(timers.read(T::TCNTO(5), 4), 40u);
    timers.write(T::TCON, T::TCON_START(5) | T::TCON_MANUAL_UPDATE(5), 4);
    // The update takes effect on a running timer at once, without waiting for zero.
    EXPECT_EQ(timers.read(T::TCNTO(5), 4), 100u);
    timers.write(T::TCON, T::TCON_START(5), 4);
    clock.advanceBy(2 * 30);
    timers.write(T::TCON, 0, 4);
    clock.advanceBy(1000);
    EXPECT_EQ(timers.read(T::TCNTO(5), 4), 70u);
    // Started without a manual update, the timer goes on from 70 instead of the buffer's 100, so
    // zero comes after 140 cycles.
    timers.write(T::TCON, T::TCON_START(5), 4);
    const bus::Cycles resumed = clock.now();
    clock.advanceTo(resumed + 2 * 70 - 1);
    EXPECT_FALSE(pendingTimer(5));
    clock.advanceTo(resumed + 2 * 70);
    EXPECT_TRUE(pendingTimer(5));
}

TEST_F(PwmTimersTest, DmaSelectionReplacesTheInterrupt) {
    timers.write(T::TCFG1, 1u << 24, 4);  // timer 0 to DMA
    timers.write(T::TCNTB(0), 1, 4);
    timers.write(T::TCON, T::TCON_MANUAL_UPDATE(0), 4);
    timers.write(T::TCON, T::TCON_START(0), 4);
    clock.advanceBy(10);
    // Reading zero proves the timer did run out, so the missing request is due to the DMA
    // selection.
    EXPECT_EQ(timers.read(T::TCNTO(0), 4), 0u);
    EXPECT_FALSE(pendingTimer(0));
}

}  // namespace
}  // namespace emu::soc
