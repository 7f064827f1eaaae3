// Real-time pacing: targets, sleeps, lag dropped, pauses not caught up, other speeds.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "frontend/pacer.h"

namespace {

using emu::frontend::Pacer;

TEST(Pacer, TheBoardFollowsTheWallClockAtTheChosenSpeed) {
    const struct {
        double speed;
        double wallElapsed;
        double boardTarget;
    } table[] = {{1.0, 0.1, 5.1}, {2.0, 0.1, 5.2}, {0.25, 0.2, 5.05}, {100.0, 0.002, 5.2}};
    for (const auto& row : table) {
        Pacer pacer(row.speed);
        pacer.start(1000.0, 5.0);
        EXPECT_NEAR(pacer.target(1000.0 + row.wallElapsed, 5.0), row.boardTarget, 1e-9)
            << row.speed;
    }
}

TEST(Pacer, SleepsUntilTheWallClockCatchesUpWithTheBoard) {
    Pacer pacer(2.0);
    pacer.start(10.0, 0.0);
    // 0.1 board seconds run at speed 2 are due 0.05 wall seconds after the start.
    EXPECT_NEAR(pacer.sleepFor(10.0, 0.1), 0.05, 1e-12);
    EXPECT_NEAR(pacer.sleepFor(10.03, 0.1), 0.02, 1e-12);
    EXPECT_EQ(pacer.sleepFor(10.06, 0.1), 0.0) << "behind: no sleep";
}

TEST(Pacer, ABoardThatFallsBehindDropsTheDebtBeyondTheLagLimit) {
    Pacer pacer(1.0, 0.25);
    pacer.start(0.0, 0.0);
    // Within the limit the debt is kept and run.
    EXPECT_NEAR(pacer.target(0.2, 0.0), 0.2, 1e-12);
    // 3 s behind (a stalled window): only the limit's worth is due now, and from there on
    // the board (having run that) follows the wall clock again without a burst.
    EXPECT_NEAR(pacer.target(3.0, 0.0), 0.25, 1e-12);
    EXPECT_NEAR(pacer.target(3.2, 0.25), 0.45, 1e-12);
}

TEST(Pacer, APauseFreezesBoardTimeAndIsNotCaughtUpAfterwards) {
    Pacer pacer(1.0);
    pacer.start(0.0, 0.0);
    pacer.togglePause(1.0, 0.98);
    EXPECT_TRUE(pacer.paused());
    EXPECT_EQ(pacer.target(1.5, 0.98), 0.98) << "what was due but not run is dropped";
    EXPECT_EQ(pacer.target(100.0, 0.98), 0.98);
    EXPECT_TRUE(std::isinf(pacer.sleepFor(100.0, 0.98)));
    pacer.togglePause(100.0, 0.98);
    EXPECT_FALSE(pacer.paused());
    EXPECT_NEAR(pacer.target(100.1, 0.98), 1.08, 1e-9);
    // Pausing twice or resuming a running pacer changes nothing.
    pacer.resume(100.2, 1.08);
    EXPECT_NEAR(pacer.target(100.2, 1.08), 1.18, 1e-9);
}

TEST(Pacer, RefusesASpeedThatIsNotAPositiveNumber) {
    for (const double speed : {0.0, -1.0, std::nan(""), -HUGE_VAL})
        EXPECT_THROW(Pacer{speed}, std::invalid_argument) << speed;
}

TEST(Pacer, ASpeedChangeTakesEffectFromNowAndInfinityNeverWaits) {
    Pacer pacer(1.0);
    pacer.start(10.0, 0.0);
    pacer.setSpeed(10.0, 11.0, 1.0);
    EXPECT_NEAR(pacer.target(11.2, 1.0), 3.0, 1e-9) << "10x from the change on, nothing caught up";
    EXPECT_NEAR(pacer.sleepFor(11.0, 2.0), 0.1, 1e-9);
    pacer.setSpeed(HUGE_VAL, 12.0, 6.0);
    EXPECT_EQ(pacer.sleepFor(12.0, 100.0), 0.0);
    EXPECT_GT(pacer.target(12.0, 100.0), 1e9);
    pacer.pause(12.0, 100.0);
    EXPECT_EQ(pacer.target(13.0, 100.0), 100.0) << "paused at full speed still stands";
    EXPECT_THROW(pacer.setSpeed(0.0, 13.0, 100.0), std::invalid_argument);
}

}  // namespace
