// The board's seven-segment display: a write-only byte latch at 0x02140000 (bank 1), each
// bit driving one segment, active low (0 lights it):
//
//   bit      7  6  5  4   3  2  1  0
//   segment  a  b  c  dp  d  e  g  f
//
// The latch decodes no address lines within its window and takes the low byte of whatever
// is stored there. It has no reset input, so it keeps its value over a chip reset; before
// the first store its content is unknown and reported as "never written".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "bus/register_block.h"
#include "common/state_archive.h"

namespace emu::board {

class SevenSegment final : public bus::RegisterBlock {
public:
    static constexpr std::uint32_t kAddress = 0x02140000;
    static constexpr std::uint8_t kDark = 0xFF;

    struct Segments {
        bool a, b, c, d, e, f, g, dp;
    };

    std::string_view name() const override { return "SEGS"; }
    std::uint32_t span() const override { return 4; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;  // not mapped for reads
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override {}

    std::uint8_t latch() const { return latch_; }
    bool written() const { return written_; }
    void state(StateArchive& archive) {
        archive.field("segs.latch", latch_);
        archive.field("segs.written", written_);
    }
    // Called after every store with the byte stored.
    void onWrite(std::function<void(std::uint8_t)> listener) { listener_ = std::move(listener); }

    static Segments segments(std::uint8_t latch);
    // The hexadecimal digit that the lit segments show ('0'-'9', 'A', 'b', 'C', 'd', 'E',
    // 'F'; decimal point ignored), or nothing for any other pattern (including all dark).
    static std::optional<char> digit(std::uint8_t latch);

private:
    std::uint8_t latch_ = kDark;
    bool written_ = false;
    std::function<void(std::uint8_t)> listener_;
};

}  // namespace emu::board
