// Where the window draws what, and in which colours: the panel (integer-scaled), beside it
// the board's devices as they sit on the board (the seven-segment digit and the two LEDs
// above the 4x4 keypad, the two push-buttons below it), and under them the row of run
// controls, the console pane with its input line and the status line. Pure arithmetic on the
// window's size, shared by the window and the tests that check its pictures.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "board/board.h"

namespace emu::gui {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
    bool contains(int px, int py) const {
        return px >= x && px < right() && py >= y && py < bottom();
    }
    bool operator==(const Rect&) const = default;
};

// The run-control buttons, left to right.
enum class Control { Pause, StepInstruction, StepFrame, Speed, Reset, Screenshot, Record, Help };
constexpr unsigned kControls = 8;

struct WindowLayout {
    static constexpr int kMargin = 8;
    static constexpr int kPanelWidth = static_cast<int>(board::kPanelWidth);
    static constexpr int kPanelHeight = static_cast<int>(board::kPanelHeight);
    static constexpr int kKeySize = 52;
    static constexpr int kKeyGap = 6;
    static constexpr int kSideWidth = 4 * kKeySize + 3 * kKeyGap;
    static constexpr int kDigitWidth = 72;
    static constexpr int kDigitHeight = 112;
    static constexpr int kLedSize = 24;
    static constexpr int kButtonHeight = 40;
    static constexpr int kSideHeight =
        kDigitHeight + kMargin + 4 * kKeySize + 3 * kKeyGap + kMargin + kButtonHeight;
    static constexpr int kControlsHeight = 28;
    static constexpr int kLineHeight = 24;
    static constexpr int kStatusHeight = 20;
    static constexpr int kMinConsoleHeight = 96;
    static constexpr int kDefaultConsoleHeight = 160;
    static constexpr int kMaxScale = 16;

    int width = 0, height = 0;  // of the window
    int scale = 1;              // window pixels per panel pixel
    Rect panel;
    Rect digit;
    std::array<Rect, 2> leds;     // PB9, PB10
    std::array<Rect, 16> keys;    // by key number 0..15
    std::array<Rect, 2> buttons;  // left, right
    std::array<Rect, kControls> controls;
    Rect console;      // the console's output
    Rect consoleLine;  // the line typed into UART0
    Rect copyButton;   // copies the console's output
    Rect status;
    Rect statusTime;  // the board time, at the start of the status line
};

// The layout of a window of `width` x `height` (smaller than minimumWindowSize(): laid out
// as if it had that size).
WindowLayout layoutFor(int width, int height);
// The window that shows the panel at `scale` with the default console height.
std::array<int, 2> windowSizeFor(int scale);
std::array<int, 2> minimumWindowSize();

// One segment of the digit (a top, b, c, d bottom, e, f, g middle, p the decimal point).
Rect segmentBox(const Rect& digit, char name);

namespace colours {
constexpr std::uint32_t kBoard = 0xFF1E4A32;  // the board's green
constexpr std::uint32_t kDigitFrame = 0xFF101010;
constexpr std::uint32_t kSegmentLit = 0xFFFF3020;
constexpr std::uint32_t kSegmentDark = 0xFF3A1C1A;
constexpr std::uint32_t kLedLit = 0xFF40FF40;
constexpr std::uint32_t kLedDark = 0xFF1E3A1E;
constexpr std::uint32_t kKeyUp = 0xFFD8D8D0;
constexpr std::uint32_t kKeyDown = 0xFF808078;
constexpr std::uint32_t kLegend = 0xFF101010;
constexpr std::uint32_t kText = 0xFFE0E0E0;
}  // namespace colours

// The ARGB colour of panel grey level `level` (0 white .. 15 black), the screenshots' grey.
std::uint32_t greyToArgb(std::uint8_t level);
// The panel as ARGB words, 320 x 240, row-major (a frame of another size is drawn from its
// top-left corner, the rest left white).
std::vector<std::uint32_t> panelPixels(const board::PanelFrame& panel);

// The board time as the status line writes it: seconds with three decimals, e.g. "12.345 s".
std::string formatBoardTime(double seconds);

// The speeds the controls step through: real time, 2x, 10x, as fast as possible (infinity).
constexpr std::array<double, 4> kSpeeds = {1.0, 2.0, 10.0, std::numeric_limits<double>::infinity()};
// "1x", "2x", "10x", "max", or e.g. "0.5x" for a speed given on the command line.
std::string speedName(double speed);
// The next slower or faster step from `speed` (the ends stay where they are).
double slowerSpeed(double speed);
double fasterSpeed(double speed);

}  // namespace emu::gui
