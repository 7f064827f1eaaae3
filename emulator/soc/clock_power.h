// S3C44B0X clock generator and power management (base 0x01D80000): PLLCON, CLKCON,
// CLKSLOW, LOCKTIME. MCLK follows the PLL formula
//     Fout = (MDIV + 8) x Fin / ((PDIV + 2) x 2^SDIV)
// (MDIV = PLLCON[19:12], PDIV = [9:4], SDIV = [1:0]) or, in slow mode (CLKSLOW.SLOW_BIT),
// Fin / (2 x SLOW_VAL) (Fin itself for SLOW_VAL 0); every change goes to
// Clock::setFrequency. Setting CLKCON's IDLE bit calls onIdle (the board halts the CPU until
// an interrupt).
//
// How unclear documentation was read:
// - The board starts at the input clock: MCLK is Fin until PLLCON is first written, although
//   PLLCON reads its reset value 0x38080. The PLL locks at once (LOCKTIME is stored only).
// - CLKSLOW: SLOW_VAL [3:0], SLOW_BIT [4], PLL_OFF [5], reset 0x9. PLL_OFF outside slow mode
//   is logged and ignored.
// - CLKCON's STOP and SL_IDLE bits are treated like IDLE (onIdle) and logged: stop mode's
//   wake-up sources are not modelled.
// Not modelled: the per-block clock enables of CLKCON are stored, but a block whose clock is
// off keeps working.
#pragma once

#include <cstdint>
#include <functional>

#include "bus/clock.h"
#include "soc/device.h"

namespace emu::soc {

class ClockPower : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01D80000;

    static constexpr std::uint32_t PLLCON = 0x0;
    static constexpr std::uint32_t CLKCON = 0x4;
    static constexpr std::uint32_t CLKSLOW = 0x8;
    static constexpr std::uint32_t LOCKTIME = 0xC;

    // PLLCON fields.
    static constexpr unsigned MDIV_SHIFT = 12;
    static constexpr std::uint32_t MDIV_MASK = 0xFF;
    static constexpr unsigned PDIV_SHIFT = 4;
    static constexpr std::uint32_t PDIV_MASK = 0x3F;
    static constexpr std::uint32_t SDIV_MASK = 0x3;
    // CLKCON fields.
    static constexpr std::uint32_t CLKCON_STOP = 1u << 0;
    static constexpr std::uint32_t CLKCON_SL_IDLE = 1u << 1;
    static constexpr std::uint32_t CLKCON_IDLE = 1u << 2;
    static constexpr std::uint32_t CLOCK_ENABLES = 0x7FF8;  // bits 3 (PWM timers) .. 14 (IIS)
    // CLKSLOW fields.
    static constexpr std::uint32_t SLOW_VAL_MASK = 0xF;
    static constexpr std::uint32_t SLOW_BIT = 1u << 4;
    static constexpr std::uint32_t PLL_OFF = 1u << 5;

    static constexpr std::uint32_t PLLCON_RESET = 0x38080;
    static constexpr std::uint32_t CLKCON_RESET = 0x7FF8;
    static constexpr std::uint32_t CLKSLOW_RESET = 0x9;
    static constexpr std::uint32_t LOCKTIME_RESET = 0xFFF;

    explicit ClockPower(bus::Clock& clock, std::uint32_t inputHz = 8000000);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    void onIdle(std::function<void()> listener) { idleListener_ = std::move(listener); }

    // The PLL output for a PLLCON value at this input clock.
    static std::uint32_t pllOutput(std::uint32_t pllcon, std::uint32_t inputHz);
    std::uint32_t mclk() const { return clock_.frequency(); }
    // Whether CLKCON enables the block of clock-enable bit `bit` (3 = PWM timers ... 14 = IIS).
    bool clockEnabled(unsigned bit) const { return (clkcon_ >> bit) & 1u; }

private:
    void applyFrequency();

    bus::Clock& clock_;
    std::uint32_t inputHz_;
    std::uint32_t pllcon_ = PLLCON_RESET;
    std::uint32_t clkcon_ = CLKCON_RESET;
    std::uint32_t clkslow_ = CLKSLOW_RESET;
    std::uint32_t locktime_ = LOCKTIME_RESET;
    bool pllProgrammed_ = false;
    std::function<void()> idleListener_;
};

}  // namespace emu::soc
