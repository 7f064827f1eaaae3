/*
 * Turns a window size into rectangles for the window's parts, and board values into colours and
 * text, keeping no state between calls. layoutFor() first raises a small request to
 * minimumWindowSize(), which is windowSizeFor(1) with a shorter console, then picks the panel
 * scale, hangs the side column off the panel's right edge and works downwards, giving the console
 * the height left over. kBelowFixed and topHeight() must agree with those downward steps, or the
 * console's height comes out wrong.
 */
#include "gui/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace emu::gui {

namespace {

constexpr int m = WindowLayout::kMargin;
// Everything below the top row but the console's output: controls, input line, status.
constexpr int kBelowFixed = m + WindowLayout::kControlsHeight + m + 4 + WindowLayout::kLineHeight +
                            m + WindowLayout::kStatusHeight + m;

// The run controls at no less than this width each, so that their labels fit.
constexpr int kControlGap = 6;
constexpr int kMinControlWidth = 90;
// 16 + 8 * 90 + 7 * 6 = 778 pixels.
constexpr int kMinWidth =
    2 * m + static_cast<int>(kControls) * kMinControlWidth + (kControls - 1) * kControlGap;

// Panel and side column share the top row, so the taller sets its height: the side column's 394
// pixels beat a 240-line panel at scale 1 but not at scale 2.
int topHeight(int scale) {
    return std::max(WindowLayout::kPanelHeight * scale, WindowLayout::kSideHeight);
}

}  // namespace

// For a 320 x 240 panel at scale 2 this is 32 + 640 + 226 = 898 wide and 8 + 480 + 108 + 160 = 756
// high.
std::array<int, 2> windowSizeFor(int scale) {
    return {
        std::max(kMinWidth, 4 * m + WindowLayout::kPanelWidth * scale + WindowLayout::kSideWidth),
        m + topHeight(scale) + kBelowFixed + WindowLayout::kDefaultConsoleHeight};
}

std::array<int, 2> minimumWindowSize() {
    const auto size = windowSizeFor(1);
    return {size[0],
            size[1] - WindowLayout::kDefaultConsoleHeight + WindowLayout::kMinConsoleHeight};
}

WindowLayout layoutFor(int width, int height) {
    const auto minimum = minimumWindowSize();
    WindowLayout layout;
    layout.width = width = std::max(width, minimum[0]);
    layout.height = height = std::max(height, minimum[1]);

    // The largest whole scale that leaves the side column and a console of minimum height.
    const int byWidth = (width - 4 * m - WindowLayout::kSideWidth) / WindowLayout::kPanelWidth;
    int scale = std::clamp(byWidth, 1, WindowLayout::kMaxScale);
    // A window 1000 wide has room for scale 2 across, but keeps it only from a height of 8 + 480 +
    // 108 + 96 = 692. Scale 1 needs no test, since the height is already at least the minimum.
    while (scale > 1 &&
           m + topHeight(scale) + kBelowFixed + WindowLayout::kMinConsoleHeight > height)
        --scale;
    layout.scale = scale;
    layout.panel = {m, m, WindowLayout::kPanelWidth * scale, WindowLayout::kPanelHeight * scale};

    // The side column: digit and LEDs, keypad, push-buttons.
    const int side = layout.panel.right() + 2 * m;
    layout.digit = {side, m, WindowLayout::kDigitWidth, WindowLayout::kDigitHeight};
    for (int index = 0; index < 2; ++index) {
        layout.leds[static_cast<std::size_t>(index)] = {
            side + WindowLayout::kDigitWidth + 40 + index * 64, m + 30, WindowLayout::kLedSize,
            WindowLayout::kLedSize};
    }
    const int keypadTop = layout.digit.bottom() + m;
    for (int key = 0; key < 16; ++key) {
        const int row = key / 4, column = key % 4;
        layout.keys[static_cast<std::size_t>(key)] = {
            side + column * (WindowLayout::kKeySize + WindowLayout::kKeyGap),
            keypadTop + row * (WindowLayout::kKeySize + WindowLayout::kKeyGap),
            WindowLayout::kKeySize, WindowLayout::kKeySize};
    }
    const int buttonsTop = layout.keys[15].bottom() + m;
    // Two buttons of 107 in a column of 226 leave two key gaps between them.
    const int buttonWidth = (WindowLayout::kSideWidth - 2 * WindowLayout::kKeyGap) / 2;
    layout.buttons[0] = {side, buttonsTop, buttonWidth, WindowLayout::kButtonHeight};
    layout.buttons[1] = {side + WindowLayout::kSideWidth - buttonWidth, buttonsTop, buttonWidth,
                         WindowLayout::kButtonHeight};

    // Below: controls, console, input line, status.
    const int inner = width - 2 * m;
    // Measured from topHeight(), not the panel's bottom, because at scale 1 the side column
    // reaches lower.
    int y = m + topHeight(scale) + m;
    constexpr int gap = kControlGap;
    // The minimum width gives (762 - 42) / 8 = 90 each; from a width of 890 the cap of 104 stops
    // the growth.
    const int controlWidth = std::min(
        104, (inner - gap * static_cast<int>(kControls - 1)) / static_cast<int>(kControls));
    for (unsigned index = 0; index < kControls; ++index)
        layout.controls[index] = {m + static_cast<int>(index) * (controlWidth + gap), y,
                                  controlWidth, WindowLayout::kControlsHeight};
    y += WindowLayout::kControlsHeight + m;
    // The bracket is the 64 pixels below the console. At the minimum height of 606 this leaves 606
    // - 446 - 64 = 96, exactly kMinConsoleHeight.
    const int consoleHeight =
        height - y - (4 + WindowLayout::kLineHeight + m + WindowLayout::kStatusHeight + m);
    layout.console = {m, y, inner, consoleHeight};
    y += consoleHeight + 4;
    constexpr int copyWidth = 64;
    layout.consoleLine = {m, y, inner - copyWidth - gap, WindowLayout::kLineHeight};
    layout.copyButton = {m + inner - copyWidth, y, copyWidth, WindowLayout::kLineHeight};
    y += WindowLayout::kLineHeight + m;
    layout.status = {m, y, inner, WindowLayout::kStatusHeight};
    layout.statusTime = {m, y, 136, WindowLayout::kStatusHeight};
    return layout;
}

Rect segmentBox(const Rect& digit, char name) {
    const int x = digit.x, y = digit.y;
    switch (name) {
        case 'a':
            return {x + 18, y + 10, 34, 8};
        case 'b':
            return {x + 52, y + 18, 8, 36};
        case 'c':
            return {x + 52, y + 58, 8, 36};
        case 'd':
            return {x + 18, y + 94, 34, 8};
        case 'e':
            return {x + 10, y + 58, 8, 36};
        case 'f':
            return {x + 10, y + 18, 8, 36};
        case 'g':
            return {x + 18, y + 52, 34, 8};
        // Takes 'p' and also any unknown name, which is not reported as an error.
        default:
            return {x + 62, y + 96, 7, 7};  // the decimal point
    }
}

std::uint32_t greyToArgb(std::uint8_t level) {
    // The cap at 15 keeps the unsigned subtraction from wrapping. Level 5 gives 255 - 85 = 170,
    // hence 0xFFAAAAAA.
    const std::uint32_t value = 255u - 17u * std::min<std::uint32_t>(level, 15);
    return 0xFF000000u | value << 16 | value << 8 | value;
}

std::vector<std::uint32_t> panelPixels(const board::PanelFrame& panel) {
    constexpr unsigned width = WindowLayout::kPanelWidth, height = WindowLayout::kPanelHeight;
    std::vector<std::uint32_t> pixels(std::size_t{width} * height, greyToArgb(0));
    // A frame holding fewer grey values than its stated size would be read past its end below, so
    // it shows as all white.
    if (panel.grey.size() < std::size_t{panel.width} * panel.height) return pixels;
    const unsigned columns = std::min(panel.width, width), rows = std::min(panel.height, height);
    for (unsigned y = 0; y < rows; ++y)
        for (unsigned x = 0; x < columns; ++x)
            pixels[std::size_t{y} * width + x] =
                greyToArgb(panel.grey[std::size_t{y} * panel.width + x]);
    return pixels;
}

std::string formatBoardTime(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::string speedName(double speed) {
    // Tested first because %g would write infinity as "inf".
    if (std::isinf(speed)) return "max";
    char text[32];
    std::snprintf(text, sizeof text, "%gx", speed);
    return text;
}

// Takes the largest step strictly below, so 5 gives 2 and infinity gives 10. A speed already under
// the first step, such as 0.5, comes back unchanged instead of being raised to 1.
double slowerSpeed(double speed) {
    for (auto step = kSpeeds.rbegin(); step != kSpeeds.rend(); ++step)
        if (*step < speed) return *step;
    return std::min(speed, kSpeeds.front());
}

double fasterSpeed(double speed) {
    for (const double step : kSpeeds)
        if (step > speed) return step;
    return speed;
}

}  // namespace emu::gui
