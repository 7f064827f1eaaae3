#include "frontend/pacer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace emu::frontend {

namespace {

double checkedSpeed(double speed) {
    if (!(speed > 0)) throw std::invalid_argument("the speed must be a positive number");
    return speed;
}

}  // namespace

Pacer::Pacer(double speed, double maxLagWallSeconds)
    : speed_(checkedSpeed(speed)), maxLag_(maxLagWallSeconds) {}

void Pacer::setSpeed(double speed, double wall, double board) {
    speed_ = checkedSpeed(speed);
    start(wall, board);
}

void Pacer::start(double wall, double board) {
    anchorWall_ = wall;
    anchorBoard_ = board;
}

double Pacer::target(double wall, double board) {
    if (paused_) return anchorBoard_;
    if (std::isinf(speed_)) return std::numeric_limits<double>::infinity();
    // Where the board should be, in wall seconds since the anchor, against where it is.
    const double due = wall - anchorWall_;
    const double reached = (board - anchorBoard_) / speed_;
    if (due - reached > maxLag_) start(wall - maxLag_, board);
    return anchorBoard_ + (wall - anchorWall_) * speed_;
}

double Pacer::sleepFor(double wall, double board) const {
    if (paused_) return std::numeric_limits<double>::infinity();
    if (std::isinf(speed_)) return 0;
    const double dueAt = anchorWall_ + (board - anchorBoard_) / speed_;
    return std::max(0.0, dueAt - wall);
}

void Pacer::pause(double wall, double board) {
    if (paused_) return;
    // Freezes the target at the board's own time: whatever was due but not yet run is
    // dropped, so a pause takes effect at once.
    start(wall, board);
    paused_ = true;
}

void Pacer::resume(double wall, double board) {
    if (!paused_) return;
    paused_ = false;
    start(wall, board);
}

void Pacer::togglePause(double wall, double board) {
    if (paused_)
        resume(wall, board);
    else
        pause(wall, board);
}

}  // namespace emu::frontend
