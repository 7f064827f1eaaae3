// The UART0 console of the board-support library on the emulated board (bring-up test
// image): number conversions as sent on the line, and line, number and character reads
// from input arriving at line speed, including over-long lines and a full receive FIFO.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bringup_test_image.h"
#include "harness/harness.h"

using emu::harness::Firmware;

namespace {

// Free SDRAM between the image and the stacks, for strings and line buffers.
constexpr std::uint32_t SCRATCH = 0x0C400000;

class Console : public bringup_test::BringupImage {
protected:
    void SetUp() override {
        BringupImage::SetUp();
        fw_.clearConsole();
    }

    // What one call sends on the line.
    // The call returns once the characters are queued; they leave the line later, one per
    // 87 us, so the run goes on until the transmit FIFO has drained.
    std::string sent(std::string_view function, std::uint32_t argument) {
        fw_.clearConsole();
        fw_.call(function, {argument});
        fw_.runFor(0.003);
        return fw_.console();
    }

    // Reads one line into a buffer of `size` bytes whose surroundings hold 0xEE; returns
    // the stored string and checks that nothing past the buffer was written.
    std::string readLine(std::uint32_t size) {
        const std::vector<std::uint8_t> guard(size + 64, 0xEE);
        fw_.writeBytes(SCRATCH, guard);
        fw_.call("uart0_gets", {SCRATCH, size}, 5.0);
        const std::vector<std::uint8_t> after = fw_.readBytes(SCRATCH, size + 64);
        std::size_t length = 0;
        while (length < size && after[length] != 0) {
            ++length;
        }
        for (std::size_t i = std::min<std::size_t>(length + 1, size); i < after.size(); ++i) {
            EXPECT_EQ(after[i], 0xEE) << "byte " << i << " beyond the stored line was written";
        }
        if (size > 0) {
            EXPECT_LT(length, size) << "no terminating zero inside the buffer";
        }
        return std::string(after.begin(), after.begin() + static_cast<long>(length));
    }
};

// uart0_init's register writes, in order, up to the banner's first character: the clock
// (already on), the TxD0/RxD0 pins and their pull-ups, then FIFOs, flow control, line format,
// the divisor for 115200 baud at 64 MHz and the polled mode. The console text alone would
// not show a wrong divisor or line format.
TEST(ConsoleInit, ProgramsPinsAndLineInOrder) {
    Firmware fw(bringup_test::imageOptions());
    bool inInit = false;
    bool sending = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    fw.onEntry("uart0_init", [&] { inInit = true; });
    fw.watchWrites(0x01C00000, 0x02000000,
                   [&](std::uint32_t address, unsigned, std::uint32_t value, std::uint32_t) {
                       sending = sending || (inInit && address == 0x01D00020);  // UTXH0
                       if (inInit && !sending) {
                           writes.emplace_back(address, value);
                       }
                   });
    ASSERT_TRUE(fw.runUntilConsole(bringup_test::kReady, 10.0));
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {0x01D80004, 0x7FF8},   // CLKCON: UART0, BDMA and GPIO on (all were on)
        {0x01D20028, 0x255A9},  // PCONE: PE1 TxD0, PE2 RxD0 (as the port set-up left them)
        {0x01D20030, 0xFF},     // PUPE: pull-ups of PE1 and PE2 off
        {0x01D00008, 0x1},      // UFCON0
        {0x01D0000C, 0x0},      // UMCON0
        {0x01D00000, 0x3},      // ULCON0
        {0x01D00028, 0x22},     // UBRDIV0
        {0x01D00004, 0x5},      // UCON0
    };
    EXPECT_EQ(writes, expected);
}

TEST_F(Console, PutintSendsSignedDecimal) {
    const std::vector<std::pair<std::int32_t, std::string>> cases = {
        {0, "0"},
        {7, "7"},
        {-45, "-45"},
        {2147483647, "2147483647"},
        {-2147483647 - 1, "-2147483648"},
        {1000000, "1000000"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(sent("uart0_putint", static_cast<std::uint32_t>(value)), text) << value;
    }
}

TEST_F(Console, PuthexSendsLowerCaseWithoutLeadingZeros) {
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0, "0"}, {0xA, "a"}, {0xFFFFFFFF, "ffffffff"}, {0x0C100000, "c100000"}, {0x10, "10"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(sent("uart0_puthex", value), text) << value;
    }
}

TEST_F(Console, PutsSendsEveryByteUpToTheTerminatingZero) {
    const std::vector<std::uint8_t> text = {'a', '\n', 'b', 0, 'c'};
    fw_.writeBytes(SCRATCH, text);
    EXPECT_EQ(sent("uart0_puts", SCRATCH), "a\nb");
    EXPECT_EQ(sent("uart0_putchar", 0xE9), "\xE9");
}

TEST_F(Console, GetsStoresTheLineWithoutItsLineFeed) {
    fw_.consoleInput("ab\r\n\nxyz\n");
    EXPECT_EQ(readLine(16), "ab\r");  // the carriage return is an ordinary character
    EXPECT_EQ(readLine(16), "");
    EXPECT_EQ(readLine(16), "xyz");
}

// A line longer than the buffer is cut to size - 1 characters; the rest of it is dropped
// up to its line feed, so the next read gets the next line.
TEST_F(Console, GetsNeverStoresBeyondItsBuffer) {
    fw_.consoleInput(std::string(300, 'x') + "\nok\n" + "abcdef\n" + "gh\n");
    EXPECT_EQ(readLine(256), std::string(255, 'x'));
    EXPECT_EQ(readLine(256), "ok");
    EXPECT_EQ(readLine(4), "abc");
    EXPECT_EQ(readLine(1), "");
    fw_.consoleInput("zz\nnext\n");
    EXPECT_EQ(readLine(0), "");  // nothing stored at all, the line is consumed
    EXPECT_EQ(readLine(16), "next");
}

TEST_F(Console, GetintConvertsTheNextLine) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"-12\n", -12},
        {"\n", 0},
        {"-\n", 0},
        {"007\n", 7},
        {"12\r\n", 85},  // the carriage return counts as a digit of value -35
        {"2147483647\n", 2147483647},
        {"-2147483648\n", -2147483647 - 1},
    };
    for (const auto& [line, value] : cases) {
        fw_.consoleInput(line);
        EXPECT_EQ(static_cast<std::int32_t>(fw_.call("uart0_getint", {}, 5.0)), value) << line;
    }
}

TEST_F(Console, GethexConvertsTheNextLine) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"1f\n", 31},
        {"1F\n", 31},
        {"0x1F\n", 0x481F},  // the x counts as a digit of value 72
        {"123456789\n", 0x23456789},
        {"\n", 0},
        {"DeadBeef\n", 0xDEADBEEF},
    };
    for (const auto& [line, value] : cases) {
        fw_.consoleInput(line);
        EXPECT_EQ(fw_.call("uart0_gethex", {}, 5.0), value) << line;
    }
}

// The number reads keep 255 characters of a longer line and stay within their own buffer:
// the call returns, and the next line is read as a line of its own.
TEST_F(Console, NumberReadsSurviveOverlongLines) {
    fw_.consoleInput(std::string(400, '0') + "12\n" + "7\n");
    EXPECT_EQ(fw_.call("uart0_getint", {}, 5.0), 0u);  // the 12 lies beyond the 255 kept
    EXPECT_EQ(fw_.call("uart0_getint", {}, 5.0), 7u);
    fw_.consoleInput(std::string(254, '0') + "1f" + "\n" + "a\n");
    EXPECT_EQ(fw_.call("uart0_gethex", {}, 5.0), 1u);  // only the "1" is kept
    EXPECT_EQ(fw_.call("uart0_gethex", {}, 5.0), 10u);
}

// With 16 characters waiting the FIFO's count reads 0 and only its full flag shows them.
TEST_F(Console, GetcharReturnsFromACompletelyFullFifo) {
    fw_.consoleInput("0123456789ABCDEF");
    fw_.runFor(0.005);  // all 16 have arrived; nothing read them
    EXPECT_EQ(fw_.call("uart0_getchar", {}, 0.5), static_cast<std::uint32_t>('0'));
    fw_.consoleInput("\n");
    EXPECT_EQ(readLine(32), "123456789ABCDEF");
}

}  // namespace
