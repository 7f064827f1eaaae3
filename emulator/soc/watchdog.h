// S3C44B0X watchdog timer (base 0x01D30000): WTCON, WTDAT, WTCNT. While enabled, WTCNT
// counts down once per MCLK / (prescaler + 1) / divider; when it reaches 0 it requests the
// WDT interrupt (WTCON[2]) and/or a board reset (WTCON[0], onReset), then reloads WTDAT and
// goes on counting. The count is computed from the board clock when read.
//
// How unclear documentation was read: WTCON resets to 0x8021 (prescaler 0x80, enabled,
// divider 16, reset enabled), so the watchdog runs out of reset; WTDAT = WTCNT = 0x8000.
// A count or reload value of 0 expires after one tick. Changing WTCON re-anchors the count
// at the current value; the part of a tick already elapsed is dropped.
#pragma once

#include <cstdint>
#include <functional>

#include "bus/clock.h"
#include "soc/device.h"
#include "soc/down_counter.h"
#include "soc/interrupt_line.h"
#include "soc/interrupt_sources.h"

namespace emu::soc {

class Watchdog : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01D30000;

    static constexpr std::uint32_t WTCON = 0x0;
    static constexpr std::uint32_t WTDAT = 0x4;
    static constexpr std::uint32_t WTCNT = 0x8;

    // WTCON fields.
    static constexpr unsigned PRESCALER_SHIFT = 8;
    static constexpr std::uint32_t PRESCALER_MASK = 0xFF;
    static constexpr std::uint32_t ENABLE = 1u << 5;
    static constexpr unsigned DIVIDER_SHIFT = 3;  // 00 /16, 01 /32, 10 /64, 11 /128
    static constexpr std::uint32_t DIVIDER_MASK = 0x3;
    static constexpr std::uint32_t INTERRUPT_ENABLE = 1u << 2;
    static constexpr std::uint32_t RESET_ENABLE = 1u << 0;

    static constexpr std::uint32_t WTCON_RESET = 0x8021;
    static constexpr std::uint32_t WTDAT_RESET = 0x8000;
    static constexpr std::uint32_t WTCNT_RESET = 0x8000;

    Watchdog(bus::Clock& clock, InterruptInputs& interrupts);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    void onReset(std::function<void()> listener) { resetListener_ = std::move(listener); }

    // Running with its reset output enabled: it will reset the chip unless serviced.
    bool resetArmed() const { return (wtcon_ & ENABLE) != 0 && (wtcon_ & RESET_ENABLE) != 0; }
    // Cycles per count at the current WTCON.
    bus::Cycles tickCycles() const;
    std::uint32_t count() const;

private:
    void anchor(std::uint32_t countValue, bus::Cycles at);
    void expire(bus::Cycles due);

    bus::Clock& clock_;
    InterruptLine wdt_;
    DownCounter counter_;
    std::uint32_t wtcon_ = WTCON_RESET;
    std::uint32_t wtdat_ = WTDAT_RESET;
    std::function<void()> resetListener_;
};

}  // namespace emu::soc
