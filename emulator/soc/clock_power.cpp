/*
 * Keeps the clock registers and derives MCLK from them. Writes to PLLCON and CLKSLOW, like
 * reset(), end in applyFrequency(), which chooses between slow mode, the PLL and the input clock
 * and hands the result to the board clock. CLKCON writes leave the frequency alone and may call
 * the idle listener.
 */
#include "soc/clock_power.h"

namespace emu::soc {

ClockPower::ClockPower(bus::Clock& clock, std::uint32_t inputHz)
    : Device("clock and power", 0x10), clock_(clock), inputHz_(inputHz) {
    setRegisters({
        {.name = "PLLCON",
         .offset = PLLCON,
         .reset = PLLCON_RESET,
         .writable = 0xFFFFF,
         .value = &pllcon_,
         .write =
             [this](std::uint32_t) {
                 // Must be set first, since applyFrequency() ignores the PLL until then. Writing
                 // the reset value counts too.
                 pllProgrammed_ = true;
                 applyFrequency();
             }},
        // The per-block clock enables are kept, but a block whose clock is off keeps working.
        {.name = "CLKCON",
         .offset = CLKCON,
         .reset = CLKCON_RESET,
         .writable = 0x7FFF,
         .unimplemented = CLOCK_ENABLES,
         .value = &clkcon_,
         .write =
             [this](std::uint32_t value) {
                 if ((value & (CLKCON_STOP | CLKCON_SL_IDLE)) != 0) {
                     logOnce(CLKCON, "STOP / SL_IDLE treated as IDLE");
                 }
                 // Tests the value written, so each write with one of these bits set calls the
                 // listener again, once however many are set.
                 if ((value & (CLKCON_IDLE | CLKCON_STOP | CLKCON_SL_IDLE)) != 0 && idleListener_) {
                     idleListener_();
                 }
             }},
        {.name = "CLKSLOW",
         .offset = CLKSLOW,
         .reset = CLKSLOW_RESET,
         .writable = SLOW_VAL_MASK | SLOW_BIT | PLL_OFF,
         .value = &clkslow_,
         .write = [this](std::uint32_t) { applyFrequency(); }},
        // The PLL locks at once.
        {.name = "LOCKTIME",
         .offset = LOCKTIME,
         .reset = LOCKTIME_RESET,
         .writable = 0xFFF,
         .unimplemented = 0xFFF,
         .value = &locktime_},
    });
    reset();
}

void ClockPower::reset() {
    pllcon_ = PLLCON_RESET;
    clkcon_ = CLKCON_RESET;
    clkslow_ = CLKSLOW_RESET;
    locktime_ = LOCKTIME_RESET;
    pllProgrammed_ = false;
    applyFrequency();
}

std::uint32_t ClockPower::pllOutput(std::uint32_t pllcon, std::uint32_t inputHz) {
    const std::uint64_t mdiv = (pllcon >> MDIV_SHIFT) & MDIV_MASK;
    const std::uint64_t pdiv = (pllcon >> PDIV_SHIFT) & PDIV_MASK;
    const std::uint64_t sdiv = pllcon & SDIV_MASK;
    // The 64-bit product cannot overflow, and PDIV + 2 keeps the divisor above zero. 0x38080 at 8
    // MHz has MDIV 56, PDIV 8, SDIV 0: 64 x 8 MHz / 10 = 51.2 MHz.
    return static_cast<std::uint32_t>((mdiv + 8) * inputHz / ((pdiv + 2) << sdiv));
}

void ClockPower::applyFrequency() {
    std::uint32_t hz = inputHz_;
    if ((clkslow_ & SLOW_BIT) != 0) {
        const std::uint32_t slowVal = clkslow_ & SLOW_VAL_MASK;
        // SLOW_VAL 0 would divide by zero, hence its own case; 9 at 8 MHz gives 8000000 / 18 =
        // 444444 Hz.
        hz = slowVal == 0 ? inputHz_ : inputHz_ / (2 * slowVal);
    } else {
        if ((clkslow_ & PLL_OFF) != 0) logOnce(CLKSLOW, "PLL_OFF outside slow mode (ignored)");
        if (pllProgrammed_) hz = pllOutput(pllcon_, inputHz_);
    }
    if (hz == 0) {
        logOnce(PLLCON, "clock settings give 0 Hz (kept the previous MCLK)");
        return;
    }
    clock_.setFrequency(hz);
}

void ClockPower::state(StateArchive& archive) {
    archive.field("pllcon", pllcon_);
    archive.field("clkcon", clkcon_);
    archive.field("clkslow", clkslow_);
    archive.field("locktime", locktime_);
    // Saved separately because PLLCON alone cannot tell a written reset value from an untouched
    // register.
    archive.field("pllProgrammed", pllProgrammed_);
}

}  // namespace emu::soc
