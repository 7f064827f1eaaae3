// Board time and the board's one scheduler. One clock drives the emulated board: MCLK
// cycles since power-on, counted by the CPU (8 MHz until the PLL is programmed, then as
// PLLCON says). Devices read the time here and keep their future on the one queue as named
// events (Event below), each with its owner's handler; the board runs the CPU until the
// next one is due. Nothing here looks at the host's wall clock.
//
// Seconds are derived from cycles through the history of MCLK frequency changes, so a
// cycle count maps to the same board time on every run. An event scheduled at a board time
// in seconds (the scripted inputs, a front end's screenshots) is due at the cycle that time
// maps to, and moves when a frequency change remaps the future.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/state_archive.h"

namespace emu::bus {

using Cycles = std::uint64_t;

class Event;

class Clock {
public:
    explicit Clock(std::uint32_t frequencyHz = 8'000'000);
    ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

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

    // Time of the earliest pending event, or UINT64_MAX.
    Cycles nextEventTime() const;
    // Runs every event due at or before now(), including ones they schedule for now. Events
    // due at the same cycle run in the order they were scheduled.
    void runDueEvents();
    // Without an attached counter: moves time forward to `when`, running every event on the way.
    void advanceTo(Cycles when);
    void advanceBy(Cycles delta) { advanceTo(now() + delta); }

    // Called whenever an event is scheduled earlier than every other pending one, so that
    // the board can end the CPU's current run in time.
    void onEarliestEventChange(std::function<void(Cycles)> listener) {
        earliestListener_ = std::move(listener);
    }

    // One pending event, for inspection (earliest first).
    struct Pending {
        std::string name;
        Cycles due;
    };
    std::vector<Pending> pendingEvents() const;
    // Saves or restores board time and every saved event's schedule, by name. Restoring
    // needs the same saved events to exist (a board built the same way); events that are
    // not saved keep their due times and queue after the restored ones.
    void state(StateArchive& archive);

    // Every event of this clock, pending or not, in the order they were created.
    const std::vector<Event*>& events() const { return events_; }

private:
    friend class Event;
    struct Segment {
        Cycles startCycle;
        double startSeconds;
        std::uint32_t frequencyHz;
    };
    using Key = std::pair<Cycles, std::uint64_t>;  // (due, order of scheduling)

    void add(Event& event);
    void remove(Event& event);
    void enqueue(Event& event, Cycles when);
    void dequeue(Event& event);

    const Cycles* live_ = nullptr;
    Cycles manual_ = 0;
    std::uint32_t frequencyHz_;
    std::vector<Segment> segments_;
    std::vector<std::function<void(std::uint32_t)>> frequencyListeners_;
    std::function<void(Cycles)> earliestListener_;
    std::uint64_t nextSequence_ = 1;
    std::map<Key, Event*> queue_;
    std::vector<Event*> events_;
};

// A named event of one owner on a clock: at most one occurrence pending, which calls the
// owner's handler with the cycle it was due at (a periodic event schedules its next
// occurrence from that, so it does not drift). Scheduling again moves it; destruction
// cancels it. The name says whose it is and what it does ("UART0 transmit", "LCD frame")
// and is unique on its clock.
class Event {
public:
    using Handler = std::function<void(Cycles due)>;

    // A `saved` event is part of the board's state (snapshots); a front end's actions are not.
    Event(Clock& clock, std::string name, Handler handler, bool saved = true);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Due at cycle `when` (now if that has passed).
    void schedule(Cycles when);
    // Due when board time reaches `seconds` (now if that has passed): the cycle follows
    // frequency changes made before then.
    void scheduleAtTime(double seconds);
    void cancel();

    bool scheduled() const { return scheduled_; }
    Cycles due() const { return due_; }
    const std::string& name() const { return name_; }

private:
    friend class Clock;

    Clock& clock_;
    std::string name_;
    Handler handler_;
    bool saved_;
    bool scheduled_ = false;
    Cycles due_ = 0;
    std::uint64_t sequence_ = 0;
    std::optional<double> dueSeconds_;  // set by scheduleAtTime
};

}  // namespace emu::bus
