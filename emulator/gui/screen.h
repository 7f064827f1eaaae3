// The window's picture, drawn into a plain pixel buffer (0xAARRGGBB words, SDL's ARGB8888):
// the panel, grey level g shown as 255 - 17 g on all three channels (as in screenshots), and
// below it a status strip with the seven-segment digit, the two LEDs, the board time and a
// pause or run mark. Everything is laid out at scale 1 and every pixel is then repeated
// scale x scale times.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"

namespace emu::gui {

// What the strip shows.
struct StatusView {
    std::uint8_t segsLatch = 0xFF;  // the latch byte, segments active low
    std::array<bool, 2> leds{};     // lit state of the LEDs on PB9 and PB10
    double boardSeconds = 0;
    bool paused = false;
};

// Layout at scale 1. The panel occupies the top 320x240; the strip is below it.
struct ScreenLayout {
    static constexpr unsigned kPanelWidth = 320;
    static constexpr unsigned kPanelHeight = 240;
    static constexpr unsigned kStripHeight = 40;
    static constexpr unsigned kWidth = kPanelWidth;
    static constexpr unsigned kHeight = kPanelHeight + kStripHeight;

    struct Box {
        unsigned x, y, width, height;
    };
    // The seven segments, by their name: a (top), b, c, d (bottom), e, f, g (middle), dp.
    static Box segment(char name);
    static Box led(unsigned index);
    static constexpr unsigned kTimeX = 100;  // the board time's text, left end
    static constexpr unsigned kTimeY = 253;
    static Box pauseMark();
};

namespace colours {
constexpr std::uint32_t kStrip = 0xFF303030;
constexpr std::uint32_t kSegmentLit = 0xFFFF3020;
constexpr std::uint32_t kSegmentDark = 0xFF4A2A28;
constexpr std::uint32_t kLedLit = 0xFF40FF40;
constexpr std::uint32_t kLedDark = 0xFF1E3A1E;
constexpr std::uint32_t kText = 0xFFE0E0E0;
}  // namespace colours

// The ARGB colour of panel grey level `level` (0 white .. 15 black).
std::uint32_t greyToArgb(std::uint8_t level);

// The board time as the strip writes it: seconds with three decimals, e.g. "12.345 s".
std::string formatBoardTime(double seconds);

class Screen {
public:
    // Throws std::invalid_argument for a scale outside 1..16.
    explicit Screen(unsigned scale);

    unsigned scale() const { return scale_; }
    unsigned width() const { return ScreenLayout::kWidth * scale_; }
    unsigned height() const { return ScreenLayout::kHeight * scale_; }
    // Row-major, width() words per row.
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    std::uint32_t pixel(unsigned x, unsigned y) const {
        return pixels_[std::size_t{y} * width() + x];
    }

    // Draws the panel (a frame of another size is drawn from its top-left corner, the rest
    // left white) and the strip.
    void render(const board::PanelFrame& panel, const StatusView& status);

private:
    void fill(const ScreenLayout::Box& box, std::uint32_t colour);
    void text(unsigned x, unsigned y, const std::string& characters, std::uint32_t colour);

    unsigned scale_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace emu::gui
