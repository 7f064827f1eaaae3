// Board time. One clock drives the emulated board: MCLK cycles since power-on, counted by
// the CPU (8 MHz until the PLL is programmed, then as PLLCON says). Devices read the time
// here and schedule their future events on the one event queue; the board runs the CPU
// until the next event is due. Nothing here looks at the host's wall clock.
//
// Seconds are derived from cycles through the history of MCLK frequency changes, so a
// cycle count maps to the same board time on every run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace emu::bus {

using Cycles = std::uint64_t;

class Clock {
public:
    using EventId = std::uint64_t;
    // `late` is how many cycles after its due time the event actually ran, so that
    // periodic events can schedule their next occurrence without drifting.
    using Callback = std::function<void(Cycles late)>;

    explicit Clock(std::uint32_t frequencyHz = 8'000'000);

    // Current board time in cycles. While the CPU runs, this is its live cycle counter.
    Cycles now() const { return live_ != nullptr ? *live_ : manual_; }

    // The CPU's cycle counter becomes the clock's time source (nullptr: the clock's own).
    void attachCounter(const Cycles* counter);
    // Moves the clock's own counter (only without an attached counter; tests of devices).
    void setNow(Cycles cycles);

    std::uint32_t frequency() const { return frequencyHz_; }
    // MCLK changes from now on (the PLL model calls this).
    void setFrequency(std::uint32_t hz);
    // Called after every frequency change, with the new frequency.
    void onFrequencyChange(std::function<void(std::uint32_t)> listener);

    // A cycle count no run reaches (about 3e11 s at the highest MCLK).
    static constexpr Cycles kNever = UINT64_MAX;

    double seconds() const { return secondsAt(now()); }
    double secondsAt(Cycles cycles) const;
    // The cycle at which board time reaches `seconds`, assuming the current frequency
    // from now on for times in the future; kNever for times beyond the cycle counter's range.
    Cycles cyclesAt(double seconds) const;
    Cycles cyclesFor(double durationSeconds) const;

    // Schedules `callback` at absolute time `when` (at least now). Events due at the same
    // cycle run in the order they were scheduled.
    EventId schedule(Cycles when, Callback callback);
    EventId scheduleIn(Cycles delay, Callback callback) { return schedule(now() + delay, std::move(callback)); }
    void cancel(EventId id);
    bool pending(EventId id) const { return events_.contains(id); }

    // Time of the earliest pending event, or UINT64_MAX.
    Cycles nextEventTime() const;
    // Runs every event due at or before now(), including ones they schedule for now.
    void runDueEvents();
    // Without an attached counter: moves time forward to `when`, running every event on the way.
    void advanceTo(Cycles when);
    void advanceBy(Cycles delta) { advanceTo(now() + delta); }

    // Called whenever an event is scheduled earlier than every other pending one, so that
    // the board can end the CPU's current run in time.
    void onEarliestEventChange(std::function<void(Cycles)> listener) { earliestListener_ = std::move(listener); }

private:
    struct Event {
        Cycles when;
        Callback callback;
    };
    struct Segment {
        Cycles startCycle;
        double startSeconds;
        std::uint32_t frequencyHz;
    };

    const Cycles* live_ = nullptr;
    Cycles manual_ = 0;
    std::uint32_t frequencyHz_;
    std::vector<Segment> segments_;
    std::vector<std::function<void(std::uint32_t)>> frequencyListeners_;
    std::function<void(Cycles)> earliestListener_;
    EventId nextId_ = 1;
    std::map<EventId, Event> events_;
    std::multimap<std::pair<Cycles, EventId>, EventId> queue_;  // (when, id) -> id
};

}  // namespace emu::bus
