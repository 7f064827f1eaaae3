// The board's two push-buttons, wired to port G pins 6 (left, EINT6) and 7 (right, EINT7):
// a button that is down pulls its pin low, a button that is up leaves it to the pull-up.
#pragma once

#include <array>
#include <functional>

#include "common/state_archive.h"

namespace emu::board {

enum class Button { Left, Right };

class PushButtons {
public:
    static constexpr unsigned kLeftPin = 6;
    static constexpr unsigned kRightPin = 7;

    // `drivePin(pin, level)` drives a port G pin.
    explicit PushButtons(std::function<void(unsigned pin, bool level)> drivePin)
        : drivePin_(std::move(drivePin)) {}

    void setContact(Button button, bool closed);
    bool contact(Button button) const { return closed_[index(button)]; }
    // Saves or restores the contacts (no pin is driven: the chip's state is restored too).
    void state(StateArchive& archive) { archive.field("buttons.closed", closed_); }
    // Drives both pins again (after a chip reset that forgot them).
    void refresh();

private:
    static unsigned index(Button button) { return button == Button::Left ? 0 : 1; }
    static unsigned pin(Button button) { return button == Button::Left ? kLeftPin : kRightPin; }

    std::array<bool, 2> closed_{};
    std::function<void(unsigned, bool)> drivePin_;
};

}  // namespace emu::board
