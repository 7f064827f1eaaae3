/*
 * Keeps one set of closed contacts and derives from it both the active-low column bits of a read
 * and the level of the key-down line.
 */
#include "board/keypad.h"

#include <stdexcept>
#include <string>

namespace emu::board {

Keypad::Keypad(std::function<void(bool level)> keyDownLine)
    : keyDownLine_(std::move(keyDownLine)) {}

std::uint32_t Keypad::read(std::uint32_t offset, unsigned size) {
    std::uint32_t columns = 0xF;
    for (unsigned row = 0; row < 4; ++row) {
        // With key 1 down and offset 0x1C, only address bit 1 is 0, so row 0 alone is scanned;
        // column 1 clears bit 2 and the byte becomes 0xFB.
        if (((offset >> (row + 1)) & 1u) != 0) continue;  // row not selected
        for (unsigned column = 0; column < 4; ++column) {
            if (closed_.test(row * 4 + column)) columns &= ~(1u << (3 - column));
        }
    }
    const std::uint32_t byte = 0xF0 | columns;
    // A wider read sees the same byte on every lane of the 8-bit bank.
    if (size == 2) return byte * 0x0101u;
    if (size == 4) return byte * 0x01010101u;
    return byte;
}

void Keypad::setContact(unsigned key, bool closed) {
    if (key >= kKeys)
        throw std::out_of_range("keypad key " + std::to_string(key) + " (keys are 0..15)");
    const bool wasDown = anyDown();
    closed_.set(key, closed);
    // The line is driven only when the first key goes down or the last comes up; further keys in
    // between leave it low.
    if (anyDown() != wasDown && keyDownLine_) keyDownLine_(!anyDown());
}

}  // namespace emu::board
