/*
 * Runs six down counters on the board clock and turns register writes into starts, freezes and
 * rate changes. Writes to TCNTB and TCMPB merely fill buffers; writeTcon loads them into a counter
 * and starts or holds it, and writeConfiguration restarts the counts whose tick length changed.
 * When a counter runs out, reachZero begins the next period and pulses the interrupt line.
 * Register entries and callbacks point into the object, so it must stay at its address.
 */
#include "soc/pwm_timers.h"

#include <string>

namespace emu::soc {

namespace {
constexpr std::uint32_t COUNT_MASK = 0xFFFF;
constexpr std::uint32_t TCFG0_MASK = 0xFFFFFFFF;
constexpr std::uint32_t TCFG1_MASK = 0x0FFFFFFF;
// Bits 5 to 7 stay clear: the dead zone is bit 4 and timer 1 starts at bit 8. Timer 5 has no
// inverter, so its three bits end at 26.
constexpr std::uint32_t TCON_MASK = 0x07FFFF1F;
constexpr std::uint32_t LARGEST_DIVIDER_SELECTION = 4;  // 1/32
}  // namespace

PwmTimers::PwmTimers(bus::Clock& clock, InterruptInputs& interrupts)
    : Device("PWM timers", 0x50), clock_(clock) {
    for (unsigned n = 0; n < TIMER_COUNT; ++n) {
        lines_.emplace_back(interrupts, irq::TIMER0 - n);
        counters_.push_back(
            std::make_unique<DownCounter>(clock, "PWM timer " + std::to_string(n) + " zero",
                                          [this, n](bus::Cycles due) { reachZero(n, due); }));
    }
    std::vector<Register> registers = {
        {.name = "TCFG0",
         .offset = TCFG0,
         .writable = TCFG0_MASK,
         .read = [this] { return tcfg0_; },
         .write = [this](std::uint32_t value) { writeConfiguration(TCFG0, value); },
         .steady = true},
        {.name = "TCFG1",
         .offset = TCFG1,
         .writable = TCFG1_MASK,
         .read = [this] { return tcfg1_; },
         .write = [this](std::uint32_t value) { writeConfiguration(TCFG1, value); },
         .steady = true},
        // The TOUT outputs (inverters, dead zone) are not modelled.
        {.name = "TCON",
         .offset = TCON,
         .writable = TCON_MASK,
         .unimplemented = TCON_DEAD_ZONE | TCON_INVERTER(0) | TCON_INVERTER(1) | TCON_INVERTER(2) |
                          TCON_INVERTER(3) | TCON_INVERTER(4),
         .read = [this] { return tcon_; },
         .write = [this](std::uint32_t value) { writeTcon(value); },
         .steady = true},
    };
    for (unsigned n = 0; n < TIMER_COUNT; ++n) {
        const std::string number = std::to_string(n);
        registers.push_back({.name = "TCNTB" + number,
                             .offset = TCNTB(n),
                             .writable = COUNT_MASK,
                             .value = &timers_[n].countBuffer,
                             .steady = true});
        // Timer 5 has no compare buffer: TCMPB(5) would give 0x10 + 5 x 0x0C = 0x4C, which is the
        // offset of TCNTO5.
        if (n < 5) {
            registers.push_back({.name = "TCMPB" + number,
                                 .offset = TCMPB(n),
                                 .writable = COUNT_MASK,
                                 .value = &timers_[n].compareBuffer,
                                 .steady = true});
        }
        // A running count steps down once per tick: it holds until the next tick. At 0 it
        // holds until the reload, which is an event.
        registers.push_back({.name = "TCNTO" + number,
                             .offset = TCNTO(n),
                             .access = Access::ReadOnly,
                             .read = [this, n] { return count(n); },
                             .steadyRead =
                                 [this, n] {
                                     const std::uint32_t value = count(n);
                                     const auto change = counters_[n]->nextChange();
                                     return change ? steady(value, *change) : steady(value);
                                 }});
    }
    setRegisters(std::move(registers));
    reset();
}

void PwmTimers::reset() {
    tcfg0_ = tcfg1_ = tcon_ = 0;
    // Assigned in place: the TCNTB and TCMPB registers hold pointers to these elements.
    timers_ = {};
    for (auto& counter : counters_) counter->hold(0);
}

// Timers share a prescaler byte in pairs but have a divider nibble each. For timer 3 with TCFG0 =
// 0x0F00 and TCFG1 = 0x1000, the prescaler is 15 + 1 = 16 and the divider 2 << 1 = 4, so a tick is
// 64 cycles.
bus::Cycles PwmTimers::tickCycles(unsigned timer, std::uint32_t tcfg0, std::uint32_t tcfg1) {
    const bus::Cycles prescaler = ((tcfg0 >> (8 * (timer / 2))) & 0xFFu) + 1;
    std::uint32_t selection = (tcfg1 >> (4 * timer)) & 0xFu;
    if (selection > LARGEST_DIVIDER_SELECTION) selection = LARGEST_DIVIDER_SELECTION;
    return prescaler * (bus::Cycles{2} << selection);
}

bus::Cycles PwmTimers::tickCycles(unsigned timer) const {
    return tickCycles(timer, tcfg0_, tcfg1_);
}

std::uint32_t PwmTimers::count(unsigned timer) const {
    return counters_[timer]->value();
}

void PwmTimers::beginPeriod(unsigned timer, std::uint32_t countValue, bus::Cycles at) {
    counters_[timer]->start(countValue, at, tickCycles(timer));
}

// Periods chain from the due cycle, not from the clock's present time, so a late callback adds no
// drift. The count stands at 0 for one tick before the reload: with TCNTB = 9 the next zero comes
// 1 + 9 = 10 ticks after this one.
void PwmTimers::reachZero(unsigned timer, bus::Cycles due) {
    Buffers& t = timers_[timer];
    const std::uint32_t dmaSelect = (tcfg1_ >> DMA_SELECT_SHIFT) & DMA_SELECT_MASK;
    if ((tcon_ & TCON_AUTO_RELOAD(timer)) != 0) {
        t.compare = t.compareBuffer;
        beginPeriod(timer, t.countBuffer, due + tickCycles(timer));
    }
    // A selection of 0 matches no timer, since timer + 1 is at least 1.
    if (dmaSelect != timer + 1) lines_[timer].pulse();
}

void PwmTimers::writeTcon(std::uint32_t value) {
    const std::uint32_t old = tcon_;
    tcon_ = value & TCON_MASK;
    const bus::Cycles now = clock_.now();
    for (unsigned n = 0; n < TIMER_COUNT; ++n) {
        const bool start = (tcon_ & TCON_START(n)) != 0;
        const bool wasStarted = (old & TCON_START(n)) != 0;
        const bool manual = (tcon_ & TCON_MANUAL_UPDATE(n)) != 0;
        // Manual update acts by level, the start bit by change. Software that writes both bits and
        // then the start bit alone loads and starts on the first write; the second finds the start
        // bit unchanged and leaves the count running.
        if (!manual && start == wasStarted) continue;
        Buffers& t = timers_[n];
        std::uint32_t current = count(n);
        if (manual) {
            current = t.countBuffer;
            t.compare = t.compareBuffer;
        }
        if (start) {
            beginPeriod(n, current, now);
        } else {
            counters_[n]->hold(current);
        }
    }
}

void PwmTimers::writeConfiguration(std::uint32_t offset, std::uint32_t value) {
    std::array<bus::Cycles, TIMER_COUNT> before{};
    // Tick lengths and counts are taken before either register changes; afterwards the old tick
    // length can no longer be worked out.
    for (unsigned n = 0; n < TIMER_COUNT; ++n) before[n] = tickCycles(n);
    const bus::Cycles now = clock_.now();
    // Counts as they stand at the old rate.
    std::array<std::uint32_t, TIMER_COUNT> counts{};
    for (unsigned n = 0; n < TIMER_COUNT; ++n) counts[n] = count(n);
    if (offset == TCFG0) {
        tcfg0_ = value & TCFG0_MASK;
    } else {
        tcfg1_ = value & TCFG1_MASK;
        for (unsigned n = 4; n < TIMER_COUNT; ++n) {
            if (((tcfg1_ >> (4 * n)) & 0xFu) >= LARGEST_DIVIDER_SELECTION) {
                logOnce(TCFG1, "TCLK/EXTCLK input not modelled (counted as 1/32)");
            }
        }
    }
    for (unsigned n = 0; n < TIMER_COUNT; ++n) {
        const DownCounter& counter = *counters_[n];
        // A timer whose tick length is unchanged is left alone, or it would lose the part of a
        // tick already elapsed. A change of the DMA selection therefore disturbs no count.
        if (!counter.running() || tickCycles(n) == before[n]) continue;
        // Re-anchor a timer that is still counting; one at 0 keeps its scheduled reload.
        if (now >= counter.startedAt() && counts[n] > 0) beginPeriod(n, counts[n], now);
    }
}

void PwmTimers::state(StateArchive& archive) {
    archive.field("tcfg0", tcfg0_);
    archive.field("tcfg1", tcfg1_);
    archive.field("tcon", tcon_);
    archive.field("timers", timers_);
    for (unsigned n = 0; n < TIMER_COUNT; ++n) {
        // The six counters save through the same method, so the number in the name tells their
        // entries apart.
        const StateArchive::Part part(archive, "timer" + std::to_string(n));
        counters_[n]->state(archive);
    }
}

}  // namespace emu::soc
