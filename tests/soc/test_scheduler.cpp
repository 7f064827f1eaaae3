// The board clock's scheduler: named events, their order, and events due at a board time
// that follow a change of MCLK.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bus/clock.h"

namespace emu::bus {
namespace {

TEST(Scheduler, NamedEventsRunInDueOrderThenSchedulingOrderAndCanBeMovedOrCancelled) {
    Clock clock;
    std::vector<std::string> ran;
    // Each callback records the due cycle handed to it, so the expected strings show which cycle
    // an event ran for even though the clock jumps straight to 100.
    const auto recorder = [&](const char* name) {
        return [&ran, name](Cycles due) {
            ran.push_back(std::string(name) + "@" + std::to_string(due));
        };
    };
    Event a(clock, "a", recorder("a"));
    Event b(clock, "b", recorder("b"));
    Event c(clock, "c", recorder("c"));
    // Held by pointer so that the test can destroy it while it is still scheduled.
    auto d = std::make_unique<Event>(clock, "d", recorder("d"));
    c.schedule(20);
    b.schedule(10);
    a.schedule(10);  // same cycle as b, scheduled later: runs after it
    d->schedule(15);
    EXPECT_EQ(clock.nextEventTime(), 10u);
    const std::vector<Clock::Pending> pending = clock.pendingEvents();
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending[0].name, "b");
    EXPECT_EQ(pending[1].name, "a");
    EXPECT_EQ(pending[2].name, "d");
    EXPECT_EQ(pending[3].due, 20u);

    c.schedule(12);  // moved, not added
    d.reset();       // destruction cancels
    // One jump past every due time: c must run once, at 12 and not again at its old cycle 20, and
    // d must not run at 15.
    clock.advanceTo(100);
    EXPECT_EQ(ran, (std::vector<std::string>{"b@10", "a@10", "c@12"}));
    EXPECT_TRUE(clock.pendingEvents().empty());

    b.schedule(150);
    b.cancel();
    EXPECT_FALSE(b.scheduled());
    // With nothing scheduled the answer is the largest 64-bit value, later than any real due time.
    EXPECT_EQ(clock.nextEventTime(), UINT64_MAX);
    // The first "a" is idle by now, but the object still exists and keeps its name taken.
    EXPECT_THROW(Event(clock, "a", recorder("again")), std::logic_error) << "names are unique";
}

TEST(Scheduler, EventAtABoardTimeFollowsAFrequencyChangeAndOneInCyclesDoesNot) {
    Clock clock(8'000'000);
    Cycles timedDue = 0;
    Cycles cycleDue = 0;
    Event timed(clock, "at one second", [&](Cycles due) { timedDue = due; });
    Event inCycles(clock, "at cycle 8M", [&](Cycles due) { cycleDue = due; });
    timed.scheduleAtTime(1.0);
    inCycles.schedule(8'000'000);
    // One second at 8 MHz is 8,000,000 cycles, so both events share a due cycle until the
    // frequency changes.
    EXPECT_EQ(timed.due(), 8'000'000u);

    clock.advanceTo(4'000'000);  // 0.5 s
    clock.setFrequency(64'000'000);
    EXPECT_EQ(timed.due(), 4'000'000u + 32'000'000u) << "the other half second at 64 MHz";
    EXPECT_EQ(inCycles.due(), 8'000'000u);

    clock.advanceTo(40'000'000);
    EXPECT_EQ(cycleDue, 8'000'000u);
    EXPECT_EQ(timedDue, 36'000'000u);
    // The two stretches count at their own rates: 4,000,000 / 8 MHz plus 32,000,000 / 64 MHz is 1
    // s. Dividing 36,000,000 by the present frequency would give 0.5625.
    EXPECT_DOUBLE_EQ(clock.secondsAt(timedDue), 1.0);
}

}  // namespace
}  // namespace emu::bus
