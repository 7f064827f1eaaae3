/*
 * Remembers which buttons are down and drives each pin to the opposite level, so closed means low.
 */
#include "board/push_buttons.h"

namespace emu::board {

void PushButtons::setContact(Button button, bool closed) {
    closed_[index(button)] = closed;
    if (drivePin_) drivePin_(pin(button), !closed);
}

void PushButtons::refresh() {
    if (!drivePin_) return;
    drivePin_(kLeftPin, !closed_[0]);
    drivePin_(kRightPin, !closed_[1]);
}

}  // namespace emu::board
