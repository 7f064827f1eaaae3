// The real-time clock and the A/D converter, programmed through their registers as firmware
// does, with board time advanced explicitly: the calendar in BCD across a leap day and a
// year's end, the tick interrupt's period, the alarm, and the converter's timing,
// end-of-conversion flag and interrupt.
#include <gtest/gtest.h>

#include "soc/adc.h"
#include "soc/interrupt_controller.h"
#include "soc/rtc.h"

namespace emu::soc {
namespace {

using IC = InterruptController;

bool pending(IC& intc, unsigned source) {
    return (intc.read(IC::INTPND, 4) & (1u << source)) != 0;
}
void clearPending(IC& intc, unsigned source) {
    intc.write(IC::I_ISPC, 1u << source, 4);
}

class RtcTest : public ::testing::Test {
protected:
    // The time as the BCD registers show it: "YY-MM-DD w hh:mm:ss".
    std::string shown() {
        char text[40];
        std::snprintf(text, sizeof text, "%02x-%02x-%02x %x %02x:%02x:%02x",
                      rtc.read(Rtc::BCDYEAR, 4), rtc.read(Rtc::BCDMON, 4), rtc.read(Rtc::BCDDAY, 4),
                      rtc.read(Rtc::BCDDATE, 4), rtc.read(Rtc::BCDHOUR, 4),
                      rtc.read(Rtc::BCDMIN, 4), rtc.read(Rtc::BCDSEC, 4));
        return text;
    }
    void setTime(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t weekday,
                 std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
        rtc.write(Rtc::RTCCON, Rtc::RTCEN, 4);
        rtc.write(Rtc::BCDYEAR, year, 4);
        rtc.write(Rtc::BCDMON, month, 4);
        rtc.write(Rtc::BCDDAY, day, 4);
        rtc.write(Rtc::BCDDATE, weekday, 4);
        rtc.write(Rtc::BCDHOUR, hour, 4);
        rtc.write(Rtc::BCDMIN, minute, 4);
        rtc.write(Rtc::BCDSEC, second, 4);
        rtc.write(Rtc::RTCCON, 0, 4);
    }
    void advanceSeconds(double seconds) {
        clock.advanceTo(clock.cyclesAt(clock.seconds() + seconds));
    }

    bus::Clock clock{64'000'000};
    IC intc{clock};
    Rtc rtc{clock, intc};
};

TEST_F(RtcTest, CountsTheCalendarInBcdAcrossLeapDaysAndYearEnds) {
    rtc.setLogger([](std::string_view) {});
    EXPECT_EQ(shown(), "00-01-01 7 00:00:00");
    advanceSeconds(0.999);
    EXPECT_EQ(shown(), "00-01-01 7 00:00:00") << "one tick before the second";
    advanceSeconds(0.001);
    EXPECT_EQ(shown(), "00-01-01 7 00:00:01");

    setTime(0x24, 0x02, 0x28, 0x4, 0x23, 0x59, 0x59);
    EXPECT_EQ(shown(), "24-02-28 4 23:59:59");
    advanceSeconds(1);
    EXPECT_EQ(shown(), "24-02-29 5 00:00:00") << "2024 is a leap year";
    advanceSeconds(86400);
    EXPECT_EQ(shown(), "24-03-01 6 00:00:00");

    setTime(0x99, 0x12, 0x31, 0x7, 0x23, 0x59, 0x58);
    advanceSeconds(2);
    EXPECT_EQ(shown(), "00-01-01 1 00:00:00") << "the year wraps after 99, the weekday after 7";

    // With RTCEN clear, and with a value that is not BCD, writes change nothing.
    rtc.write(Rtc::BCDMIN, 0x30, 4);
    rtc.write(Rtc::RTCCON, Rtc::RTCEN, 4);
    rtc.write(Rtc::BCDHOUR, 0x2A, 4);
    rtc.write(Rtc::BCDMON, 0x13, 4);
    EXPECT_EQ(shown(), "00-01-01 1 00:00:00");

    // A reset leaves the calendar running.
    rtc.reset();
    EXPECT_EQ(shown(), "00-01-01 1 00:00:00");
    EXPECT_EQ(rtc.read(Rtc::RTCCON, 4), 0u);
}

TEST_F(RtcTest, TickInterruptEveryNPlusOneOver128Seconds) {
    rtc.write(Rtc::TICNT, Rtc::TICK_ENABLE | 127, 4);  // once a second
    const double start = clock.seconds();
    advanceSeconds(0.999);
    EXPECT_FALSE(pending(intc, irq::TICK));
    advanceSeconds(0.002);
    EXPECT_TRUE(pending(intc, irq::TICK));
    clearPending(intc, irq::TICK);

    rtc.write(Rtc::TICNT, Rtc::TICK_ENABLE | 127, 4);  // rewriting keeps the pace
    advanceSeconds(1.0);
    EXPECT_TRUE(pending(intc, irq::TICK));
    clearPending(intc, irq::TICK);
    EXPECT_NEAR(clock.seconds() - start, 2.001, 1e-6);

    rtc.write(Rtc::TICNT, 0, 4);
    rtc.write(Rtc::TICNT, Rtc::TICK_ENABLE | 15, 4);  // 16/128 s = 125 ms
    int ticks = 0;
    for (int ms = 0; ms < 1000; ++ms) {
        advanceSeconds(0.001);
        if (pending(intc, irq::TICK)) {
            ++ticks;
            clearPending(intc, irq::TICK);
        }
    }
    EXPECT_EQ(ticks, 8);
    rtc.write(Rtc::TICNT, 15, 4);  // disabled
    advanceSeconds(1);
    EXPECT_FALSE(pending(intc, irq::TICK));
}

TEST_F(RtcTest, AlarmRequestsTheRtcInterruptWhenTheComparedFieldsMatch) {
    setTime(0x26, 0x12, 0x22, 0x3, 0x10, 0x59, 0x50);
    rtc.write(Rtc::ALMHOUR, 0x11, 4);
    rtc.write(Rtc::ALMMIN, 0x00, 4);
    rtc.write(Rtc::ALMSEC, 0x05, 4);
    rtc.write(Rtc::RTCALM, Rtc::ALARM_ENABLE | 0x7, 4);  // hour, minute, second
    advanceSeconds(14.5);
    EXPECT_FALSE(pending(intc, irq::RTC)) << "11:00:04";
    advanceSeconds(1);
    EXPECT_TRUE(pending(intc, irq::RTC)) << "11:00:05";
    clearPending(intc, irq::RTC);
    advanceSeconds(1);
    EXPECT_FALSE(pending(intc, irq::RTC)) << "only in the matching second";

    // Seconds only: once a minute; the global enable off: never.
    rtc.write(Rtc::RTCALM, Rtc::ALARM_ENABLE | 0x1, 4);
    advanceSeconds(60);
    EXPECT_TRUE(pending(intc, irq::RTC));
    clearPending(intc, irq::RTC);
    rtc.write(Rtc::RTCALM, 0x1, 4);
    advanceSeconds(60);
    EXPECT_FALSE(pending(intc, irq::RTC));
}

class AdcTest : public ::testing::Test {
protected:
    bus::Clock clock{64'000'000};
    IC intc{clock};
    Adc adc{clock, intc};
};

TEST_F(AdcTest, ConvertsTheSelectedInputAfterItsConversionTime) {
    EXPECT_EQ(adc.read(Adc::ADCCON, 4), Adc::SLEEP) << "reset value";
    adc.setInput(3, 700);
    adc.setInput(5, 5000);  // above full scale
    EXPECT_EQ(adc.input(5), 1023u);
    adc.write(Adc::ADCPSR, 19, 4);  // 2 x 20 x 16 = 640 cycles
    adc.write(Adc::ADCCON, (3u << Adc::MUX_SHIFT) | Adc::ENABLE_START, 4);
    EXPECT_EQ(adc.read(Adc::ADCCON, 4), 3u << Adc::MUX_SHIFT) << "start bit clears, no flag";
    const bus::Cycles started = clock.now();
    adc.setInput(3, 100);  // the input was sampled at the start
    clock.advanceTo(started + 639);
    EXPECT_EQ(adc.read(Adc::ADCCON, 4) & Adc::FLAG, 0u);
    EXPECT_FALSE(pending(intc, irq::ADC));
    clock.advanceTo(started + 640);
    EXPECT_NE(adc.read(Adc::ADCCON, 4) & Adc::FLAG, 0u);
    EXPECT_TRUE(pending(intc, irq::ADC));
    EXPECT_EQ(adc.read(Adc::ADCDAT, 4), 700u);

    // Read-start mode: each read of ADCDAT returns the last result and starts the next.
    clearPending(intc, irq::ADC);
    adc.write(Adc::ADCCON, (5u << Adc::MUX_SHIFT) | Adc::READ_START, 4);
    EXPECT_EQ(adc.read(Adc::ADCDAT, 4), 700u);
    EXPECT_EQ(adc.read(Adc::ADCCON, 4) & Adc::FLAG, 0u) << "converting again";
    clock.advanceBy(640);
    EXPECT_TRUE(pending(intc, irq::ADC));
    EXPECT_EQ(adc.read(Adc::ADCDAT, 4), 1023u);

    // In sleep mode nothing converts (after the conversion that last read started).
    adc.setLogger([](std::string_view) {});
    clock.advanceBy(640);
    clearPending(intc, irq::ADC);
    adc.write(Adc::ADCCON, Adc::SLEEP | Adc::ENABLE_START, 4);
    clock.advanceBy(10000);
    EXPECT_FALSE(pending(intc, irq::ADC));
    EXPECT_THROW(adc.setInput(8, 1), std::out_of_range);
}

}  // namespace
}  // namespace emu::soc
