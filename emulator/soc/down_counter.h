// A counter that counts down once per tick and is computed from the board clock when read:
// it keeps only the count it started from, the cycle it started at and the tick length, and
// puts one event on the clock, for the moment it reaches zero. The PWM timers and the
// watchdog count this way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bus/clock.h"
#include "soc/device.h"

namespace emu::soc {

class DownCounter {
public:
    // Called when the count reaches zero, with the cycle at which it did.
    using ZeroCallback = std::function<void(bus::Cycles due)>;

    // A count of 0 still takes `minimumTicks` ticks to reach zero (the watchdog's 1: it
    // expires one tick after a count of 0; the PWM timers' 0: at once).
    // `name` names its event on the clock.
    DownCounter(bus::Clock& clock, std::string name, ZeroCallback onZero,
                unsigned minimumTicks = 0);

    // Counts down from `count` by one every `tickCycles` from cycle `at`. A start in the
    // future (a reload one tick after reaching zero) reads 0 until then.
    void start(std::uint32_t count, bus::Cycles at, bus::Cycles tickCycles);
    // Stops counting and holds `count`.
    void hold(std::uint32_t count);

    // Saves or restores the count (its event is the clock's).
    void state(StateArchive& archive);

    bool running() const { return running_; }
    std::uint32_t value() const;
    // The first cycle after now at which value() may differ, or none while it holds (stopped,
    // or at zero until its handler reloads it).
    std::optional<bus::Cycles> nextChange() const;
    // The cycle the current count started at (meaningful while running).
    bus::Cycles startedAt() const { return start_; }

private:
    bus::Clock& clock_;
    ZeroCallback onZero_;
    unsigned minimumTicks_;
    bus::Event zero_;
    bool running_ = false;
    std::uint32_t count_ = 0;  // the count at start_, or the held count
    bus::Cycles start_ = 0;
    bus::Cycles tick_ = 1;
};

}  // namespace emu::soc
