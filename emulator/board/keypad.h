// The board's 16-key matrix keypad. It is read as bytes in bank 3 at 0x06000000 plus a row
// offset: address lines 1 to 4 select the rows (a row is driven when its line is 0), and
// data bits 3..0 return the selected rows' columns, 0 for a key that is down; with several
// rows selected their columns are wired together (a 0 wins). Bits 7..4 read 1.
//
//   row (address line at 0)   bit 3   bit 2   bit 1   bit 0
//   A1 (offset 0x1C)          key 0   key 1   key 2   key 3
//   A2 (offset 0x1A)          key 4   key 5   key 6   key 7
//   A3 (offset 0x16)          key 8   key 9   key A   key B
//   A4 (offset 0x0E)          key C   key D   key E   key F
//
// The key-down line, low while any key is down, is wired to port G pin 1 (EINT1).
// Writes to the keypad's window are not answered.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string_view>

#include "bus/register_block.h"
#include "common/state_archive.h"

namespace emu::board {

class Keypad final : public bus::RegisterBlock {
public:
    static constexpr std::uint32_t kAddress = 0x06000000;
    static constexpr unsigned kKeys = 16;

    // `keyDownLine(level)` drives the key-down pin: false (low) while any key is down.
    explicit Keypad(std::function<void(bool level)> keyDownLine);

    std::string_view name() const override { return "KEYPAD"; }
    std::uint32_t span() const override { return 0x20; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t, std::uint32_t, unsigned) override {}
    void reset() override {}  // the keys are mechanical: nothing to reset

    // The contact of `key` (0..15) closes (down) or opens.
    void setContact(unsigned key, bool closed);
    bool contact(unsigned key) const { return closed_.test(key); }
    bool anyDown() const { return closed_.any(); }
    // Saves or restores the contacts (no pin is driven: the chip's state is restored too).
    void state(StateArchive& archive) {
        auto bits = static_cast<std::uint32_t>(closed_.to_ulong());
        archive.field("keypad.closed", bits);
        closed_ = std::bitset<kKeys>(bits);
    }

private:
    std::bitset<kKeys> closed_;
    std::function<void(bool)> keyDownLine_;
};

}  // namespace emu::board
