/*
 * Models a down counter without an event per tick: start() records where counting began and
 * schedules one event for zero, and value() and nextChange() derive the rest from elapsed time.
 * hold() cancels that event and freezes the count.
 */
#include "soc/down_counter.h"

#include <algorithm>

namespace emu::soc {

DownCounter::DownCounter(bus::Clock& clock, std::string name, ZeroCallback onZero,
                         unsigned minimumTicks)
    : clock_(clock),
      onZero_(std::move(onZero)),
      minimumTicks_(minimumTicks),
      zero_(clock, std::move(name), [this](bus::Cycles due) { onZero_(due); }) {}

void DownCounter::start(std::uint32_t count, bus::Cycles at, bus::Cycles tickCycles) {
    running_ = true;
    count_ = count;
    start_ = at;
    tick_ = std::max<bus::Cycles>(tickCycles, 1);
    // The minimum delays only the event; value() still counts from `count`. Count 5 from cycle 100
    // with 16-cycle ticks is due at 180.
    const bus::Cycles ticks = std::max<bus::Cycles>(count, minimumTicks_);
    const bus::Cycles due = at + ticks * tick_;
    zero_.schedule(due);
}

void DownCounter::hold(std::uint32_t count) {
    running_ = false;
    count_ = count;
    zero_.cancel();
}

std::uint32_t DownCounter::value() const {
    if (!running_) return count_;
    const bus::Cycles now = clock_.now();
    // Guards the unsigned subtraction when the start lies ahead.
    if (now < start_) return 0;
    const bus::Cycles ticks = (now - start_) / tick_;
    return ticks >= count_ ? 0u : count_ - static_cast<std::uint32_t>(ticks);
}

std::optional<bus::Cycles> DownCounter::nextChange() const {
    if (!running_) return std::nullopt;
    const bus::Cycles now = clock_.now();
    if (now < start_) return start_;
    const bus::Cycles ticks = (now - start_) / tick_;
    if (ticks >= count_) return std::nullopt;
    // In that example, at cycle 133 two ticks have passed: the value is 3 and changes next at 148.
    return start_ + (ticks + 1) * tick_;
}

void DownCounter::state(StateArchive& archive) {
    archive.field("running", running_);
    archive.field("count", count_);
    archive.field("start", start_);
    archive.field("tick", tick_);
}

}  // namespace emu::soc
