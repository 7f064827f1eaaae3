// Real-time pacing: how far the board may run by a given wall-clock moment, and how long the
// front end may sleep before the board falls behind. The wall clock decides only when a
// chunk of board time is run, never what happens inside it, so board-time behaviour stays
// as deterministic as the runner's (inputs land at chunk boundaries). Times are plain
// seconds passed in by the caller, so the arithmetic is tested without a clock.
#pragma once

namespace emu::frontend {

class Pacer {
public:
    // `speed`: board seconds per wall second (> 0; infinity: as fast as the host goes, never
    // sleeping). `maxLagWallSeconds`: when the board
    // falls further behind than this (a slow host, a stalled window), the debt is dropped
    // instead of run in a burst.
    explicit Pacer(double speed, double maxLagWallSeconds = 0.25);

    double speed() const { return speed_; }
    bool paused() const { return paused_; }

    // Anchors wall time `wall` to board time `board`.
    void start(double wall, double board);
    // The board time that should have been reached by `wall` (the anchor's board time while
    // paused). Drops the lag beyond the limit first, given the board's time now.
    double target(double wall, double board);
    // Wall seconds until the board, now at `board`, is due to run again (0 when it is due,
    // infinity while paused).
    double sleepFor(double wall, double board) const;

    // Pausing freezes the target; resuming re-anchors, so the paused span is not caught up.
    void pause(double wall, double board);
    void resume(double wall, double board);
    void togglePause(double wall, double board);
    // A new speed from now on (re-anchored, so nothing is caught up or dropped).
    void setSpeed(double speed, double wall, double board);

private:
    double speed_;
    double maxLag_;
    double anchorWall_ = 0;
    double anchorBoard_ = 0;
    bool paused_ = false;
};

}  // namespace emu::frontend
