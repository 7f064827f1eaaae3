// The window's arithmetic: panel greys, the integer panel scale a window size allows, where
// the board's devices and the controls sit, and the speed steps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gui/layout.h"

namespace {

using emu::board::PanelFrame;
using emu::gui::greyToArgb;
using emu::gui::layoutFor;
using emu::gui::Rect;
using emu::gui::WindowLayout;

// Pins down the arithmetic behind the window without opening one: grey levels to colours, a window
// size to a layout of boxes, and one speed to the next. The tests share no state and can run in
// any order. Sizes go into layoutFor, and the boxes that come back are checked against the window
// and, through overlap, against each other. That helper takes right() and bottom() as exclusive,
// so boxes that only share an edge do not overlap: one ending at x 10 and one starting at x 10 are
// apart.
bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// Each level takes 17 off every channel, starting from white: level 5 gives 255 - 5 * 17 = 170,
// which is 0xAA. Alpha stays 0xFF throughout.
TEST(Layout, GreyLevelsAreTheScreenshotsLuminanceOnEveryChannel) {
    EXPECT_EQ(greyToArgb(0), 0xFFFFFFFFu);
    EXPECT_EQ(greyToArgb(5), 0xFFAAAAAAu);
    EXPECT_EQ(greyToArgb(10), 0xFF555555u);
    EXPECT_EQ(greyToArgb(15), 0xFF000000u);
}

TEST(Layout, PanelPixelsKeepTheFrameAndLeaveWhatIsMissingWhite) {
    PanelFrame full;
    full.grey.resize(320 * 240);
    for (std::size_t i = 0; i < full.grey.size(); ++i)
        full.grey[i] = static_cast<std::uint8_t>(i % 16);
    const auto pixels = emu::gui::panelPixels(full);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    // Sampling every 997th pixel keeps the loop short and still meets all sixteen levels: 997 % 16
    // is 5, so successive samples have levels 0, 5, 10, 15, 4 and so on.
    for (std::size_t i = 0; i < pixels.size(); i += 997)
        EXPECT_EQ(pixels[i], greyToArgb(full.grey[i]));

    PanelFrame small;
    small.width = 100;
    small.height = 50;
    small.grey.assign(100 * 50, 15);
    const auto drawn = emu::gui::panelPixels(small);
    // Row 49, column 99 is the small frame's last pixel. In the frame it sits at 49 * 100 + 99, in
    // the result at 49 * 320 + 99, so copying without changing the row length would fail here. The
    // next two checks look one pixel to the right and one row below.
    EXPECT_EQ(drawn[49 * 320 + 99], 0xFF000000u) << "the frame from the top-left corner";
    EXPECT_EQ(drawn[49 * 320 + 100], 0xFFFFFFFFu);
    EXPECT_EQ(drawn[50 * 320 + 0], 0xFFFFFFFFu);

    PanelFrame dark;  // no pixels: the display is off
    dark.grey.clear();
    for (const auto pixel : emu::gui::panelPixels(dark)) ASSERT_EQ(pixel, 0xFFFFFFFFu);
}

TEST(Layout, ThePanelTakesTheLargestWholeScaleTheWindowAllows) {
    for (int scale = 1; scale <= 4; ++scale) {
        const auto size = emu::gui::windowSizeFor(scale);
        const WindowLayout layout = layoutFor(size[0], size[1]);
        EXPECT_EQ(layout.scale, scale);
        EXPECT_EQ(layout.panel.width, 320 * scale);
        EXPECT_EQ(layout.panel.height, 240 * scale);
        // One pixel narrower or much lower and the next scale down is taken.
        EXPECT_EQ(layoutFor(size[0] - 1, size[1]).scale, std::max(1, scale - 1));
        // Width alone does not earn a scale: with 500 pixels to spare across but 100 too few down,
        // scale 3 drops to 2. Scale 1 has nothing below it and stays.
        EXPECT_EQ(layoutFor(size[0] + 500, size[1] - 100).scale, std::max(1, scale - 1));
    }
    // Smaller than the minimum: laid out at the minimum, scale 1.
    const WindowLayout tiny = layoutFor(10, 10);
    EXPECT_EQ(tiny.scale, 1);
    EXPECT_EQ(tiny.width, emu::gui::minimumWindowSize()[0]);
}

TEST(Layout, EverythingFitsInTheWindowAndNothingOverlaps) {
    for (const auto& size : {emu::gui::minimumWindowSize(), emu::gui::windowSizeFor(2),
                             std::array<int, 2>{1600, 1200}, std::array<int, 2>{700, 1400}}) {
        const WindowLayout layout = layoutFor(size[0], size[1]);
        // The order matters for reading a failure: boxes 0 to 5 are the ones listed here, followed
        // by the LEDs, keys, buttons and controls.
        std::vector<Rect> boxes = {layout.panel,       layout.digit,      layout.console,
                                   layout.consoleLine, layout.copyButton, layout.status};
        boxes.insert(boxes.end(), layout.leds.begin(), layout.leds.end());
        boxes.insert(boxes.end(), layout.keys.begin(), layout.keys.end());
        boxes.insert(boxes.end(), layout.buttons.begin(), layout.buttons.end());
        boxes.insert(boxes.end(), layout.controls.begin(), layout.controls.end());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Rect& box = boxes[i];
            EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.right() <= layout.width &&
                        box.bottom() <= layout.height && box.width > 0 && box.height > 0)
                << "box " << i << " in " << size[0] << "x" << size[1];
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(overlap(box, boxes[j]))
                    << i << " and " << j << " in " << size[0] << "x" << size[1];
        }
        EXPECT_GE(layout.console.height, WindowLayout::kMinConsoleHeight);
        // The keypad reads as on the board: 0 1 2 3 on the top row, C D E F at the bottom.
        EXPECT_LT(layout.keys[0].x, layout.keys[3].x);
        EXPECT_EQ(layout.keys[0].y, layout.keys[3].y);
        // Keys are indexed by their value, four to a row, so key 12 (C) stands in the same column
        // as key 0.
        EXPECT_EQ(layout.keys[0].x, layout.keys[12].x);
        EXPECT_LT(layout.keys[0].y, layout.keys[12].y);
        EXPECT_LT(layout.buttons[0].x, layout.buttons[1].x);
        for (const char segment : {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'p'}) {
            // The segment's corners are tested with right() - 1 and bottom() - 1, the last pixels
            // that belong to it.
            const Rect box = emu::gui::segmentBox(layout.digit, segment);
            EXPECT_TRUE(layout.digit.contains(box.x, box.y) &&
                        layout.digit.contains(box.right() - 1, box.bottom() - 1))
                << segment;
        }
    }
}

TEST(Layout, SpeedsStepThroughRealTimeTwoTenAndAsFastAsPossible) {
    const double max = HUGE_VAL;
    EXPECT_EQ(emu::gui::fasterSpeed(1.0), 2.0);
    EXPECT_EQ(emu::gui::fasterSpeed(2.0), 10.0);
    EXPECT_EQ(emu::gui::fasterSpeed(10.0), max);
    // Both ends hold: faster than max stays max, and slower than 1.0 stays 1.0.
    EXPECT_EQ(emu::gui::fasterSpeed(max), max);
    EXPECT_EQ(emu::gui::slowerSpeed(max), 10.0);
    EXPECT_EQ(emu::gui::slowerSpeed(1.0), 1.0);
    EXPECT_EQ(emu::gui::fasterSpeed(0.5), 1.0) << "a speed from the command line joins the steps";
    // A speed between two steps goes to the nearest step in the direction asked for, so 5.0 slows
    // to 2.0.
    EXPECT_EQ(emu::gui::slowerSpeed(5.0), 2.0);
    EXPECT_EQ(emu::gui::speedName(max), "max");
    EXPECT_EQ(emu::gui::speedName(10.0), "10x");
    EXPECT_EQ(emu::gui::speedName(0.5), "0.5x");
}

}  // namespace
