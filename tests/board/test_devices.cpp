// The board's devices as the firmware sees them: keypad rows and the key-down line, the
// push-buttons and their external interrupts, the seven-segment latch and the LEDs, contact
// bounce, and input timing in board time.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/seven_segment.h"
#include "harness/harness.h"
#include "soc/gpio.h"
#include "soc/interrupt_controller.h"

using emu::harness::Button;
using emu::harness::Firmware;

namespace {

constexpr std::uint32_t kKeypad = 0x06000000;
constexpr std::uint32_t kPCONG = 0x01D20040, kPDATG = 0x01D20044, kEXTINT = 0x01D20050,
                        kEXTINTPND = 0x01D20054;
constexpr std::uint32_t kINTPND = 0x01E00004;
// Address offsets that select a single keypad row. A row is selected by a 0 in its address bit,
// from bit 1 for keys 0-3 up to bit 4 for keys C-F; 0x1E selects none.
constexpr std::uint32_t kRows[4] = {0x1C, 0x1A, 0x16, 0x0E};

// bootcheck's main spins and touches no device.
emu::harness::FirmwareOptions idle(bool bounce = false) {
    return {.elf = Firmware::testImage("bootcheck"), .keyBounce = bounce};
}

// Returns the level of PG1, not whether a key is down: the line is active low, so true means that
// no key is pressed.
bool keyDownLine(Firmware& fw) {
    return (fw.read32(kPDATG) & 0x2) != 0;
}

}  // namespace

TEST(Keypad, EachKeyReadsZeroInItsRowAndColumnOnly) {
    Firmware fw(idle());
    fw.boot();
    for (unsigned key = 0; key < 16; ++key) {
        fw.setKeyDown(key, true);
        for (unsigned row = 0; row < 4; ++row) {
            // Column 0 is bit 3 and column 3 is bit 0, and a pressed key reads 0. Key 6 is in row
            // 1, column 2: 0x8 >> 2 = 0x2, so that row reads 0xFD and the others 0xFF.
            const unsigned expected = row == key / 4 ? 0xFFu & ~(0x8u >> (key % 4)) : 0xFFu;
            EXPECT_EQ(fw.read8(kKeypad + kRows[row]), expected) << "key " << key << " row " << row;
        }
        EXPECT_FALSE(keyDownLine(fw)) << "key " << key;
        // Released before the next key is tried, so that the line can return high and no row shows
        // two keys.
        fw.setKeyDown(key, false);
        EXPECT_TRUE(keyDownLine(fw));
    }
}

TEST(Keypad, SeveralRowsSelectedAreWiredTogether) {
    Firmware fw(idle());
    fw.boot();
    fw.setKeyDown(5, true);
    fw.setKeyDown(9, true);
    EXPECT_EQ(fw.read8(kKeypad + 0x1A), 0xFB);  // row of keys 4-7: key 5 is bit 2
    EXPECT_EQ(fw.read8(kKeypad + 0x16), 0xFB);  // row of keys 8-B: key 9 is bit 2
    // 0x12 has address bits 2 and 3 clear. Selected rows combine as an AND, so a column reads 0 if
    // any of them has a key down there; with key 6 added, 0xFB & 0xFD gives 0xF9.
    EXPECT_EQ(fw.read8(kKeypad + 0x12), 0xFB);  // both rows selected
    EXPECT_EQ(fw.read8(kKeypad + 0x1C), 0xFF);  // keys 0-3
    fw.setKeyDown(6, true);
    EXPECT_EQ(fw.read8(kKeypad + 0x00), 0xF9);  // all rows: bits 2 and 1
    EXPECT_EQ(fw.read8(kKeypad + 0x1E), 0xFF) << "no row selected";
}

TEST(Keypad, KeyDownLineRaisesEint1OnItsFallingEdgeAtTheBoardTimeOfThePress) {
    Firmware fw(idle());
    fw.boot();
    fw.write32(kPCONG, 0xC);    // PG1 as EINT1
    fw.write32(kEXTINT, 0x20);  // falling edge
    // Input times are absolute board times, not delays, hence the sum with the current time.
    const double t = fw.seconds() + 0.010;
    fw.pressKey(0xA, t, 0.020);
    // The checks stand 0.1 ms before and after each edge, at the press and at the end of the 20 ms
    // hold, so an input applied early or late by more than that fails.
    fw.runUntilTime(t - 0.0001);
    EXPECT_EQ(fw.read32(kINTPND) & (1u << emu::soc::irq::EINT1), 0u);
    EXPECT_EQ(fw.read8(kKeypad + 0x16), 0xFF);
    fw.runUntilTime(t + 0.0001);
    EXPECT_NE(fw.read32(kINTPND) & (1u << emu::soc::irq::EINT1), 0u);
    EXPECT_EQ(fw.read8(kKeypad + 0x16), 0xFD) << "key A: row 3, bit 1";
    fw.runUntilTime(t + 0.0199);
    EXPECT_EQ(fw.read8(kKeypad + 0x16), 0xFD);
    fw.runUntilTime(t + 0.0201);
    EXPECT_EQ(fw.read8(kKeypad + 0x16), 0xFF) << "released after the hold time";
}

TEST(PushButtons, PressedReadsZeroAndRaisesItsExternalInterrupt) {
    struct Case {
        Button button;
        std::uint32_t pin;      // PDATG bit
        std::uint32_t pending;  // EXTINTPND bit
    };
    // Each button gets a new machine, so no pending bit is left over from the other one.
    for (const Case c : {Case{Button::Left, 0x40, 0x4}, Case{Button::Right, 0x80, 0x8}}) {
        Firmware fw(idle());
        fw.boot();
        fw.write32(kPCONG, 0xF000);       // PG6/PG7 as EINT6/EINT7
        // EXTINT has four bits per line, and 2 selects the falling edge: EINT6 is in bits 24-27
        // and EINT7 in bits 28-31.
        fw.write32(kEXTINT, 0x22000000);  // falling edges
        EXPECT_EQ(fw.read32(kPDATG) & 0xC0, 0xC0u);
        fw.pressButton(c.button, fw.seconds() + 0.001, 0.05);
        fw.runFor(0.002);
        EXPECT_EQ(fw.read32(kPDATG) & 0xC0, 0xC0u & ~c.pin);
        // Both buttons reach the controller as the one source EINT4567; only EXTINTPND tells which
        // was pressed, so the other button's bit must stay clear.
        EXPECT_EQ(fw.read32(kEXTINTPND) & 0xC, c.pending);
        EXPECT_NE(fw.read32(kINTPND) & (1u << emu::soc::irq::EINT4567), 0u);
        // Runs to about 62 ms, past the release at 51 ms.
        fw.runFor(0.06);
        EXPECT_EQ(fw.read32(kPDATG) & 0xC0, 0xC0u);
    }
}

namespace {

// The key-down line's changes from `from` for `span` seconds, sampled every 20 us, as
// (seconds after `from`, level).
std::vector<std::pair<double, bool>> lineChanges(Firmware& fw, double from, double span) {
    std::vector<std::pair<double, bool>> changes;
    // The starting level is taken before the board runs, so the line must already be settled and
    // the board time not later than the start of the span. Two changes between samples cancel out
    // and are missed, and a change is reported up to 20 us late.
    bool level = keyDownLine(fw);
    for (double offset = 0; offset <= span; offset += 0.00002) {
        fw.runUntilTime(from + offset);
        if (keyDownLine(fw) != level) {
            level = !level;
            changes.emplace_back(offset, level);
        }
    }
    return changes;
}

}  // namespace

TEST(ContactBounce, PressAndReleaseBounceWithinTheBounceTimeInTheSeedsPattern) {
    struct Run {
        std::vector<std::pair<double, bool>> press, release;
    };
    // Makes one press and release of key 3 on a new machine, so that bounce time and seed are the
    // only differences between runs.
    const auto run = [](double ms, std::uint64_t seed) {
        auto options = idle(true);
        options.bounceMilliseconds = ms;
        options.bounceSeed = seed;
        Firmware fw(options);
        fw.boot();
        const double t = fw.seconds() + 0.01;
        fw.pressKey(3, t, 0.05);
        Run r;
        // Sampling starts 0.1 ms before the edge to catch the settled level first, which adds
        // 0.0001 to each offset. The first window ends 19.9 ms after the press, well before the
        // release at 50 ms.
        r.press = lineChanges(fw, t - 0.0001, 0.02);
        r.release = lineChanges(fw, t + 0.05 - 0.0001, 0.02);
        return r;
    };
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        for (const double ms : {10.0, 5.0}) {
            const Run r = run(ms, seed);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(ms) + " ms");
            // The line falls at the press, changes again, and is low for good within the
            // bounce time; the release likewise ends high.
            ASSERT_GE(r.press.size(), 3u);
            EXPECT_FALSE(r.press.front().second);
            EXPECT_FALSE(r.press.back().second);
            // The limit is the 0.1 ms lead, the bounce time and one sampling step: 10.12 ms for a
            // bounce of 10 ms.
            EXPECT_LE(r.press.back().first, 0.0001 + ms / 1000 + 0.00002);
            ASSERT_GE(r.release.size(), 3u);
            EXPECT_TRUE(r.release.front().second);
            EXPECT_TRUE(r.release.back().second);
            EXPECT_LE(r.release.back().first, 0.0001 + ms / 1000 + 0.00002);
            // The same seed bounces the same way.
            const Run again = run(ms, seed);
            // Exact comparison of the times is sound because both runs sample at identical
            // offsets.
            EXPECT_EQ(again.press, r.press);
            EXPECT_EQ(again.release, r.release);
        }
    }
    EXPECT_NE(run(10, 1).press, run(10, 2).press) << "seeds give different patterns";
    // No bounce time: the contact closes and opens cleanly.
    const Run clean = run(0, 1);
    EXPECT_EQ(clean.press.size(), 1u);
    EXPECT_EQ(clean.release.size(), 1u);
}

// Presses shorter than the bounce, and presses of one key or button overlapping: whatever the
// order of their chatter, every contact ends open once the last press is over.
TEST(ContactBounce, PressesShorterThanTheBounceEndWithTheContactOpen) {
    Firmware fw(idle(true));
    fw.boot();
    for (const double hold : {0.00005, 0.0001, 0.0004, 0.001, 0.002}) {
        const double at = fw.seconds() + 0.01;
        fw.pressKey(3, at, hold);
        fw.pressButton(emu::harness::Button::Left, at, hold);
        fw.pressButton(emu::harness::Button::Right, at, hold);
        // The second press starts halfway through the first and outlasts it: with a hold of 2 ms
        // they cover 0-2 ms and 1-3 ms, so the first release falls inside the second press.
        fw.pressButton(emu::harness::Button::Right, at + hold / 2, hold);
        // By 40 ms the longest pair of presses is long over, and the contacts must have settled
        // open.
        fw.runUntilTime(at + 0.04);
        EXPECT_TRUE(keyDownLine(fw)) << "the key stayed down after a press of " << hold << " s";
        EXPECT_EQ(fw.read32(kPDATG) & 0xC0, 0xC0u)
            << "a button stayed down after a press of " << hold << " s";
    }
}

TEST(SevenSegment, DecodesTheLatchActiveLow) {
    const std::pair<std::uint8_t, char> digits[] = {
        {0x12, '0'}, {0x9F, '1'}, {0x31, '2'}, {0x15, '3'}, {0x9C, '4'}, {0x54, '5'},
        {0x50, '6'}, {0x1F, '7'}, {0x10, '8'}, {0x14, '9'}, {0x18, 'A'}, {0xD0, 'b'},
        {0x72, 'C'}, {0x91, 'd'}, {0x70, 'E'}, {0x78, 'F'}};
    for (const auto& [latch, digit] : digits) {
        EXPECT_EQ(emu::board::SevenSegment::digit(latch), digit) << std::hex << int(latch);
        // Clearing bit 4 lights the decimal point, which is set, and so dark, in each latch of the
        // table.
        EXPECT_EQ(emu::board::SevenSegment::digit(latch & 0xEF), digit)
            << "the decimal point does not matter";
    }
    // With every bit high no segment is lit, and a blank display is no digit.
    EXPECT_EQ(emu::board::SevenSegment::digit(0xFF), std::nullopt);
    const auto lit = emu::board::SevenSegment::segments(0x70);  // E: a d e f g
    EXPECT_TRUE(lit.a && lit.d && lit.e && lit.f && lit.g);
    EXPECT_FALSE(lit.b || lit.c || lit.dp);
}

TEST(BoardOutputs, LatchAndLedsFollowTheFirmwareAndAreRecorded) {
    Firmware fw({.elf = Firmware::testImage("hello")});
    // Both inputs are scheduled before the board runs and take effect as it reaches their times:
    // the key is down from 0.2 to 0.3 s and the button from 0.5 to 0.6 s.
    fw.pressKey(5, 0.2, 0.1);
    fw.pressButton(Button::Right, 0.5, 0.1);
    fw.runUntilTime(0.25);
    EXPECT_EQ(fw.segsLatch(), 0x54);
    EXPECT_EQ(fw.leds(), (std::array<bool, 2>{false, false}));
    fw.runUntilTime(0.55);
    EXPECT_EQ(fw.segsLatch(), 0xFF) << "the image blanks the display when the key comes up";
    EXPECT_EQ(fw.leds(), (std::array<bool, 2>{false, true}));
    fw.runUntilTime(0.7);
    EXPECT_EQ(fw.leds(), (std::array<bool, 2>{false, false}));

    std::vector<std::string> seen;
    for (const auto& event : fw.events()) {
        // Only output devices are kept, so other events in the log do not disturb the comparison
        // of the sequence.
        if (event.device == "segs" || event.device == "leds" || event.device == "lcd") {
            seen.push_back(event.device + " " + event.state);
        }
    }
    const std::vector<std::string> expected{"segs 0xff", "lcd on",   "segs 0x54",
                                            "segs 0xff", "leds 0 1", "leds 0 0"};
    EXPECT_EQ(seen, expected);
    for (const auto& event : fw.events()) {
        if (event.device == "segs" && event.state == "0x54") {
            // The display has to follow the key press within 1 ms.
            EXPECT_NEAR(event.time, 0.2, 0.001);
        }
    }
}

TEST(BoardOutputs, PanelShowsTheFrameBufferAndIsWhiteWhileOff) {
    Firmware fw({.elf = Firmware::testImage("hello")});
    fw.boot();
    EXPECT_FALSE(fw.displayOn());
    std::vector<std::uint8_t> panel = fw.panel();
    ASSERT_EQ(panel.size(), 320u * 240u);
    // A pixel value of 0 is white.
    EXPECT_EQ(std::count(panel.begin(), panel.end(), 0), 320 * 240);
    ASSERT_TRUE(fw.runUntilConsole("display on\n", 1.0));
    EXPECT_TRUE(fw.displayOn());
    panel = fw.panel();
    for (unsigned x = 0; x < 320; x += 7) {
        // Row 120 of a panel stored row by row. x / 20 runs from 0 to 15, and steps of 7 touch
        // every 20-pixel band at least twice.
        EXPECT_EQ(panel[120 * 320 + x], x / 20) << "x " << x;  // sixteen bands of 20 pixels
    }
}
