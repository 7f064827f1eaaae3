/*
 * Models a latch that drives a seven-segment display: a write keeps the low byte and tells the
 * listener, and two helpers turn a latch value into lit segments or a hexadecimal digit. A segment
 * lights when its bit is clear, whereas the glyph table marks lit segments with set bits, so
 * digit() inverts the latch before comparing.
 */
#include "board/seven_segment.h"

#include <array>

namespace emu::board {

namespace {

// The bits are not in alphabetical order: the decimal point sits between C and D, and G comes
// before F.
constexpr std::uint8_t kSegmentA = 1u << 7;
constexpr std::uint8_t kSegmentB = 1u << 6;
constexpr std::uint8_t kSegmentC = 1u << 5;
constexpr std::uint8_t kSegmentDp = 1u << 4;
constexpr std::uint8_t kSegmentD = 1u << 3;
constexpr std::uint8_t kSegmentE = 1u << 2;
constexpr std::uint8_t kSegmentG = 1u << 1;
constexpr std::uint8_t kSegmentF = 1u << 0;

// Lit segments (as set bits, decimal point excluded) of each hexadecimal digit.
struct Glyph {
    char digit;
    std::uint8_t lit;
};
constexpr std::array<Glyph, 16> kGlyphs{{
    {'0', kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentE | kSegmentF},
    {'1', kSegmentB | kSegmentC},
    {'2', kSegmentA | kSegmentB | kSegmentD | kSegmentE | kSegmentG},
    {'3', kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentG},
    {'4', kSegmentB | kSegmentC | kSegmentF | kSegmentG},
    {'5', kSegmentA | kSegmentC | kSegmentD | kSegmentF | kSegmentG},
    {'6', kSegmentA | kSegmentC | kSegmentD | kSegmentE | kSegmentF | kSegmentG},
    {'7', kSegmentA | kSegmentB | kSegmentC},
    {'8', kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentE | kSegmentF | kSegmentG},
    {'9', kSegmentA | kSegmentB | kSegmentC | kSegmentD | kSegmentF | kSegmentG},
    {'A', kSegmentA | kSegmentB | kSegmentC | kSegmentE | kSegmentF | kSegmentG},
    {'b', kSegmentC | kSegmentD | kSegmentE | kSegmentF | kSegmentG},
    {'C', kSegmentA | kSegmentD | kSegmentE | kSegmentF},
    {'d', kSegmentB | kSegmentC | kSegmentD | kSegmentE | kSegmentG},
    {'E', kSegmentA | kSegmentD | kSegmentE | kSegmentF | kSegmentG},
    {'F', kSegmentA | kSegmentE | kSegmentF | kSegmentG},
}};

}  // namespace

std::uint32_t SevenSegment::read(std::uint32_t, unsigned) {
    // The result does not depend on what was written.
    return 0xFF;
}

void SevenSegment::write(std::uint32_t, std::uint32_t value, unsigned) {
    // Higher bits are dropped, so 0x1F9 is kept as 0xF9. The state is updated before the listener
    // runs.
    latch_ = static_cast<std::uint8_t>(value);
    written_ = true;
    if (listener_) listener_(latch_);
}

SevenSegment::Segments SevenSegment::segments(std::uint8_t latch) {
    const auto lit = [latch](std::uint8_t bit) { return (latch & bit) == 0; };
    // The order here must match the members of Segments, with the decimal point last despite its
    // place in the latch.
    return {lit(kSegmentA), lit(kSegmentB), lit(kSegmentC), lit(kSegmentD),
            lit(kSegmentE), lit(kSegmentF), lit(kSegmentG), lit(kSegmentDp)};
}

std::optional<char> SevenSegment::digit(std::uint8_t latch) {
    // The point is masked out so that it does not affect the match: 0x9F and 0x8F both give 0x60,
    // segments B and C, which is '1'.
    const std::uint8_t lit = static_cast<std::uint8_t>(~latch & ~kSegmentDp);
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.lit == lit) return glyph.digit;
    }
    // Reached for patterns that are no digit, such as a blank display: 0xFF leaves no segment lit.
    return std::nullopt;
}

}  // namespace emu::board
