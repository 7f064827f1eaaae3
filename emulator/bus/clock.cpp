/*
 * Keeps board time as a cycle count, converts it to and from seconds through a list of
 * constant-frequency segments, and runs events from a map ordered by due cycle and then by
 * sequence number. Events reach the queue through enqueue and leave it through dequeue,
 * runDueEvents or a restore. A scheduled event sits in the queue under its own due_ and sequence_,
 * so its entry has to be erased with the old values before either one changes.
 */
#include "bus/clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace emu::bus {

Clock::Clock(std::uint32_t frequencyHz) : frequencyHz_(frequencyHz) {
    if (frequencyHz == 0) throw std::invalid_argument("clock frequency must not be zero");
    // This first segment starts at cycle 0 and second 0, so every cycle count and every
    // non-negative time falls into some segment.
    segments_.push_back({0, 0.0, frequencyHz});
}

void Clock::attachCounter(const Cycles* counter) {
    // On detaching, the clock's own counter takes over the last live value, so that time does not
    // jump back.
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
    // Taken before the segments change, so the new segment begins at exactly the second where the
    // old one ends.
    const double s = secondsAt(at);
    // A second change at the same cycle overwrites the segment, which would otherwise have no
    // length.
    if (segments_.back().startCycle == at) {
        segments_.back().frequencyHz = hz;
    } else {
        segments_.push_back({at, s, hz});
    }
    frequencyHz_ = hz;
    // Events due at a board time in seconds land on other cycles now (in the order they were
    // scheduled, which they keep among events due at the same cycle).
    std::vector<Event*> timed;
    for (const auto& [key, event] : queue_) {
        if (event->dueSeconds_) timed.push_back(event);
    }
    for (Event* event : timed) {
        // For example, a change from 8 MHz to 64 MHz at cycle 8,000,000 (1.0 s) moves an event due
        // at 2.0 s from cycle 16,000,000 to 8,000,000 + 64,000,000 = 72,000,000. The lower bound
        // keeps rounding from placing it in the past.
        const Cycles when = std::max(cyclesAt(*event->dueSeconds_), at);
        const std::uint64_t sequence = event->sequence_;
        queue_.erase(Key{event->due_, sequence});
        // Asked while the event is out of the queue, so it is compared with the others and not
        // with its own old time.
        const bool earliest = when < nextEventTime();
        event->due_ = when;
        queue_.emplace(Key{when, sequence}, event);
        if (earliest && earliestListener_) earliestListener_(when);
    }
    for (auto& listener : frequencyListeners_) listener(hz);
}

void Clock::onFrequencyChange(std::function<void(std::uint32_t)> listener) {
    frequencyListeners_.push_back(std::move(listener));
}

double Clock::secondsAt(Cycles cycles) const {
    // Segments are few (the PLL is set once or twice), so a backward scan is enough.
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        // The newest segment that starts at or before the cycle is the one in force there.
        if (cycles >= it->startCycle) {
            return it->startSeconds +
                   static_cast<double>(cycles - it->startCycle) / it->frequencyHz;
        }
    }
    return 0.0;
}

namespace {

// `count` cycles rounded to the nearest, saturated at kNever: a double beyond the 64-bit
// range (or NaN) cannot be converted.
Cycles saturatedCycles(double count) {
    constexpr double kLimit = 18446744073709549568.0;  // the largest double below 2^64
    // Written as a negated "less than" so that NaN, for which every comparison is false, also
    // gives kNever.
    if (!(count < kLimit)) return Clock::kNever;
    // Adding a half before truncating rounds to the nearest cycle: 2.6 becomes 3 and 2.4 becomes
    // 2.
    return count <= 0 ? 0 : static_cast<Cycles>(count + 0.5);
}

}  // namespace

Cycles Clock::cyclesAt(double seconds) const {
    if (std::isnan(seconds)) return kNever;
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if (seconds >= it->startSeconds) {
            const Cycles delta = saturatedCycles((seconds - it->startSeconds) * it->frequencyHz);
            // Compares against the room left above startCycle, because the sum itself could wrap
            // around to a small cycle count.
            return delta > kNever - it->startCycle ? kNever : it->startCycle + delta;
        }
    }
    return 0;
}

Cycles Clock::cyclesFor(double durationSeconds) const {
    return saturatedCycles(durationSeconds * frequencyHz_);
}

Clock::~Clock() {
    // Events normally die before their clock; any left over must not call back into it.
    for (Event* event : events_) event->scheduled_ = false;
}

void Clock::add(Event& event) {
    // Names must be unique because a snapshot finds its events by name.
    for (const Event* other : events_) {
        if (other->name_ == event.name_)
            throw std::logic_error("two board events named '" + event.name_ + "'");
    }
    events_.push_back(&event);
}

void Clock::remove(Event& event) {
    // The queue holds plain pointers, so the entry has to go before the event does.
    dequeue(event);
    events_.erase(std::find(events_.begin(), events_.end(), &event));
}

void Clock::enqueue(Event& event, Cycles when) {
    dequeue(event);
    // A time already passed becomes now, and the new sequence number places the event behind those
    // already queued for that cycle.
    const Cycles t = std::max(when, now());
    const bool earliest = t < nextEventTime();
    event.scheduled_ = true;
    event.due_ = t;
    event.sequence_ = nextSequence_++;
    queue_.emplace(Key{t, event.sequence_}, &event);
    if (earliest && earliestListener_) earliestListener_(t);
}

void Clock::dequeue(Event& event) {
    if (!event.scheduled_) return;
    queue_.erase(Key{event.due_, event.sequence_});
    event.scheduled_ = false;
}

Cycles Clock::nextEventTime() const {
    return queue_.empty() ? std::numeric_limits<Cycles>::max() : queue_.begin()->first.first;
}

void Clock::runDueEvents() {
    while (!queue_.empty() && queue_.begin()->first.first <= now()) {
        Event& event = *queue_.begin()->second;
        // Taken off the queue and marked idle before the handler runs, so that the handler can
        // schedule the same event again. The loop looks at the queue and the time afresh on each
        // pass, which picks up such additions.
        queue_.erase(queue_.begin());
        event.scheduled_ = false;
        event.dueSeconds_.reset();
        event.handler_(event.due_);
    }
}

void Clock::advanceTo(Cycles when) {
    if (live_ != nullptr) throw std::logic_error("Clock::advanceTo with an attached cycle counter");
    while (!queue_.empty() && queue_.begin()->first.first <= when) {
        // Time stops at each due cycle, so handlers see now() as it was meant to be. From 0 with
        // events at 10 and 30, advanceTo(20) runs the first at 10, ends at 20 and leaves the
        // second pending.
        manual_ = std::max(manual_, queue_.begin()->first.first);
        runDueEvents();
    }
    manual_ = std::max(manual_, when);
}

std::vector<Clock::Pending> Clock::pendingEvents() const {
    std::vector<Pending> pending;
    for (const auto& [key, event] : queue_) pending.push_back({event->name_, key.first});
    return pending;
}

void Clock::state(StateArchive& archive) {
    const StateArchive::Part part(archive, "clock");
    Cycles manual = now();
    archive.field("now", manual);
    archive.field("frequency", frequencyHz_);
    archive.sequence("segments", segments_);
    archive.field("nextSequence", nextSequence_);
    // With a counter attached, now() comes from that counter, so the restored value is not used
    // here.
    if (archive.restoring() && live_ == nullptr) manual_ = manual;

    std::vector<Event*> saved;
    for (Event* event : events_) {
        if (event->saved_) saved.push_back(event);
    }
    std::uint64_t count = saved.size();
    archive.field("events", count);
    std::vector<Event*> others;  // pending events that are not saved, queued after
    if (archive.restoring()) {
        for (const auto& [key, event] : queue_) {
            if (!event->saved_) others.push_back(event);
        }
        // Emptied before the loop below overwrites due_ and sequence_, the values the entries are
        // filed under.
        queue_.clear();
        for (Event* event : events_) event->scheduled_ = false;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const StateArchive::Part eventPart(archive, "event" + std::to_string(i));
        std::string name = i < saved.size() ? saved[i]->name_ : std::string();
        archive.text("name", name);
        // Matched by name and not by position, so the events may have been created in another
        // order.
        const auto it = std::find_if(events_.begin(), events_.end(), [&](const Event* event) {
            return event->saved_ && event->name_ == name;
        });
        if (it == events_.end())
            throw StateError("the snapshot has a board event '" + name + "' that this board lacks");
        Event& event = **it;
        archive.field("scheduled", event.scheduled_);
        archive.field("due", event.due_);
        archive.field("sequence", event.sequence_);
        archive.field("dueSeconds", event.dueSeconds_);
        // The restored sequence number goes into the key, so events due at the same cycle run in
        // the order they had when saved.
        if (archive.restoring() && event.scheduled_)
            queue_.emplace(Key{event.due_, event.sequence_}, &event);
    }
    if (archive.restoring()) {
        if (count != saved.size())
            throw StateError("the snapshot has " + std::to_string(count) +
                             " board events, this board " + std::to_string(saved.size()));
        // These take fresh sequence numbers counted on from the restored nextSequence_.
        for (Event* event : others) {
            const std::optional<double> seconds = event->dueSeconds_;
            enqueue(*event, event->due_);
            event->dueSeconds_ = seconds;
        }
        // Told once for the whole rebuilt queue; with nothing pending the listener gets the
        // largest cycle count.
        if (earliestListener_) earliestListener_(nextEventTime());
    }
}

Event::Event(Clock& clock, std::string name, Handler handler, bool saved)
    : clock_(clock), name_(std::move(name)), handler_(std::move(handler)), saved_(saved) {
    clock_.add(*this);
}

Event::~Event() {
    clock_.remove(*this);
}

void Event::schedule(Cycles when) {
    // Without a time in seconds the event stays at its cycle when the frequency changes.
    dueSeconds_.reset();
    clock_.enqueue(*this, when);
}

void Event::scheduleAtTime(double seconds) {
    clock_.enqueue(*this, clock_.cyclesAt(seconds));
    dueSeconds_ = seconds;
}

void Event::cancel() {
    clock_.dequeue(*this);
    dueSeconds_.reset();
}

}  // namespace emu::bus
