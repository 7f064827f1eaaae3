// S3C44B0X real-time clock (base 0x01D70000): the calendar in BCD (BCDSEC .. BCDYEAR), the
// alarm (RTCALM, ALMSEC .. ALMYEAR) and the tick interrupt (TICNT), all in board time.
//
// The chip's RTC runs from its own 32.768 kHz crystal, so the model counts board seconds
// (bus::Clock::seconds), not MCLK cycles: a PLL change does not change the clock's pace.
// The calendar covers 2000 to 2099 (BCDYEAR holds two digits; every fourth year is a leap
// year). A new board reads 2000-01-01 (a Saturday, day of week 7 with Sunday 1) 00:00:00;
// a reset clears the control, alarm and tick registers but not the calendar, which the
// board's battery keeps running.
//
// How unclear documentation was read:
// - RTCCON[0] (RTCEN) must be set for writes to the BCD registers to reach the calendar;
//   with it clear they are ignored (logged once). Reads work either way. A write sets the
//   field and restarts the second: the next second begins one second after the write.
//   A write of a value that is not valid BCD for its field is ignored and logged.
// - BCDDAY is the day of the month, BCDDATE the day of the week (1 to 7), as the board's
//   headers name them; the day of the week advances at midnight.
// - TICNT[7] enables the tick interrupt (TICK), TICNT[6:0] = n gives one every (n + 1) / 128
//   s, counted from the write that enabled it.
// - RTCALM[6] enables the alarm, bits 5..0 compare year, month, day of month, hour, minute,
//   second with ALMYEAR .. ALMSEC; the RTC interrupt is requested at the start of every
//   second in which all compared fields match (no compared field: never).
// Not modelled: RTCCON's test bits (CLKSEL, CNTSEL, CLKRST), the round reset (RTCRST), the
// RTC's clock gate in CLKCON. After a PLL change the next tick or alarm check may land up to
// one period off once; the calendar itself stays exact.
#pragma once

#include <cstdint>

#include "bus/clock.h"
#include "soc/device.h"
#include "soc/interrupt_line.h"
#include "soc/interrupt_sources.h"

namespace emu::soc {

class Rtc : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01D70000;
    static constexpr std::uint32_t SPAN = 0x90;

    static constexpr std::uint32_t RTCCON = 0x40;
    static constexpr std::uint32_t RTCALM = 0x50;
    static constexpr std::uint32_t ALMSEC = 0x54;
    static constexpr std::uint32_t ALMMIN = 0x58;
    static constexpr std::uint32_t ALMHOUR = 0x5C;
    static constexpr std::uint32_t ALMDAY = 0x60;
    static constexpr std::uint32_t ALMMON = 0x64;
    static constexpr std::uint32_t ALMYEAR = 0x68;
    static constexpr std::uint32_t RTCRST = 0x6C;
    static constexpr std::uint32_t BCDSEC = 0x70;
    static constexpr std::uint32_t BCDMIN = 0x74;
    static constexpr std::uint32_t BCDHOUR = 0x78;
    static constexpr std::uint32_t BCDDAY = 0x7C;   // day of the month
    static constexpr std::uint32_t BCDDATE = 0x80;  // day of the week
    static constexpr std::uint32_t BCDMON = 0x84;
    static constexpr std::uint32_t BCDYEAR = 0x88;
    static constexpr std::uint32_t TICNT = 0x8C;

    static constexpr std::uint32_t RTCEN = 1u << 0;         // RTCCON: calendar writable
    static constexpr std::uint32_t ALARM_ENABLE = 1u << 6;  // RTCALM: global alarm enable
    static constexpr std::uint32_t TICK_ENABLE = 1u << 7;   // TICNT
    static constexpr std::uint32_t TICK_COUNT_MASK = 0x7F;

    // A moment of the calendar, in plain numbers.
    struct DateTime {
        unsigned year = 2000;  // 2000 .. 2099
        unsigned month = 1;
        unsigned day = 1;      // of the month
        unsigned weekday = 7;  // 1 Sunday .. 7 Saturday
        unsigned hour = 0;
        unsigned minute = 0;
        unsigned second = 0;
    };

    Rtc(bus::Clock& clock, InterruptInputs& interrupts);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    // The calendar now; set() moves it (for tests and front ends: a board's "battery").
    DateTime now() const;
    void set(const DateTime& time);

private:
    std::uint64_t secondsNow() const;  // whole seconds since 2000-01-01 00:00:00
    void anchor(std::uint64_t seconds, unsigned weekday);
    void writeField(std::uint32_t offset, std::uint32_t value);
    void scheduleTick(double at);
    void scheduleAlarmCheck();
    bool alarmMatches(const DateTime& time) const;

    bus::Clock& clock_;
    InterruptLine tickLine_;   // TICK
    InterruptLine alarmLine_;  // RTC
    bus::Event tick_;
    bus::Event alarm_;
    double tickAt_ = 0;  // board time of the pending tick
    std::uint32_t rtccon_ = 0;
    std::uint32_t rtcalm_ = 0;
    std::uint32_t alarmFields_[6] = {};  // ALMSEC .. ALMYEAR as written
    std::uint32_t rtcrst_ = 0;
    std::uint32_t ticnt_ = 0;
    std::uint64_t anchorSeconds_ = 0;  // calendar seconds at anchorTime_
    unsigned anchorWeekday_ = 7;
    double anchorTime_ = 0;  // board seconds
};

}  // namespace emu::soc
