#include "soc/watchdog.h"

#include <algorithm>

namespace emu::soc {

Watchdog::Watchdog(bus::Clock& clock, InterruptController& interrupts)
    : Device("watchdog", 0xC), clock_(clock), interrupts_(interrupts), expiry_(clock) {
    reset();
}

void Watchdog::reset() {
    wtcon_ = WTCON_RESET;
    wtdat_ = WTDAT_RESET;
    anchor(WTCNT_RESET, clock_.now());
}

bus::Cycles Watchdog::tickCycles() const {
    const bus::Cycles prescaler = ((wtcon_ >> PRESCALER_SHIFT) & PRESCALER_MASK) + 1;
    const bus::Cycles divider = bus::Cycles{16} << ((wtcon_ >> DIVIDER_SHIFT) & DIVIDER_MASK);
    return prescaler * divider;
}

std::uint32_t Watchdog::count() const {
    if ((wtcon_ & ENABLE) == 0) return anchorCount_;
    const bus::Cycles ticks = (clock_.now() - anchorTime_) / tickCycles();
    return ticks >= anchorCount_ ? 0u : anchorCount_ - static_cast<std::uint32_t>(ticks);
}

void Watchdog::anchor(std::uint32_t countValue, bus::Cycles at) {
    anchorCount_ = countValue;
    anchorTime_ = at;
    expiry_.cancel();
    if ((wtcon_ & ENABLE) == 0) return;
    const bus::Cycles due = at + std::max<bus::Cycles>(countValue, 1) * tickCycles();
    expiry_.schedule(due, [this, due](bus::Cycles) { expire(due); });
}

void Watchdog::expire(bus::Cycles due) {
    anchor(wtdat_, due);
    if ((wtcon_ & INTERRUPT_ENABLE) != 0) interrupts_.raise(irq::WDT);
    if ((wtcon_ & RESET_ENABLE) != 0 && resetListener_) resetListener_();
}

std::uint32_t Watchdog::readRegister(std::uint32_t offset) {
    switch (offset) {
        case WTCON:
            return wtcon_;
        case WTDAT:
            return wtdat_;
        case WTCNT:
            return count();
        default:
            logUnmapped(offset, false);
            return 0;
    }
}

void Watchdog::writeRegister(std::uint32_t offset, std::uint32_t value) {
    switch (offset) {
        case WTCON: {
            const std::uint32_t current = count();
            wtcon_ = value & 0xFFFFu;
            anchor(current, clock_.now());
            break;
        }
        case WTDAT:
            wtdat_ = value & 0xFFFFu;
            break;
        case WTCNT:
            anchor(value & 0xFFFFu, clock_.now());
            break;
        default:
            logUnmapped(offset, true);
            break;
    }
}

}  // namespace emu::soc
