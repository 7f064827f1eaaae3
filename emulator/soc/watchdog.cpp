/*
 * Runs a watchdog's registers on a down counter driven by the board clock. Writes of WTCON and
 * WTCNT, reset and expiry all go through anchor(), which starts or holds the counter at a given
 * value according to WTCON. When the count runs out the counter calls expire(), which reloads it
 * and then signals.
 */
#include "soc/watchdog.h"

namespace emu::soc {

Watchdog::Watchdog(bus::Clock& clock, InterruptInputs& interrupts)
    : Device("watchdog", 0xC),
      clock_(clock),
      wdt_(interrupts, irq::WDT),
      counter_(
          clock, "watchdog expiry", [this](bus::Cycles due) { expire(due); }, 1) {
    setRegisters({
        // A new WTCON re-anchors the count at its current value.
        {.name = "WTCON",
         .offset = WTCON,
         .reset = WTCON_RESET,
         .writable = 0xFFFF,
         .value = &wtcon_,
         .write = [this](std::uint32_t) { anchor(count(), clock_.now()); }},
        {.name = "WTDAT",
         .offset = WTDAT,
         .reset = WTDAT_RESET,
         .writable = 0xFFFF,
         .value = &wtdat_},
        {.name = "WTCNT",
         .offset = WTCNT,
         .reset = WTCNT_RESET,
         .writable = 0xFFFF,
         .access = Access::Computed,
         .read = [this] { return count(); },
         .write = [this](std::uint32_t value) { anchor(value & 0xFFFFu, clock_.now()); }},
    });
    reset();
}

void Watchdog::reset() {
    wtcon_ = WTCON_RESET;
    wtdat_ = WTDAT_RESET;
    anchor(WTCNT_RESET, clock_.now());
}

bus::Cycles Watchdog::tickCycles() const {
    // The reset value 0x8021 gives (0x80 + 1) * 16 = 2064 cycles per count.
    const bus::Cycles prescaler = ((wtcon_ >> PRESCALER_SHIFT) & PRESCALER_MASK) + 1;
    const bus::Cycles divider = bus::Cycles{16} << ((wtcon_ >> DIVIDER_SHIFT) & DIVIDER_MASK);
    return prescaler * divider;
}

std::uint32_t Watchdog::count() const {
    return counter_.value();
}

void Watchdog::anchor(std::uint32_t countValue, bus::Cycles at) {
    // The enable bit and the tick length are taken from wtcon_ here, so reset() sets wtcon_ before
    // it anchors.
    if ((wtcon_ & ENABLE) != 0) {
        counter_.start(countValue, at, tickCycles());
    } else {
        counter_.hold(countValue);
    }
}

void Watchdog::expire(bus::Cycles due) {
    // Counting on from the due time rather than from now keeps the period exact when the event is
    // handled late. The reload comes before the listener, so it cannot overwrite what a reset from
    // there sets up.
    anchor(wtdat_, due);
    if ((wtcon_ & INTERRUPT_ENABLE) != 0) wdt_.pulse();
    if ((wtcon_ & RESET_ENABLE) != 0 && resetListener_) resetListener_();
}

void Watchdog::state(StateArchive& archive) {
    archive.field("wtcon", wtcon_);
    archive.field("wtdat", wtdat_);
    counter_.state(archive);
}

}  // namespace emu::soc
