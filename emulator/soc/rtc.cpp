/*
 * Derives the calendar from the board clock instead of counting seconds. An anchor holds a
 * calendar second, its weekday and the clock time at which it began; now() adds the elapsed whole
 * seconds, and a calendar write changes one field of now() and sets a new anchor. Two clock events
 * drive the interrupts: a periodic tick in 128ths of a second, and a check at each new calendar
 * second that compares the time with the alarm registers. Each callback schedules its next event,
 * until the enable bits are cleared.
 */
#include "soc/rtc.h"

#include <cmath>
#include <string>

namespace emu::soc {

namespace {

constexpr std::uint64_t kSecondsPerDay = 86400;

bool leap(unsigned year) {
    return year % 4 == 0;  // exact for 2000 .. 2099
}

// The month must be 1 to 12: it indexes the table without a check.
unsigned daysIn(unsigned year, unsigned month) {
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

std::uint32_t toBcd(unsigned value) {
    return ((value / 10) << 4) | (value % 10);
}

// The value of a BCD byte, or -1 when a digit is above 9.
int fromBcd(std::uint32_t value) {
    const unsigned high = (value >> 4) & 0xF, low = value & 0xF;
    if (high > 9 || low > 9) return -1;
    return static_cast<int>(high * 10 + low);
}

// Seconds since the start of 2000. For 1 March 2000 the months add 31 + 29 = 60 days and the day
// adds none; fromSeconds takes off 31, then 29, and is back at month 3, day 1.
std::uint64_t toSeconds(const Rtc::DateTime& t) {
    std::uint64_t days = 0;
    for (unsigned year = 2000; year < t.year; ++year) days += leap(year) ? 366 : 365;
    for (unsigned month = 1; month < t.month; ++month) days += daysIn(t.year, month);
    days += t.day - 1;
    return days * kSecondsPerDay + t.hour * 3600u + t.minute * 60u + t.second;
}

Rtc::DateTime fromSeconds(std::uint64_t seconds, unsigned weekday) {
    Rtc::DateTime t;
    std::uint64_t days = seconds / kSecondsPerDay;
    const std::uint64_t rest = seconds % kSecondsPerDay;
    t.hour = static_cast<unsigned>(rest / 3600);
    t.minute = static_cast<unsigned>(rest / 60 % 60);
    t.second = static_cast<unsigned>(rest % 60);
    t.weekday = weekday;
    t.year = 2000;
    while (days >= (leap(t.year) ? 366u : 365u)) {
        days -= leap(t.year) ? 366 : 365;
        t.year = t.year == 2099 ? 2000 : t.year + 1;  // BCDYEAR wraps after 99
    }
    t.month = 1;
    while (days >= daysIn(t.year, t.month)) {
        days -= daysIn(t.year, t.month);
        ++t.month;
    }
    t.day = static_cast<unsigned>(days) + 1;
    return t;
}

}  // namespace

Rtc::Rtc(bus::Clock& clock, InterruptInputs& interrupts)
    : Device("RTC", SPAN),
      clock_(clock),
      tickLine_(interrupts, irq::TICK),
      alarmLine_(interrupts, irq::RTC),
      tick_(clock, "RTC tick",
            [this](bus::Cycles) {
                tickLine_.pulse();
                // Counts on from the time this tick was due, so rounding to cycles does not add
                // up. A count of 127 gives (127 + 1) / 128 = 1 second, a count of 0 gives 1/128.
                scheduleTick(tickAt_ + ((ticnt_ & TICK_COUNT_MASK) + 1) / 128.0);
            }),
      alarm_(clock, "RTC alarm check", [this](bus::Cycles) {
          if (alarmMatches(now())) alarmLine_.pulse();
          scheduleAlarmCheck();
      }) {
    std::vector<Register> registers = {
        // The test bits CLKSEL, CNTSEL and CLKRST are not modelled.
        {.name = "RTCCON",
         .offset = RTCCON,
         .writable = 0xF,
         .unimplemented = 0xE,
         .value = &rtccon_},
        {.name = "RTCALM",
         .offset = RTCALM,
         .writable = 0x7F,
         .value = &rtcalm_,
         .write = [this](std::uint32_t) { scheduleAlarmCheck(); }},
        {.name = "RTCRST",
         .offset = RTCRST,
         .writable = 0xF,
         .unimplemented = 0xF,
         .value = &rtcrst_},
        {.name = "TICNT",
         .offset = TICNT,
         .writable = 0xFF,
         .read = [this] { return ticnt_; },
         .write =
             [this](std::uint32_t value) {
                 const bool wasEnabled = (ticnt_ & TICK_ENABLE) != 0;
                 ticnt_ = value & 0xFF;
                 // A new count written while the tick runs leaves the pending tick in place and
                 // applies from the one after. Enabling starts a full period from now; disabling
                 // goes through scheduleTick to cancel the event.
                 if (!wasEnabled || (ticnt_ & TICK_ENABLE) == 0) {
                     scheduleTick(clock_.seconds() + ((ticnt_ & TICK_COUNT_MASK) + 1) / 128.0);
                 }
             }},
    };
    static constexpr const char* kAlarmNames[6] = {"ALMSEC", "ALMMIN", "ALMHOUR",
                                                   "ALMDAY", "ALMMON", "ALMYEAR"};
    // The order of the six fields is shared: the same index picks the register offset, the bit in
    // RTCALM and the value in alarmMatches.
    for (unsigned field = 0; field < 6; ++field) {
        registers.push_back({.name = kAlarmNames[field],
                             .offset = ALMSEC + 4 * field,
                             .writable = 0xFF,
                             .value = &alarmFields_[field]});
    }
    // The calendar: a read shows it now, a write (with RTCEN) sets the field.
    struct Calendar {
        const char* name;
        std::uint32_t offset;
        std::uint32_t (*show)(const DateTime&);
    };
    static constexpr Calendar kCalendar[] = {
        {"BCDSEC", BCDSEC, [](const DateTime& t) { return toBcd(t.second); }},
        {"BCDMIN", BCDMIN, [](const DateTime& t) { return toBcd(t.minute); }},
        {"BCDHOUR", BCDHOUR, [](const DateTime& t) { return toBcd(t.hour); }},
        {"BCDDAY", BCDDAY, [](const DateTime& t) { return toBcd(t.day); }},
        {"BCDDATE", BCDDATE, [](const DateTime& t) { return std::uint32_t{t.weekday}; }},
        {"BCDMON", BCDMON, [](const DateTime& t) { return toBcd(t.month); }},
        {"BCDYEAR", BCDYEAR, [](const DateTime& t) { return toBcd(t.year % 100); }},
    };
    const DateTime newBoard;
    for (const Calendar& field : kCalendar) {
        registers.push_back({.name = field.name,
                             .offset = field.offset,
                             .reset = field.show(newBoard),
                             .writable = 0xFF,
                             .access = Access::Computed,
                             .read = [this, show = field.show] { return show(now()); },
                             .write = [this, offset = field.offset](
                                          std::uint32_t value) { writeField(offset, value); }});
    }
    setRegisters(std::move(registers));
    // Second 0 is the start of 1 January 2000, a Saturday, so weekday 7 is Saturday and 1 is
    // Sunday.
    anchor(0, 7);
    reset();
}

// Clears the control and alarm registers and stops both events, but leaves the anchor alone: the
// calendar runs on through a reset.
void Rtc::reset() {
    rtccon_ = 0;
    rtcalm_ = 0;
    for (auto& field : alarmFields_) field = 0;
    rtcrst_ = 0;
    ticnt_ = 0;
    tick_.cancel();
    alarm_.cancel();
}

// If rounding left this a second short, an alarm check run at the start of a second would compare
// the old time and schedule itself for the same moment again.
std::uint64_t Rtc::secondsNow() const {
    const double elapsed = clock_.seconds() - anchorTime_;
    // A hair of tolerance: a second that ends at an event's cycle counts as ended there.
    return anchorSeconds_ + static_cast<std::uint64_t>(std::floor(elapsed + 1e-9));
}

Rtc::DateTime Rtc::now() const {
    const std::uint64_t seconds = secondsNow();
    // Counts midnights passed, not whole days elapsed: an anchor at 23:59:59 gives 1 a second
    // later. With weekday 7 that yields (6 + 1) % 7 + 1 = 1.
    const std::uint64_t days = seconds / kSecondsPerDay - anchorSeconds_ / kSecondsPerDay;
    const unsigned weekday = static_cast<unsigned>((anchorWeekday_ - 1 + days) % 7) + 1;
    return fromSeconds(seconds, weekday);
}

void Rtc::set(const DateTime& time) {
    anchor(toSeconds(time), time.weekday);
}

// The anchor values must be in place before the alarm check is scheduled, since that works from
// them. The new second begins at the present moment, so a fraction already elapsed is dropped.
void Rtc::anchor(std::uint64_t seconds, unsigned weekday) {
    anchorSeconds_ = seconds;
    anchorWeekday_ = weekday;
    anchorTime_ = clock_.seconds();
    scheduleAlarmCheck();
}

void Rtc::scheduleTick(double at) {
    if ((ticnt_ & TICK_ENABLE) == 0) {
        tick_.cancel();
        return;
    }
    tickAt_ = at;
    tick_.schedule(clock_.cyclesAt(at));
}

void Rtc::scheduleAlarmCheck() {
    // With no field selected alarmMatches would be true at each check, so that case counts as off.
    if ((rtcalm_ & ALARM_ENABLE) == 0 || (rtcalm_ & 0x3F) == 0) {
        alarm_.cancel();
        return;
    }
    // The start of the next second of the calendar.
    const double next = anchorTime_ + static_cast<double>(secondsNow() - anchorSeconds_ + 1);
    alarm_.schedule(clock_.cyclesAt(next));
}

// Compares in BCD, as the alarm registers hold it: minute 30 matches 0x30, while a stored 0x3A can
// match nothing.
bool Rtc::alarmMatches(const DateTime& t) const {
    const unsigned values[6] = {t.second, t.minute, t.hour, t.day, t.month, t.year % 100};
    for (unsigned field = 0; field < 6; ++field) {
        if ((rtcalm_ & (1u << field)) != 0 && toBcd(values[field]) != alarmFields_[field]) {
            return false;
        }
    }
    return true;
}

void Rtc::writeField(std::uint32_t offset, std::uint32_t value) {
    if ((rtccon_ & RTCEN) == 0) {
        logOnce(offset, "calendar write with RTCCON.RTCEN clear (ignored)");
        return;
    }
    // Each calendar register: its field and the values it may hold.
    struct Field {
        std::uint32_t offset;
        unsigned DateTime::*member;
        int low, high;
    };
    static constexpr Field kFields[] = {
        {BCDSEC, &DateTime::second, 0, 59},  {BCDMIN, &DateTime::minute, 0, 59},
        {BCDHOUR, &DateTime::hour, 0, 23},   {BCDDAY, &DateTime::day, 1, 31},
        {BCDDATE, &DateTime::weekday, 1, 7}, {BCDMON, &DateTime::month, 1, 12},
        {BCDYEAR, &DateTime::year, 0, 99},
    };
    // The write is applied to the full current time and the result becomes a real date at once, so
    // the order of writes matters. On 31 January 2001 a month of 2 gives 31 + 30 = 61 days, which
    // then reads as 3 March.
    DateTime t = now();
    const int number = fromBcd(value & 0xFF);
    for (const Field& field : kFields) {
        if (field.offset != offset) continue;
        // Bad digits arrive here as -1, which is below each lower bound and so is refused too.
        if (number < field.low || number > field.high) {
            logOnce(offset, "value " + std::to_string(value) + " is not valid BCD here (ignored)");
            return;
        }
        t.*field.member = static_cast<unsigned>(number) + (offset == BCDYEAR ? 2000u : 0u);
    }
    // A day beyond the month's end (set before the month) rolls into the next month.
    set(t);
}

void Rtc::state(StateArchive& archive) {
    // The tick's unrounded time is saved because the next period is counted from it.
    archive.field("tickAt", tickAt_);
    archive.field("rtccon", rtccon_);
    archive.field("rtcalm", rtcalm_);
    archive.field("alarmFields", alarmFields_);
    archive.field("rtcrst", rtcrst_);
    archive.field("ticnt", ticnt_);
    archive.field("anchorSeconds", anchorSeconds_);
    archive.field("anchorWeekday", anchorWeekday_);
    archive.field("anchorTime", anchorTime_);
}

}  // namespace emu::soc
