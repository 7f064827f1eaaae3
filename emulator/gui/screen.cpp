/*
 * Paints the panel and the status strip into one pixel buffer that the Screen owns and reuses for
 * each picture. render() copies the panel itself, row by row, and draws the strip through fill(),
 * which alone turns scale 1 boxes into buffer pixels; text() also ends in fill(), one box per font
 * pixel. Later drawing covers earlier, so each background is filled before what stands on it.
 */
#include "gui/screen.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "board/panel_image.h"
#include "board/seven_segment.h"

namespace emu::gui {

namespace {

// A 3x5 font for what the strip writes; each row is three bits, the leftmost pixel in bit 2.
struct Glyph {
    char character;
    std::array<std::uint8_t, 5> rows;
};
// Holds just the characters formatBoardTime() writes for an ordinary non-negative time. In '1',
// for example, row 1 is 6, binary 110: the left and middle pixels are set.
constexpr std::array<Glyph, 13> kFont{{
    {'0', {7, 5, 5, 5, 7}},
    {'1', {2, 6, 2, 2, 7}},
    {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}},
    {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}},
    {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}},
    {'.', {0, 0, 0, 0, 2}},
    {'s', {0, 3, 4, 1, 6}},
    {' ', {0, 0, 0, 0, 0}},
}};
constexpr unsigned kFontScale = 3;  // the font's pixels are 3x3 at scale 1
// Three columns and one blank one, 12 in all, so "12.345 s" takes 96 and runs from x 100 to 196,
// well short of the pause mark at 296.
constexpr unsigned kAdvance = 4 * kFontScale;

// The digit's cell at scale 1: 20 wide, 32 tall, segments 3 thick.
constexpr unsigned kDigitX = 10;
constexpr unsigned kDigitY = ScreenLayout::kPanelHeight + 4;
constexpr unsigned kDigitWidth = 20;
constexpr unsigned kDigitHeight = 32;
constexpr unsigned kThickness = 3;

}  // namespace

ScreenLayout::Box ScreenLayout::segment(char name) {
    constexpr unsigned x = kDigitX, y = kDigitY, w = kDigitWidth, h = kDigitHeight, t = kThickness;
    // (32 - 3) / 2 rounds down to 14, so the upper side bars are 11 tall and the lower ones 12.
    // The lower height is computed from the remainder so that it meets the bottom bar without a
    // gap.
    constexpr unsigned half = (h - t) / 2;  // top of the middle bar
    switch (name) {
        case 'a':
            return {x + t, y, w - 2 * t, t};
        case 'b':
            return {x + w - t, y + t, t, half - t};
        case 'c':
            return {x + w - t, y + half + t, t, h - half - 2 * t};
        case 'd':
            return {x + t, y + h - t, w - 2 * t, t};
        case 'e':
            return {x, y + half + t, t, h - half - 2 * t};
        case 'f':
            return {x, y + t, t, half - t};
        case 'g':
            return {x + t, y + half, w - 2 * t, t};
        case 'p':  // the decimal point
            return {x + w + 2, y + h - t, t, t};
        default:
            throw std::invalid_argument(std::string("no segment '") + name + "'");
    }
}

ScreenLayout::Box ScreenLayout::led(unsigned index) {
    return {48 + 18 * index, kPanelHeight + 14, 12, 12};
}

ScreenLayout::Box ScreenLayout::pauseMark() {
    return {kWidth - 24, kPanelHeight + 12, 14, 16};
}

std::uint32_t greyToArgb(std::uint8_t level) {
    const std::uint32_t luminance = board::greyToLuminance(level);
    return 0xFF000000u | luminance << 16 | luminance << 8 | luminance;
}

std::string formatBoardTime(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

Screen::Screen(unsigned scale) : scale_(scale) {
    // Checked before the buffer is sized from it; scale 16 already means 5120 x 4480 words.
    if (scale < 1 || scale > 16) throw std::invalid_argument("the scale must be between 1 and 16");
    pixels_.assign(std::size_t{width()} * height(), greyToArgb(0));
}

// Does no clipping: a box must lie within kWidth x kHeight, or the writes leave the buffer.
void Screen::fill(const ScreenLayout::Box& box, std::uint32_t colour) {
    for (unsigned y = box.y * scale_; y < (box.y + box.height) * scale_; ++y) {
        auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width());
        std::fill(row + box.x * scale_, row + (box.x + box.width) * scale_, colour);
    }
}

void Screen::text(unsigned x, unsigned y, const std::string& characters, std::uint32_t colour) {
    for (char c : characters) {
        const auto glyph = std::find_if(kFont.begin(), kFont.end(),
                                        [c](const Glyph& g) { return g.character == c; });
        if (glyph != kFont.end()) {
            for (unsigned row = 0; row < 5; ++row) {
                for (unsigned column = 0; column < 3; ++column) {
                    // Column 0 tests bit 2 and column 2 tests bit 0.
                    if ((glyph->rows[row] >> (2 - column) & 1) != 0)
                        fill(
                            {x + column * kFontScale, y + row * kFontScale, kFontScale, kFontScale},
                            colour);
                }
            }
        }
        // Also moves on for a character without a glyph, which therefore shows as a blank and
        // keeps the rest in place.
        x += kAdvance;
    }
}

void Screen::render(const board::PanelFrame& panel, const StatusView& status) {
    // The panel: each grey pixel repeated scale x scale times.
    const unsigned columns = std::min(panel.width, ScreenLayout::kPanelWidth);
    const unsigned rows = std::min(panel.height, ScreenLayout::kPanelHeight);
    // A frame with too few grey values for its stated size is not read at all, and the panel stays
    // white.
    const bool complete = panel.grey.size() >= std::size_t{panel.width} * panel.height;
    fill({0, 0, ScreenLayout::kPanelWidth, ScreenLayout::kPanelHeight}, greyToArgb(0));
    if (complete) {
        for (unsigned y = 0; y < rows; ++y) {
            auto line =
                pixels_.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * scale_ * width());
            for (unsigned x = 0; x < columns; ++x) {
                const std::uint32_t colour =
                    greyToArgb(panel.grey[std::size_t{y} * panel.width + x]);
                std::fill(line + x * scale_, line + (x + 1) * scale_, colour);
            }
            // Only the first buffer line of a panel row is computed; the other scale - 1 are
            // copies. Copying the full width works because panel and picture are equally wide, and
            // it carries the white to the right of a narrow frame along.
            for (unsigned repeat = 1; repeat < scale_; ++repeat)
                std::copy(line, line + width(), line + repeat * width());
        }
    }

    fill({0, ScreenLayout::kPanelHeight, ScreenLayout::kWidth, ScreenLayout::kStripHeight},
         colours::kStrip);
    const auto lit = board::SevenSegment::segments(status.segsLatch);
    const std::pair<char, bool> segments[] = {{'a', lit.a}, {'b', lit.b}, {'c', lit.c},
                                              {'d', lit.d}, {'e', lit.e}, {'f', lit.f},
                                              {'g', lit.g}, {'p', lit.dp}};
    for (const auto& [name, on] : segments)
        fill(ScreenLayout::segment(name), on ? colours::kSegmentLit : colours::kSegmentDark);
    for (unsigned index = 0; index < 2; ++index)
        fill(ScreenLayout::led(index), status.leds[index] ? colours::kLedLit : colours::kLedDark);
    text(ScreenLayout::kTimeX, ScreenLayout::kTimeY, formatBoardTime(status.boardSeconds),
         colours::kText);

    // Paused: two bars; running: a right-pointing triangle.
    const auto mark = ScreenLayout::pauseMark();
    if (status.paused) {
        // Two bars of 5 in a mark 14 wide leave a gap of 4.
        fill({mark.x, mark.y, 5, mark.height}, colours::kText);
        fill({mark.x + mark.width - 5, mark.y, 5, mark.height}, colours::kText);
    } else {
        for (unsigned row = 0; row < mark.height; ++row) {
            // The distance from the middle runs 8 down to 1 and then 1 up to 8, so both halves
            // match. With the 14 x 16 mark the length is 14 - 8 * 28 / 18 = 2 in the outermost
            // rows and 14 - 28 / 18 = 13 in the middle two.
            const unsigned fromMiddle =
                row < mark.height / 2 ? mark.height / 2 - row : row - mark.height / 2 + 1;
            const unsigned length =
                mark.width - std::min(mark.width, fromMiddle * mark.width * 2 / (mark.height + 2));
            fill({mark.x, mark.y + row, std::max(1u, length), 1}, colours::kText);
        }
    }
}

}  // namespace emu::gui
