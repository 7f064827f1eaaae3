// Timers and delays of the board-support library on the emulated board (bring-up test
// image, after its start-up calibrations): durations in board time, timer-3 stopwatch and
// time-out, timer-0 programming and interrupt counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bringup_test_image.h"
#include "harness/harness.h"

namespace {

// Timer and interrupt-controller registers at fixed addresses, read back directly so the tests see
// what the driver really programmed.
constexpr std::uint32_t TCFG0 = 0x01D50000;
constexpr std::uint32_t TCFG1 = 0x01D50004;
constexpr std::uint32_t TCON = 0x01D50008;
constexpr std::uint32_t TCNTB0 = 0x01D5000C;
constexpr std::uint32_t INTMSK = 0x01E0000C;
// Memory word holding the address of the timer-0 interrupt handler, so comparing it with a
// symbol's address shows which handler is installed.
constexpr std::uint32_t PISR_TIMER0 = 0x0C7FFF54;
// Bits of INTMSK, where a set bit blocks the interrupt. Timer 0 gets through only while its own
// bit and the global bit are both clear.
constexpr std::uint32_t BIT_TIMER0 = 1u << 13;
constexpr std::uint32_t BIT_GLOBAL = 1u << 26;
constexpr std::uint32_t TIMER_ONE_SHOT = 0;
constexpr std::uint32_t TIMER_INTERVAL = 1;

// Fixture with board-time measurement and access to the interrupt count kept by the image's
// counting handler. Opening or closing timer 0 does not reset that count, so tests compare
// differences or running totals.
class Timers : public bringup_test::BringupImage {
protected:
    // Board time a call takes.
    double timed(std::string_view function, std::initializer_list<std::uint32_t> args) {
        // The clock is the board's, not the host's, so results do not depend on how fast the
        // emulation runs. The cost of the call itself is included.
        const double start = fw_.seconds();
        fw_.call(function, args, 60.0);
        return fw_.seconds() - start;
    }

    std::uint32_t interrupts() { return fw_.read32(fw_.symbol("timer0_interrupts")); }
    std::uint32_t countingHandler() { return fw_.symbol("isr_count_timer0"); }
};

TEST_F(Timers, SoftwareDelaysTakeTheirTimeWithinOnePercent) {
    // The tolerances are absolute, each one percent of its duration: 0.0003 s for 30 ms.
    EXPECT_NEAR(timed("sw_delay_ms", {1000}), 1.0, 0.01);
    EXPECT_NEAR(timed("sw_delay_s", {3}), 3.0, 0.03);
    EXPECT_NEAR(timed("sw_delay_ms", {30}), 0.030, 0.0003);
}

TEST_F(Timers, TimerThreeDelaysCountRealTime) {
    // Each pass is one period plus the time to program the timer.
    EXPECT_NEAR(timed("timer3_delay_ms", {50}), 0.050, 0.0005);
    EXPECT_NEAR(timed("timer3_delay_s", {2}), 2.0, 0.002);
}

TEST_F(Timers, ZeroDelaysReturnAtOnce) {
    for (const char* delay : {"sw_delay_ms", "sw_delay_s", "timer3_delay_ms", "timer3_delay_s"}) {
        // 20 us is well below one 100 us tick of timer 3, so waiting even a single tick for a zero
        // argument would fail.
        EXPECT_LT(timed(delay, {0}), 20e-6) << delay;
    }
}

// The loop counts of the software delays live in the driver.
constexpr const char* LOOP_S = "(anonymous namespace)::loop_s";
constexpr const char* LOOP_MS = "(anonymous namespace)::loop_ms";

// A later timers_init measures again and replaces whatever the counts were.
TEST_F(Timers, EveryTimersInitRecalibrates) {
    const std::uint32_t calibrated = fw_.read32(fw_.symbol(LOOP_S));
    // Spoils both counts first. With loop_ms at 0 a 100 ms delay ends at once, which proves that
    // the delay uses the stored count and that the later 0.1 s comes from the new calibration.
    fw_.write32(fw_.symbol(LOOP_S), 10);
    fw_.write32(fw_.symbol(LOOP_MS), 0);
    EXPECT_LT(timed("sw_delay_ms", {100}), 20e-6);
    fw_.call("timers_init");
    EXPECT_NEAR(static_cast<double>(fw_.read32(fw_.symbol(LOOP_S))), calibrated,
                calibrated * 0.002);
    EXPECT_EQ(fw_.read32(fw_.symbol(LOOP_MS)), fw_.read32(fw_.symbol(LOOP_S)) / 1000);
    EXPECT_NEAR(timed("sw_delay_ms", {100}), 0.1, 0.001);
}

// The calibration neither divides by zero nor overflows its 32-bit count when the
// measurement comes out impossibly short (below 3 ticks): the count saturates. Here the
// measured loop is cut to no iterations, so the stopwatch reads 0 or 1 ticks.
TEST_F(Timers, CalibrationSaturatesOnATooShortMeasurement) {
    const int hook =
        fw_.onEntry("(anonymous namespace)::countdown(unsigned long)", [&] { fw_.setReg(0, 0); });
    fw_.call("timers_init", {}, 5.0);
    fw_.removeHook(hook);
    EXPECT_EQ(fw_.read32(fw_.symbol(LOOP_S)), 0xFFFFFFFFu);
    EXPECT_EQ(fw_.read32(fw_.symbol(LOOP_MS)), 0xFFFFFFFFu / 1000);
}

TEST_F(Timers, StopwatchCountsHundredMicrosecondTicksAndSaturates) {
    fw_.call("timer3_start");
    fw_.runFor(0.5);
    const std::uint32_t ticks = fw_.call("timer3_stop");
    // 0.5 s at 100 us per tick is 5000; the margin of 2 covers the start and stop calls.
    EXPECT_NEAR(static_cast<double>(ticks), 5000.0, 2.0);

    fw_.call("timer3_start");
    fw_.runFor(7.0);  // longer than 65535 ticks
    // 7 s would be 70000 ticks, more than 16 bits hold; a wrapped count would read about 4464
    // instead.
    EXPECT_EQ(fw_.call("timer3_stop"), 65535u);
}

TEST_F(Timers, TimeoutExpiresAfterItsTicksAndStaysExpired) {
    fw_.call("timer3_start_timeout", {50});  // 5 ms
    EXPECT_EQ(fw_.call("timer3_timeout"), 0u);
    // The two runs bracket the 5 ms limit: about 4.7 ms is still short of it, about 5.3 ms is past
    // it.
    fw_.runFor(0.0047);
    EXPECT_EQ(fw_.call("timer3_timeout"), 0u);
    fw_.runFor(0.0006);
    EXPECT_EQ(fw_.call("timer3_timeout"), 1u);
    fw_.runFor(1.0);
    EXPECT_EQ(fw_.call("timer3_timeout"), 1u);
}

TEST_F(Timers, ZeroTimeoutReturnsAndHasExpired) {
    EXPECT_LT(timed("timer3_start_timeout", {0}), 0.001);
    EXPECT_EQ(fw_.call("timer3_timeout"), 1u);
}

// One rate and the timer-0 settings expected for it. The count is 64 MHz / (prescaler + 1) /
// division, rounded down, where divider codes 4, 3 and 0 divide by 32, 16 and 2. For 11 ticks per
// second: 64000000 / 5 / 32 = 400000, and 400000 / 11 gives 36363.
struct TickCase {
    std::uint32_t tps;
    std::uint32_t prescaler;
    std::uint32_t divider;
    std::uint32_t count;
};

class TimerZeroTick : public Timers, public testing::WithParamInterface<TickCase> {};

TEST_P(TimerZeroTick, ChoosesPrescalerDividerAndCountByRange) {
    const TickCase c = GetParam();
    fw_.call("timer0_open_tick", {countingHandler(), c.tps});
    // Only the fields of timer 0 are compared; the masks drop the bits of these registers that
    // belong to other timers.
    EXPECT_EQ(fw_.read32(TCFG0) & 0xFF, c.prescaler);
    EXPECT_EQ(fw_.read32(TCFG1) & 0xF, c.divider);
    EXPECT_EQ(fw_.read32(TCNTB0), c.count);
    // 0x9 is bit 0 (start) plus bit 3 (auto-reload). Bit 1, the manual update that loads the
    // count, has to be clear again for the timer to run.
    EXPECT_EQ(fw_.read32(TCON) & 0xF, 0x9u) << "started with auto-reload";
    EXPECT_EQ(fw_.read32(PISR_TIMER0), countingHandler());
    EXPECT_EQ(fw_.read32(INTMSK) & (BIT_TIMER0 | BIT_GLOBAL), 0u);
    fw_.call("timer0_close");
}

// The cases sit on both sides of each range limit: 10/11, 100/101 and 1000/1001. Every count fits
// the 16-bit timer, the largest being 40000.
INSTANTIATE_TEST_SUITE_P(Ranges, TimerZeroTick,
                         testing::Values(TickCase{1, 0x31, 4, 40000}, TickCase{10, 0x31, 4, 4000},
                                         TickCase{11, 4, 4, 36363}, TickCase{100, 4, 4, 4000},
                                         TickCase{101, 0, 3, 39603}, TickCase{1000, 0, 3, 4000},
                                         TickCase{1001, 0, 0, 31968}, TickCase{65535, 0, 0, 488}),
                         [](const auto& paramInfo) {
                             // Test names must be unique and alphanumeric, which holds because no
                             // rate appears twice.
                             return "tps" + std::to_string(paramInfo.param.tps);
                         });

TEST_F(Timers, TickInterruptsComeAtTheirRate) {
    for (std::uint32_t tps : {10u, 100u, 1000u}) {
        const std::uint32_t before = interrupts();
        fw_.call("timer0_open_tick", {countingHandler(), tps});
        fw_.runFor(1.0);
        fw_.call("timer0_close");
        // One interrupt of slack for where the window cuts the period, plus 0.1 percent of the
        // rate: 2 at 1000 ticks per second.
        EXPECT_NEAR(static_cast<double>(interrupts() - before), tps, 1.0 + tps * 0.001) << tps;
    }
}

// A rate of zero has no period to divide out, so the call must leave the mask alone and the
// default handler in place.
TEST_F(Timers, ZeroTicksPerSecondOpensNothing) {
    const std::uint32_t maskBefore = fw_.read32(INTMSK);
    fw_.call("timer0_open_tick", {countingHandler(), 0});
    EXPECT_EQ(fw_.read32(INTMSK), maskBefore);
    EXPECT_EQ(fw_.read32(PISR_TIMER0), fw_.symbol("isr_TIMER0_dummy"));
}

TEST_F(Timers, AlarmComesOnceOrEveryPeriod) {
    fw_.call("timer0_open_ms", {countingHandler(), 500, TIMER_INTERVAL});
    // 500 ms at 10 counts per millisecond, the same 100 us step as timer 3.
    EXPECT_EQ(fw_.read32(TCNTB0), 5000u);
    EXPECT_EQ(fw_.read32(TCON) & 0x8, 0x8u) << "auto-reload on";
    fw_.runFor(1.25);
    // Periods end at 0.5 s and 1.0 s; the third would end at 1.5 s, after the run.
    EXPECT_EQ(interrupts(), 2u);
    fw_.call("timer0_close");

    fw_.call("timer0_open_ms", {countingHandler(), 500, TIMER_ONE_SHOT});
    EXPECT_EQ(fw_.read32(TCNTB0), 5000u);
    EXPECT_EQ(fw_.read32(TCON) & 0x8, 0u) << "auto-reload off";
    fw_.runFor(0.49);
    // Still the 2 from the interval part. The single alarm is due at 0.5 s, and the further 1.0 s
    // would expose a repeat.
    EXPECT_EQ(interrupts(), 2u);
    fw_.runFor(1.0);
    EXPECT_EQ(interrupts(), 3u);
}

TEST_F(Timers, CloseRestoresTheDefaultHandlerAndMasksOnlyTimerZero) {
    // The second pass sets the global mask bit before closing, so a close that cleared or set that
    // bit by itself would fail one of the passes.
    for (bool globalMasked : {false, true}) {
        fw_.call("timer0_open_tick", {countingHandler(), 100});
        if (globalMasked) {
            fw_.write32(INTMSK, fw_.read32(INTMSK) | BIT_GLOBAL);
        }
        fw_.call("timer0_close");
        EXPECT_EQ(fw_.read32(PISR_TIMER0), fw_.symbol("isr_TIMER0_dummy"));
        EXPECT_EQ(fw_.read32(INTMSK) & BIT_TIMER0, BIT_TIMER0);
        EXPECT_EQ(fw_.read32(INTMSK) & BIT_GLOBAL, globalMasked ? BIT_GLOBAL : 0u);
        EXPECT_EQ(fw_.read32(TCON) & 0xF, 0u) << "stopped";
        const std::uint32_t count = interrupts();
        // At 100 ticks per second, interrupts still reaching the counting handler would add about
        // 10 here.
        fw_.runFor(0.1);
        EXPECT_EQ(interrupts(), count);
    }
}

}  // namespace
