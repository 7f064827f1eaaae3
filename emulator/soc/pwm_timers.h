// S3C44B0X PWM timers 0..5 (base 0x01D50000): TCFG0 (prescalers), TCFG1 (dividers, DMA
// selection), TCON (start, manual update, inverter, auto-reload per timer), TCNTBn/TCMPBn
// (buffers) and TCNTOn (live count). Timer n counts down once per
// MCLK / (prescaler + 1) / divider (prescaler: TCFG0 byte n/2; divider: TCFG1 nibble n,
// 0..3 = 1/2, 1/4, 1/8, 1/16, 4 and above = 1/32). Counts are computed from the board clock
// when read; the only events are the moments a counter reaches 0.
//
// Behaviour as modelled:
// - A manual update copies TCNTB/TCMPB into the counter; a start (start bit 0 -> 1, or any
//   write with the manual-update bit and the start bit) counts from there; clearing the
//   start bit freezes the count, and starting again resumes from the frozen value.
// - Ticks are counted from the start write: N reads N until the first tick, then N-1, ...
//   The counter reaches 0 N ticks after the start and then requests interrupt INTPND 13-n
//   (not when TCFG1[27:24] = n+1 hands the timer to DMA, which is not modelled). With
//   auto-reload (the TCON bit as it stands at that moment), the next tick reloads TCNTB and
//   TCMPB (sampled when the count reaches 0), so a period is TCNTB+1 ticks; without it the
//   counter stays at 0. A start with a count of 0 reaches 0 at once.
// - A TCON write leaves a timer alone unless it changes that timer's start bit or sets its
//   manual-update bit, so read-modify-writes for one timer don't disturb the others.
// - Changing TCFG0/TCFG1 while a timer counts keeps its current count and counts on at the
//   new rate from the write (the part of a tick already elapsed is dropped).
// Not modelled: the TOUT outputs (compare values, inverters, dead zone), TCLK/EXTCLK (a
// divider selection of 4 or more is 1/32 for every timer), DMA requests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bus/clock.h"
#include "soc/device.h"
#include "soc/down_counter.h"
#include "soc/interrupt_line.h"
#include "soc/interrupt_sources.h"

namespace emu::soc {

class PwmTimers : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01D50000;
    static constexpr unsigned TIMER_COUNT = 6;

    static constexpr std::uint32_t TCFG0 = 0x00;
    static constexpr std::uint32_t TCFG1 = 0x04;
    static constexpr std::uint32_t TCON = 0x08;
    static constexpr std::uint32_t TCNTB0 = 0x0C;
    static constexpr std::uint32_t TCMPB0 = 0x10;
    static constexpr std::uint32_t TCNTO0 = 0x14;
    static constexpr std::uint32_t TIMER_STRIDE = 0x0C;  // timers 0..4
    static constexpr std::uint32_t TCNTB5 = 0x48;
    static constexpr std::uint32_t TCNTO5 = 0x4C;

    static constexpr std::uint32_t TCNTB(unsigned n) {
        return n < 5 ? TCNTB0 + TIMER_STRIDE * n : TCNTB5;
    }
    static constexpr std::uint32_t TCMPB(unsigned n) { return TCMPB0 + TIMER_STRIDE * n; }
    static constexpr std::uint32_t TCNTO(unsigned n) {
        return n < 5 ? TCNTO0 + TIMER_STRIDE * n : TCNTO5;
    }

    // TCON bits of timer n.
    static constexpr unsigned tconBase(unsigned n) { return n == 0 ? 0 : 4 + 4 * n; }
    static constexpr std::uint32_t TCON_START(unsigned n) { return 1u << tconBase(n); }
    static constexpr std::uint32_t TCON_MANUAL_UPDATE(unsigned n) {
        return 1u << (tconBase(n) + 1);
    }
    static constexpr std::uint32_t TCON_INVERTER(unsigned n) {
        return n == 5 ? 0u : 1u << (tconBase(n) + 2);
    }
    static constexpr std::uint32_t TCON_AUTO_RELOAD(unsigned n) {
        return 1u << (tconBase(n) + (n == 5 ? 2 : 3));
    }
    static constexpr std::uint32_t TCON_DEAD_ZONE = 1u << 4;

    // TCFG1 DMA selection: 0 none, n+1 = timer n.
    static constexpr unsigned DMA_SELECT_SHIFT = 24;
    static constexpr std::uint32_t DMA_SELECT_MASK = 0xF;

    PwmTimers(bus::Clock& clock, InterruptInputs& interrupts);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    std::uint32_t count(unsigned timer) const;
    bus::Cycles tickCycles(unsigned timer) const;

private:
    struct Buffers {
        std::uint32_t countBuffer = 0;
        std::uint32_t compareBuffer = 0;
        std::uint32_t compare = 0;
    };

    static bus::Cycles tickCycles(unsigned timer, std::uint32_t tcfg0, std::uint32_t tcfg1);
    void beginPeriod(unsigned timer, std::uint32_t countValue, bus::Cycles at);
    void reachZero(unsigned timer, bus::Cycles due);
    void writeTcon(std::uint32_t value);
    void writeConfiguration(std::uint32_t offset, std::uint32_t value);

    bus::Clock& clock_;
    std::vector<InterruptLine> lines_;  // TIMER0..TIMER5
    std::uint32_t tcfg0_ = 0;
    std::uint32_t tcfg1_ = 0;
    std::uint32_t tcon_ = 0;
    std::array<Buffers, TIMER_COUNT> timers_{};
    std::vector<std::unique_ptr<DownCounter>> counters_;
};

}  // namespace emu::soc
