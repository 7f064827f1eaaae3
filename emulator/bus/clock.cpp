#include "bus/clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace emu::bus {

Clock::Clock(std::uint32_t frequencyHz) : frequencyHz_(frequencyHz) {
    if (frequencyHz == 0) throw std::invalid_argument("clock frequency must not be zero");
    segments_.push_back({0, 0.0, frequencyHz});
}

void Clock::attachCounter(const Cycles* counter) {
    if (counter == nullptr && live_ != nullptr) manual_ = *live_;
    live_ = counter;
}

void Clock::setNow(Cycles cycles) {
    if (live_ != nullptr) throw std::logic_error("Clock::setNow with an attached cycle counter");
    manual_ = cycles;
}

void Clock::setFrequency(std::uint32_t hz) {
    if (hz == 0) throw std::invalid_argument("clock frequency must not be zero");
    if (hz == frequencyHz_) return;
    const Cycles at = now();
    const double s = secondsAt(at);
    if (segments_.back().startCycle == at) {
        segments_.back().frequencyHz = hz;
    } else {
        segments_.push_back({at, s, hz});
    }
    frequencyHz_ = hz;
    for (auto& listener : frequencyListeners_) listener(hz);
}

void Clock::onFrequencyChange(std::function<void(std::uint32_t)> listener) {
    frequencyListeners_.push_back(std::move(listener));
}

double Clock::secondsAt(Cycles cycles) const {
    // Segments are few (the PLL is set once or twice), so a backward scan is enough.
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if (cycles >= it->startCycle) {
            return it->startSeconds + static_cast<double>(cycles - it->startCycle) / it->frequencyHz;
        }
    }
    return 0.0;
}

namespace {

// `count` cycles rounded to the nearest, saturated at kNever: a double beyond the 64-bit
// range (or NaN) cannot be converted.
Cycles saturatedCycles(double count) {
    constexpr double kLimit = 18446744073709549568.0;  // the largest double below 2^64
    if (!(count < kLimit)) return Clock::kNever;
    return count <= 0 ? 0 : static_cast<Cycles>(count + 0.5);
}

}  // namespace

Cycles Clock::cyclesAt(double seconds) const {
    if (std::isnan(seconds)) return kNever;
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if (seconds >= it->startSeconds) {
            const Cycles delta = saturatedCycles((seconds - it->startSeconds) * it->frequencyHz);
            return delta > kNever - it->startCycle ? kNever : it->startCycle + delta;
        }
    }
    return 0;
}

Cycles Clock::cyclesFor(double durationSeconds) const {
    return saturatedCycles(durationSeconds * frequencyHz_);
}

Clock::EventId Clock::schedule(Cycles when, Callback callback) {
    const Cycles t = std::max(when, now());
    const EventId id = nextId_++;
    const bool earliest = t < nextEventTime();
    events_.emplace(id, Event{t, std::move(callback)});
    queue_.emplace(std::make_pair(t, id), id);
    if (earliest && earliestListener_) earliestListener_(t);
    return id;
}

void Clock::cancel(EventId id) {
    auto it = events_.find(id);
    if (it == events_.end()) return;
    queue_.erase(std::make_pair(it->second.when, id));
    events_.erase(it);
}

Cycles Clock::nextEventTime() const {
    return queue_.empty() ? std::numeric_limits<Cycles>::max() : queue_.begin()->first.first;
}

void Clock::runDueEvents() {
    while (!queue_.empty() && queue_.begin()->first.first <= now()) {
        const EventId id = queue_.begin()->second;
        queue_.erase(queue_.begin());
        auto node = events_.extract(id);
        const Cycles late = now() - node.mapped().when;
        node.mapped().callback(late);
    }
}

void Clock::advanceTo(Cycles when) {
    if (live_ != nullptr) throw std::logic_error("Clock::advanceTo with an attached cycle counter");
    while (!queue_.empty() && queue_.begin()->first.first <= when) {
        manual_ = std::max(manual_, queue_.begin()->first.first);
        runDueEvents();
    }
    manual_ = std::max(manual_, when);
}

}  // namespace emu::bus
