// The board's two LEDs, on port B pins 9 and 10, each lit while its pin is low.
#pragma once

#include <array>
#include <functional>

#include "common/state_archive.h"

namespace emu::board {

class Leds {
public:
    static constexpr unsigned kFirstPin = 9;
    static constexpr unsigned kSecondPin = 10;

    // `pinLevel(pin)` reads the level of a port B pin.
    explicit Leds(std::function<bool(unsigned pin)> pinLevel) : pinLevel_(std::move(pinLevel)) {}

    // Reads the pins again; true when either LED changed.
    bool update();
    // Lit state of the LEDs on PB9 and PB10.
    std::array<bool, 2> lit() const { return lit_; }
    void state(StateArchive& archive) { archive.field("leds.lit", lit_); }

private:
    std::function<bool(unsigned)> pinLevel_;
    std::array<bool, 2> lit_{};
};

}  // namespace emu::board
