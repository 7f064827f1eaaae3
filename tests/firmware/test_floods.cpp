// Floods of input, well beyond what anyone types: the console receiving megabytes of binary
// bytes and lines longer than any buffer while the firmware reads slowly, and the keypad and
// push-buttons pressed thousands of times a second during the slideshow. Nothing outside the
// buffers may change, no fault may happen, and the firmware must go on as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bringup_test_image.h"
#include "harness/harness.h"
#include "test_show_common.h"

namespace {

using emu::harness::Button;
using emu::harness::Firmware;

constexpr std::uint32_t SCRATCH = 0x0C400000;  // free SDRAM of the bring-up image
constexpr std::uint32_t GUARD = 1024;          // bytes watched on either side of the buffer

class ConsoleFlood : public bringup_test::BringupImage {};

// 48 KB of random bytes (NUL, CR, 0xFF, line feeds at random) with a 20 KB line among them,
// read into a 64-byte buffer with pauses between reads, so that the input waits in the
// receiver most of the time. Every read stays inside the buffer, and the line after the flood
// comes through whole.
TEST_F(ConsoleFlood, BinaryBytesAndOverlongLinesStayInsideTheBuffer) {
    std::mt19937 random(12);
    std::string flood;
    for (int i = 0; i < 48 * 1024; ++i) flood.push_back(static_cast<char>(random() % 256));
    flood.insert(flood.size() / 2, std::string(20 * 1024, 'L'));
    flood += "\nend of the flood\n";
    fw_.clearConsole();
    fw_.consoleInput(flood, fw_.seconds());

    constexpr std::uint32_t size = 64;
    const std::vector<std::uint8_t> guard(GUARD, 0xA5);
    std::size_t lines = 0;
    std::string last;
    while (last != "end of the flood") {
        ASSERT_LT(lines, flood.size()) << "more lines than line feeds";
        fw_.writeBytes(SCRATCH - GUARD, guard);
        fw_.writeBytes(SCRATCH + size, guard);
        fw_.call("uart0_gets", {SCRATCH, size}, 10.0);
        ASSERT_EQ(fw_.readBytes(SCRATCH - GUARD, GUARD), guard) << "line " << lines;
        ASSERT_EQ(fw_.readBytes(SCRATCH + size, GUARD), guard) << "line " << lines;
        last = fw_.readString(SCRATCH, size);
        ASSERT_LT(last.size(), size);
        ++lines;
        if (lines % 16 == 0) fw_.runFor(0.05);  // the firmware busy with something else
    }
    // The image's own console output is untouched by all that came in.
    EXPECT_EQ(fw_.console(), "");
    // And it reads on as before.
    fw_.consoleInput("42\n", fw_.seconds());
    EXPECT_EQ(fw_.call("uart0_getint", {}, 5.0), 42u);
}

// The slideshow with contact bounce, its keys and buttons pressed every 0.2 to 0.5 ms for a
// second of board time: no fault, the pace stays within its limits, and the show goes on
// transitioning afterwards.
TEST(InputFlood, KeysAndButtonsThousandsOfTimesASecondDuringTheShow) {
    emu::harness::FirmwareOptions options = show_test::slideshowOptions();
    options.keyBounce = true;
    Firmware fw(options);
    fw.boot();
    if (!show_test::defaultAlbumPresent()) show_test::placeSyntheticAlbum(fw);
    const std::uint32_t main = fw.symbol("main");
    const std::uint32_t mainEnd = main + fw.symbolSize("main");
    std::size_t holds = 0;
    fw.onEntry("sw_delay_s", [&] {
        const std::uint32_t lr = fw.reg(14);
        if (lr >= main && lr < mainEnd) ++holds;
    });
    ASSERT_TRUE(fw.runUntilSymbol("keypad_pressed", 10.0));
    fw.pressKey(0, fw.seconds(), 0.01);
    ASSERT_TRUE(fw.runUntilCondition([&] { return holds >= 1; }, 10.0));

    std::mt19937 random(5);
    const double start = fw.seconds();
    unsigned presses = 0;
    for (double at = start; at < start + 1.0; ++presses) {
        const double hold = 0.0001 + static_cast<double>(random() % 300) * 1e-6;
        // Keys 0-E only: an odd number of Fs would pause the show.
        if (random() % 3 == 0) {
            fw.pressButton(random() % 2 == 0 ? Button::Left : Button::Right, at, hold);
        } else {
            fw.pressKey(static_cast<unsigned>(random() % 15), at, hold);
        }
        at += 0.0002 + static_cast<double>(random() % 300) * 1e-6;
    }
    ASSERT_GT(presses, 2000u);
    fw.runUntilTime(start + 1.2);
    for (const auto& event : fw.events()) {
        EXPECT_NE(event.device, "abort") << event.state;
        EXPECT_NE(event.device, "boot") << event.state;
        EXPECT_NE(event.device, "reset") << event.state;
    }
    EXPECT_LE(fw.read8(fw.symbol("delay")), 50u);
    // The show goes on: two more slides settle (each hold at most 3 s, each effect at most a
    // few seconds even at the slowest pace).
    const std::size_t before = holds;
    fw.write8(fw.symbol("delay"), 0);
    EXPECT_TRUE(fw.runUntilCondition([&] { return holds >= before + 2; }, 30.0))
        << "the show stopped advancing after the flood";
}

}  // namespace
