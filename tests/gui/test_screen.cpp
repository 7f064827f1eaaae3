// The window's picture drawn into a pixel buffer: greys, scaling, the digit, the LEDs, the
// board time and the pause mark.
#include <gtest/gtest.h>

#include "gui/screen.h"

namespace {

using emu::board::PanelFrame;
using emu::gui::greyToArgb;
using emu::gui::Screen;
using emu::gui::ScreenLayout;
using emu::gui::StatusView;
namespace colours = emu::gui::colours;

// Draws frames and status values into a Screen's memory buffer and reads single pixels back.
// patterned and white supply the panel input, StatusView supplies what the strip below the panel
// shows, and render turns both into pixels. The strip's parts are found through ScreenLayout,
// whose boxes are in unscaled units, and centre converts them for the screen's scale. Several
// tests render repeatedly into one Screen, so they also check that a new picture fully replaces
// the one before.
PanelFrame patterned() {
    PanelFrame frame;
    frame.grey.resize(320 * 240);
    for (unsigned y = 0; y < 240; ++y)
        for (unsigned x = 0; x < 320; ++x)
            frame.grey[y * 320 + x] = static_cast<std::uint8_t>((x / 3 + y * 7) % 16);
    // The pattern alone would give this pixel level 3, since (106 + 1673) % 16 is 3. Forcing it to
    // black gives the scaling test a known colour in the far corner.
    frame.grey[239 * 320 + 319] = 15;  // the last pixel, black
    return frame;
}

PanelFrame white() {
    PanelFrame frame;
    frame.grey.assign(320 * 240, 0);
    return frame;
}

// The centre of a layout box at `scale`.
std::uint32_t centre(const Screen& screen, const ScreenLayout::Box& box) {
    // The sum is doubled and halved only after scaling, which keeps half units. A box at x 10 with
    // width 5 at scale 2 gives 25 * 2 / 2 = 25, where halving the width first would give 24.
    return screen.pixel((2 * box.x + box.width) * screen.scale() / 2,
                        (2 * box.y + box.height) * screen.scale() / 2);
}

TEST(Screen, GreyLevelsAreTheScreenshotsLuminanceOnEveryChannel) {
    EXPECT_EQ(greyToArgb(0), 0xFFFFFFFFu);
    EXPECT_EQ(greyToArgb(5), 0xFFAAAAAAu);
    EXPECT_EQ(greyToArgb(10), 0xFF555555u);
    EXPECT_EQ(greyToArgb(15), 0xFF000000u);
}

TEST(Screen, EveryPanelPixelBecomesAScaleByScaleBlock) {
    const PanelFrame frame = patterned();
    for (const unsigned scale : {1u, 3u}) {
        Screen screen(scale);
        ASSERT_EQ(screen.width(), 320 * scale);
        ASSERT_EQ(screen.height(), (240 + ScreenLayout::kStripHeight) * scale);
        screen.render(frame, {});
        for (unsigned y = 0; y < 240 * scale; ++y) {
            for (unsigned x = 0; x < 320 * scale; ++x) {
                // Dividing by the scale leads back to the source pixel: at scale 3 the screen
                // columns 3, 4 and 5 all show frame column 1.
                ASSERT_EQ(screen.pixel(x, y), greyToArgb(frame.grey[(y / scale) * 320 + x / scale]))
                    << "scale " << scale << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(screen.pixel(320 * scale - 1, 240 * scale - 1), 0xFF000000u);
        EXPECT_EQ(screen.pixel(0, 240 * scale), colours::kStrip) << "the strip starts below";
    }
}

TEST(Screen, ASmallerFrameIsDrawnFromTheCornerAndADarkPanelIsWhite) {
    Screen screen(2);
    // A full picture goes in first, so anything the smaller frame fails to clear would show up in
    // the checks below.
    screen.render(patterned(), {});
    PanelFrame small;
    small.width = 10;
    small.height = 4;
    small.grey.assign(40, 15);
    screen.render(small, {});
    // At scale 2 the 10 by 4 frame covers 20 by 8 pixels, which makes (19, 7) its last one.
    EXPECT_EQ(screen.pixel(19, 7), 0xFF000000u);
    EXPECT_EQ(screen.pixel(20, 7), 0xFFFFFFFFu) << "nothing of the previous picture stays";
    EXPECT_EQ(screen.pixel(19, 8), 0xFFFFFFFFu);

    screen.render(white(), {});
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) ASSERT_EQ(screen.pixel(x, y), 0xFFFFFFFFu);
}

TEST(Screen, TheDigitShowsTheLatchsLitSegments) {
    // The latch is active low: a 0 bit lights its segment. For 0x9F, binary 1001 1111, only bits 6
    // and 5 are low, so b and c light up.
    const struct {
        std::uint8_t latch;
        const char* lit;  // segments lit, 'p' the decimal point
    } table[] = {
        {0xFF, ""},          // never written or blanked
        {0x00, "abcdefgp"},  // every segment and the point
        {0x9F, "bc"},        // "1": bits 6 (b) and 5 (c) low
        {0x0D, "abcgp"},     // bits 7, 6, 5, 4 and 1 low; d, e and f high
        {0xEF, "p"},         // the point alone
        {0xFE, "f"},         // bit 0 is f
        {0xFD, "g"},         // bit 1 is g
    };
    Screen screen(2);
    for (const auto& row : table) {
        StatusView status;
        status.segsLatch = row.latch;
        // The same screen is drawn again for each row, so segments lit by one row have to go dark
        // in the next, as after 0x00.
        screen.render(white(), status);
        for (const char segment : std::string("abcdefgp")) {
            const bool lit = std::string(row.lit).find(segment) != std::string::npos;
            EXPECT_EQ(centre(screen, ScreenLayout::segment(segment)),
                      lit ? colours::kSegmentLit : colours::kSegmentDark)
                << "latch 0x" << std::hex << unsigned{row.latch} << " segment " << segment;
        }
    }
}

TEST(Screen, TheLedsAndThePauseMarkShowTheirState) {
    Screen screen(2);
    StatusView status;
    // The two LEDs have opposite states, swapped in the second half, so mixed-up indexes or a
    // stuck LED would be noticed.
    status.leds = {true, false};
    screen.render(white(), status);
    EXPECT_EQ(centre(screen, ScreenLayout::led(0)), colours::kLedLit);
    EXPECT_EQ(centre(screen, ScreenLayout::led(1)), colours::kLedDark);
    // One pixel tells the two marks apart: the triangle is filled at its centre, while the paused
    // mark shows the strip's colour between its bars.
    EXPECT_EQ(centre(screen, ScreenLayout::pauseMark()), colours::kText) << "running: a triangle";
    status.leds = {false, true};
    status.paused = true;
    screen.render(white(), status);
    EXPECT_EQ(centre(screen, ScreenLayout::led(0)), colours::kLedDark);
    EXPECT_EQ(centre(screen, ScreenLayout::led(1)), colours::kLedLit);
    EXPECT_EQ(centre(screen, ScreenLayout::pauseMark()), colours::kStrip)
        << "paused: two bars with a gap";
}

TEST(Screen, TheBoardTimeIsWrittenInItsPlaceAndChangesNothingElse) {
    EXPECT_EQ(emu::gui::formatBoardTime(0), "0.000 s");
    EXPECT_EQ(emu::gui::formatBoardTime(12.3456), "12.346 s");
    EXPECT_EQ(emu::gui::formatBoardTime(1234.5), "1234.500 s");

    // The two screens get the same input except for the time, so a pixel that differs between them
    // must come from the time's text.
    Screen first(1), second(1);
    StatusView status;
    status.boardSeconds = 1.0;
    first.render(white(), status);
    status.boardSeconds = 2.5;
    second.render(white(), status);
    unsigned differences = 0;
    for (unsigned y = 0; y < first.height(); ++y) {
        for (unsigned x = 0; x < first.width(); ++x) {
            if (first.pixel(x, y) == second.pixel(x, y)) continue;
            ++differences;
            EXPECT_GE(x, ScreenLayout::kTimeX);
            EXPECT_LT(x, ScreenLayout::kTimeX + 12 * 10);
            EXPECT_GE(y, ScreenLayout::kTimeY);
            EXPECT_LT(y, ScreenLayout::kTimeY + 15);
            // A differing pixel has to be text colour in one of the pictures, which limits the
            // change to the characters' own ink.
            EXPECT_EQ(first.pixel(x, y) == colours::kText || second.pixel(x, y) == colours::kText,
                      true);
        }
    }
    // Without this the loop would also pass if the time were not drawn at all.
    EXPECT_GT(differences, 0u);
}

TEST(Screen, RefusesAScaleOutsideItsRange) {
    EXPECT_THROW(Screen{0}, std::invalid_argument);
    EXPECT_THROW(Screen{17}, std::invalid_argument);
}

}  // namespace
