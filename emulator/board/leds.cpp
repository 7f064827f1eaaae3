/*
 * Samples both active-low pins, keeps the result and compares it with the previous sample.
 */
#include "board/leds.h"

namespace emu::board {

bool Leds::update() {
    const std::array<bool, 2> now{!pinLevel_(kFirstPin), !pinLevel_(kSecondPin)};
    const bool changed = now != lit_;
    lit_ = now;
    return changed;
}

}  // namespace emu::board
