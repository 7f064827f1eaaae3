#include "soc/clock_power.h"

namespace emu::soc {

ClockPower::ClockPower(bus::Clock& clock, std::uint32_t inputHz)
    : Device("clock and power", 0x10), clock_(clock), inputHz_(inputHz) {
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
    return static_cast<std::uint32_t>((mdiv + 8) * inputHz / ((pdiv + 2) << sdiv));
}

void ClockPower::applyFrequency() {
    std::uint32_t hz = inputHz_;
    if ((clkslow_ & SLOW_BIT) != 0) {
        const std::uint32_t slowVal = clkslow_ & SLOW_VAL_MASK;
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

std::uint32_t ClockPower::readRegister(std::uint32_t offset) {
    switch (offset) {
        case PLLCON:
            return pllcon_;
        case CLKCON:
            return clkcon_;
        case CLKSLOW:
            return clkslow_;
        case LOCKTIME:
            return locktime_;
        default:
            logUnmapped(offset, false);
            return 0;
    }
}

void ClockPower::writeRegister(std::uint32_t offset, std::uint32_t value) {
    switch (offset) {
        case PLLCON:
            pllcon_ = value & 0xFFFFFu;
            pllProgrammed_ = true;
            applyFrequency();
            break;
        case CLKCON:
            clkcon_ = value & 0x7FFFu;
            if ((value & (CLKCON_STOP | CLKCON_SL_IDLE)) != 0) {
                logOnce(CLKCON, "STOP / SL_IDLE treated as IDLE");
            }
            if ((value & (CLKCON_IDLE | CLKCON_STOP | CLKCON_SL_IDLE)) != 0 && idleListener_) {
                idleListener_();
            }
            break;
        case CLKSLOW:
            clkslow_ = value & (SLOW_VAL_MASK | SLOW_BIT | PLL_OFF);
            applyFrequency();
            break;
        case LOCKTIME:
            locktime_ = value & 0xFFFu;
            break;
        default:
            logUnmapped(offset, true);
            break;
    }
}

void ClockPower::state(StateArchive& archive) {
    archive.field("pllcon", pllcon_);
    archive.field("clkcon", clkcon_);
    archive.field("clkslow", clkslow_);
    archive.field("locktime", locktime_);
    archive.field("pllProgrammed", pllProgrammed_);
}

}  // namespace emu::soc
