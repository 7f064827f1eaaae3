// Fixture shared by the LCD, text, keypad and push-button tests: the display test image
// (tests/firmware/images/display), booted through its start-up (system, timers, LCD,
// push-buttons, keypad) up to its idle loop, with helpers to read the frame buffer. The
// start-up runs from power-on once per test run; the other tests start from its snapshot
// (harness.h, startAfter).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/harness.h"

namespace display_test {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;
inline constexpr std::uint32_t kBufferSize = kWidth * kHeight / 2;

// Board registers the tests look at.
inline constexpr std::uint32_t kLcdcon1 = 0x01F00000;
inline constexpr std::uint32_t kPcong = 0x01D20040;
inline constexpr std::uint32_t kPupg = 0x01D20048;
inline constexpr std::uint32_t kExtint = 0x01D20050;
inline constexpr std::uint32_t kExtintpnd = 0x01D20054;
inline constexpr std::uint32_t kIntmsk = 0x01E0000C;
inline constexpr std::uint32_t kIntpnd = 0x01E00004;
inline constexpr std::uint32_t kPisrPb = 0x0C7FFF74;
inline constexpr std::uint32_t kPisrKeypad = 0x0C7FFF80;
inline constexpr std::uint32_t kBitPb = 1u << 21;
inline constexpr std::uint32_t kBitKeypad = 1u << 24;
inline constexpr std::uint32_t kBitGlobal = 1u << 26;
inline constexpr std::uint32_t kClkcon = 0x01D80004;
inline constexpr std::uint32_t kGpioClock = 1u << 10;
inline constexpr std::uint32_t kPorts = 0x01D20000;     // the port registers ...
inline constexpr std::uint32_t kPortsEnd = 0x01D20058;  // ... up to EXTINTPND

inline emu::harness::FirmwareOptions imageOptions(bool keyBounce = false) {
    emu::harness::FirmwareOptions options;
    options.elf = S3CEV40_FIRMWARE_DIR "/firmware-tests/display/display/display.elf";
    options.keyBounce = keyBounce;
    return options;
}

class DisplayImage : public testing::Test {
protected:
    explicit DisplayImage(bool keyBounce = false) : fw_(imageOptions(keyBounce)) {}

    void SetUp() override {
        emu::harness::startAfter("display-idle", fw_, [](emu::harness::Firmware& fw) {
            if (!fw.runUntilConsole("LISTO\n", 10.0))
                throw emu::harness::HarnessError("no LISTO from the start-up: " + fw.console());
            if (!fw.runUntilSymbol("idle_here", 1.0))
                throw emu::harness::HarnessError("the start-up never reached idle_here");
        });
        buffer_ = fw_.symbol("lcd_buffer");
    }

    std::vector<std::uint8_t> buffer() { return fw_.readBytes(buffer_, kBufferSize); }
    void fillBuffer(std::uint8_t value) {
        fw_.writeBytes(buffer_, std::vector<std::uint8_t>(kBufferSize, value));
    }
    static int pixel(const std::vector<std::uint8_t>& frame, int x, int y) {
        const std::uint8_t byte = frame[static_cast<std::size_t>(x / 2 + y * (kWidth / 2))];
        return x % 2 == 0 ? byte >> 4 : byte & 0xF;
    }

    // Calls a function with any number of word arguments: the first four in r0-r3, the
    // rest on the stack below the current stack pointer, as the calling convention has them.
    std::uint32_t callWith(std::string_view function, const std::vector<std::uint32_t>& args,
                           double timeoutSeconds = 5.0) {
        if (args.size() <= 4) {
            std::uint32_t r[4] = {0, 0, 0, 0};
            for (std::size_t i = 0; i < args.size(); ++i) r[i] = args[i];
            return fw_.call(function, {r[0], r[1], r[2], r[3]}, timeoutSeconds);
        }
        const std::uint32_t sp = fw_.reg(13);
        const std::uint32_t frame = sp - 64;  // 8-byte aligned, below everything live
        for (std::size_t i = 4; i < args.size(); ++i)
            fw_.write32(frame + static_cast<std::uint32_t>(4 * (i - 4)), args[i]);
        fw_.setReg(13, frame);
        const std::uint32_t result =
            fw_.call(function, {args[0], args[1], args[2], args[3]}, timeoutSeconds);
        fw_.setReg(13, sp);
        return result;
    }

    // Puts a zero-terminated string into free SDRAM, far from the image; returns its address.
    std::uint32_t string(std::string_view text) {
        constexpr std::uint32_t kStringArea = 0x0C400000;
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        fw_.writeBytes(kStringArea, bytes);
        return kStringArea;
    }
    // Runs a driver's init with the I/O ports' clock off and checks that the first write to
    // CLKCON or to any port register switches that clock on.
    void expectPortClockOnFirst(std::string_view init) {
        fw_.write32(kClkcon, fw_.read32(kClkcon) & ~kGpioClock);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
        const auto record = [&](std::uint32_t address, unsigned, std::uint32_t value,
                                std::uint32_t) { writes.emplace_back(address, value); };
        const int clock = fw_.watchWrites(kClkcon, kClkcon + 4, record);
        const int ports = fw_.watchWrites(kPorts, kPortsEnd, record);
        fw_.call(init);
        fw_.removeWatch(clock);
        fw_.removeWatch(ports);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front().first, kClkcon) << "the I/O ports' clock goes on before any port";
        EXPECT_NE(writes.front().second & kGpioClock, 0u);
    }

    // Address of a result word in the image's scratch area.
    std::uint32_t resultWord() { return fw_.symbol("scratch"); }

    emu::harness::Firmware fw_;
    std::uint32_t buffer_ = 0;
};

}  // namespace display_test
