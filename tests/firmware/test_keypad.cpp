// Keypad driver on the emulated board (display test image) against the emulated keypad:
// scan priorities, the debounced blocking reads with their timing in board time, press
// durations and time-outs, contact bounce, and the interrupt's open and close.
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

#include "display_test_image.h"

namespace {

using display_test::kBitGlobal;
using display_test::kBitKeypad;
using display_test::kIntmsk;
using display_test::kPisrKeypad;

constexpr std::uint32_t kPconb = 0x01D20008;
constexpr std::uint32_t kTimeout = 0xFE, kFailure = 0xFF;

class Keypad : public display_test::DisplayImage {
protected:
    explicit Keypad(bool bounce = false) : DisplayImage(bounce) {}

    // Calls a blocking read; returns its result and sets `returnedAt` to the board time.
    std::uint32_t read(std::string_view function, std::initializer_list<std::uint32_t> args = {}) {
        const std::uint32_t code = fw_.call(function, args, 30.0);
        returnedAt = fw_.seconds();
        return code;
    }
    std::uint32_t interrupts() { return fw_.read32(fw_.symbol("keypad_interrupts")); }
    std::uint32_t lastKey() { return fw_.read32(fw_.symbol("keypad_last_key")); }

    double returnedAt = 0;
};

struct ScanCase {
    std::vector<unsigned> keys;
    std::uint32_t code;
};

std::ostream& operator<<(std::ostream& out, const ScanCase& c) {
    out << "keys";
    for (unsigned key : c.keys) out << " " << key;
    return out << " -> 0x" << std::hex << c.code;
}

class KeypadScan : public Keypad, public testing::WithParamInterface<ScanCase> {};

TEST_P(KeypadScan, FindsTheLowestKeyDown) {
    for (unsigned key : GetParam().keys) fw_.setKeyDown(key, true);
    EXPECT_EQ(fw_.call("keypad_scan"), GetParam().code);
    EXPECT_EQ(fw_.call("keypad_pressed"), GetParam().keys.empty() ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Priorities, KeypadScan,
                         testing::Values(ScanCase{{5, 9}, 5}, ScanCase{{6, 4}, 4},
                                         ScanCase{{}, kFailure}, ScanCase{{15, 0}, 0},
                                         ScanCase{{3, 2, 1}, 1}, ScanCase{{7, 8}, 7},
                                         ScanCase{{14, 11}, 11}, ScanCase{{13, 12, 15}, 12},
                                         ScanCase{{10, 14}, 10}));

TEST_F(Keypad, EveryKeyScansAsItsCode) {
    for (unsigned key = 0; key < 16; ++key) {
        fw_.setKeyDown(key, true);
        EXPECT_EQ(fw_.call("keypad_scan"), key);
        fw_.setKeyDown(key, false);
    }
    EXPECT_EQ(fw_.call("keypad_scan"), kFailure);
}

TEST_F(Keypad, InitPreparesThePinsAndTheTriggerOnly) {
    fw_.write32(kPconb, 0x0FF);
    fw_.write32(display_test::kPcong, 0x3);
    fw_.write32(display_test::kPupg, 0xFF);
    fw_.write32(display_test::kExtint, 0x12345678);
    expectPortClockOnFirst("keypad_init");
    EXPECT_EQ(fw_.read32(kPconb), 0x1FFu);
    EXPECT_EQ(fw_.read32(display_test::kPcong), 0xFu);
    EXPECT_EQ(fw_.read32(display_test::kPupg), 0xFDu);
    EXPECT_EQ(fw_.read32(display_test::kExtint), 0x12345628u);
}

// The debounced read returns the key scanned 30 ms after the press, once the key is up
// again and 100 ms have passed.
TEST_F(Keypad, GetcharReturnsAfterTheReleaseAndTheUpDelay) {
    const double press = fw_.seconds() + 0.2;
    fw_.pressKey(0xB, press, 0.3);
    EXPECT_EQ(read("keypad_getchar"), 0xBu);
    EXPECT_NEAR(returnedAt, press + 0.3 + 0.1, 0.002);
}

TEST_F(Keypad, KeyLetGoWithinTheDownDelayIsAFailure) {
    const double press = fw_.seconds() + 0.1;
    fw_.pressKey(2, press, 0.01);
    EXPECT_EQ(read("keypad_getchar"), kFailure);
    EXPECT_NEAR(returnedAt, press + 0.03 + 0.1, 0.002);
}

TEST_F(Keypad, GetchartimeMeasuresThePressAndSaturates) {
    const std::uint32_t ms = resultWord();
    double press = fw_.seconds() + 0.1;
    fw_.pressKey(6, press, 0.5);
    EXPECT_EQ(read("keypad_getchartime", {ms}), 6u);
    EXPECT_NEAR(fw_.read16(ms), 500, 2);
    EXPECT_NEAR(returnedAt, press + 0.5 + 0.1, 0.002);

    press = fw_.seconds() + 0.1;
    fw_.pressKey(3, press, 10.0);
    EXPECT_EQ(read("keypad_getchartime", {ms}), 3u);
    EXPECT_EQ(fw_.read16(ms), 6553);
    EXPECT_NEAR(returnedAt, press + 10.0 + 0.1, 0.005);
}

TEST_F(Keypad, TimeoutWithoutAKey) {
    const double start = fw_.seconds();
    EXPECT_EQ(read("keypad_timeout_getchar", {500}), kTimeout);
    EXPECT_NEAR(returnedAt - start, 0.5, 0.002);
}

// The time-out covers the whole press: a key still down when it expires gives a time-out,
// returned at once (no up-delay).
TEST_F(Keypad, TimeoutWhileTheKeyIsStillDown) {
    const double start = fw_.seconds();
    fw_.pressKey(4, start + 0.1, 1.0);
    EXPECT_EQ(read("keypad_timeout_getchar", {500}), kTimeout);
    EXPECT_NEAR(returnedAt - start, 0.5, 0.002);
}

TEST_F(Keypad, ShortPressWithinTheTimeout) {
    const double start = fw_.seconds();
    fw_.pressKey(7, start + 0.1, 0.15);
    EXPECT_EQ(read("keypad_timeout_getchar", {500}), 7u);
    EXPECT_NEAR(returnedAt - start, 0.1 + 0.15 + 0.1, 0.002);
}

// Time-outs outside 1..6553 ms: 0 has expired already, even with a key down, and returns at
// once; a longer one is cut to 6553 ms instead of wrapping round in timer 3's 16-bit count
// (7000 ms would otherwise be 0.45 s).
TEST_F(Keypad, TimeoutsOutsideTheTimerRange) {
    fw_.setKeyDown(1, true);
    double start = fw_.seconds();
    EXPECT_EQ(read("keypad_timeout_getchar", {0}), kTimeout);
    EXPECT_LT(returnedAt - start, 0.001);
    fw_.setKeyDown(1, false);
    start = fw_.seconds();
    EXPECT_EQ(read("keypad_timeout_getchar", {7000}), kTimeout);
    EXPECT_NEAR(returnedAt - start, 6.553, 0.005);
}

TEST_F(Keypad, OpenInstallsTheHandlerAndUnmasksCloseRestoresTheDefault) {
    const std::uint32_t handler = fw_.symbol("isr_count_keypad");
    const std::uint32_t maskBefore = fw_.read32(kIntmsk);
    ASSERT_EQ(maskBefore & (kBitGlobal | kBitKeypad), kBitGlobal | kBitKeypad);
    // A press while closed leaves no request behind that opening would deliver.
    fw_.pressKey(9, fw_.seconds(), 0.05);
    fw_.runFor(0.1);
    fw_.call("keypad_open", {handler});
    fw_.runFor(0.05);
    EXPECT_EQ(interrupts(), 0u);
    EXPECT_EQ(fw_.read32(kPisrKeypad), handler);
    EXPECT_EQ(fw_.read32(kIntmsk), maskBefore & ~(kBitGlobal | kBitKeypad));

    fw_.pressKey(9, fw_.seconds(), 0.05);
    fw_.runFor(0.1);
    EXPECT_EQ(interrupts(), 1u);

    fw_.call("keypad_close");
    EXPECT_EQ(fw_.read32(kPisrKeypad), fw_.symbol("isr_KEYPAD_dummy"));
    EXPECT_EQ(fw_.read32(kIntmsk), (maskBefore & ~kBitGlobal) | kBitKeypad)
        << "closing masks the keypad and leaves the global mask alone";
    fw_.pressKey(9, fw_.seconds(), 0.05);
    fw_.runFor(0.1);
    EXPECT_EQ(interrupts(), 1u) << "no interrupt once closed";
}

// While open, every press enters the handler once, and the handler's scan sees the key.
TEST_F(Keypad, EveryPressInterruptsWhileOpen) {
    fw_.call("keypad_open", {fw_.symbol("isr_count_keypad")});
    const double start = fw_.seconds();
    const unsigned keys[] = {3, 12, 7, 15};
    for (unsigned i = 0; i < 4; ++i) fw_.pressKey(keys[i], start + 0.1 + 0.3 * i, 0.1);
    for (unsigned i = 0; i < 4; ++i) {
        fw_.runUntilTime(start + 0.15 + 0.3 * i);
        EXPECT_EQ(interrupts(), i + 1);
        EXPECT_EQ(lastKey(), keys[i]);
    }
    fw_.runFor(0.1);  // the last key comes up
    // A polled read while open sees the press too: both paths get it.
    fw_.pressKey(5, fw_.seconds() + 0.1, 0.1);
    EXPECT_EQ(read("keypad_getchar"), 5u);
    EXPECT_EQ(interrupts(), 5u);
}

class BouncingKeypad : public Keypad {
protected:
    BouncingKeypad() : Keypad(true) {}
};

// The contact bounces for a few ms after it closes and opens: the read still returns the
// key once, at the usual time, although the line fell several times.
TEST_F(BouncingKeypad, BounceDuringTheDownDelayIsIgnored) {
    fw_.call("keypad_open", {fw_.symbol("isr_count_keypad")});
    const double press = fw_.seconds() + 0.1;
    fw_.pressKey(0xE, press, 0.2);
    EXPECT_EQ(read("keypad_getchar"), 0xEu);
    EXPECT_NEAR(returnedAt, press + 0.2 + 0.1, 0.003);
    EXPECT_GT(interrupts(), 1u) << "the emulated contact should bounce";
    const std::uint32_t ms = resultWord();
    fw_.pressKey(0xA, fw_.seconds() + 0.1, 0.4);
    EXPECT_EQ(read("keypad_getchartime", {ms}), 0xAu);
    EXPECT_NEAR(fw_.read16(ms), 400, 3);
}

}  // namespace
