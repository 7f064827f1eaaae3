// Push-button driver on the emulated board (display test image) against the emulated
// buttons: scan and pressed with either or both buttons down, the debounced blocking reads
// with their timing in board time, press durations and time-outs, contact bounce, and the
// interrupt's open and close.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "display_test_image.h"

namespace {

using display_test::kBitGlobal;
using display_test::kBitPb;
using display_test::kExtintpnd;
using display_test::kIntmsk;
using display_test::kPisrPb;
using emu::harness::Button;

// The first two are the driver's button codes. The other two share the same return value, so a
// caller has to tell them apart from a button.
constexpr std::uint32_t kLeft = 0x40, kRight = 0x80, kTimeout = 0xFE, kFailure = 0xFF;

class PushButtons : public display_test::DisplayImage {
protected:
    explicit PushButtons(bool bounce = false) : DisplayImage(bounce) {}

    // Takes the board time right after the call returns, before anything else runs the board, so
    // that a test can check when a blocking read ended as well as what it returned.
    std::uint32_t read(std::string_view function, std::initializer_list<std::uint32_t> args = {}) {
        const std::uint32_t code = fw_.call(function, args, 30.0);
        returnedAt = fw_.seconds();
        return code;
    }
    std::uint32_t interrupts() { return fw_.read32(fw_.symbol("pbs_interrupts")); }
    std::uint32_t lastButton() { return fw_.read32(fw_.symbol("pbs_last_button")); }

    double returnedAt = 0;
};

TEST_F(PushButtons, ScanAndPressedWithEitherOrBothButtons) {
    struct Case {
        bool left, right;
        std::uint32_t scan, pressed;
    };
    // With both buttons down the scan reports the left one, and pressed stays a plain 0 or 1.
    for (const Case c : {Case{false, false, kFailure, 0}, Case{true, false, kLeft, 1},
                         Case{false, true, kRight, 1}, Case{true, true, kLeft, 1}}) {
        fw_.setButtonDown(Button::Left, c.left);
        fw_.setButtonDown(Button::Right, c.right);
        EXPECT_EQ(fw_.call("pb_scan"), c.scan) << c.left << c.right;
        EXPECT_EQ(fw_.call("pb_pressed"), c.pressed) << c.left << c.right;
    }
}

TEST_F(PushButtons, InitPreparesThePinsAndTheTriggersOnly) {
    // The registers start with non-zero contents so that overwriting a whole register would show.
    // Only bits 12 to 15 of the first may be set, bits 6 and 7 of the second cleared and the top
    // digit of the third changed.
    fw_.write32(display_test::kPcong, 0x0C);
    fw_.write32(display_test::kPupg, 0xFF);
    fw_.write32(display_test::kExtint, 0x12345678);
    expectPortClockOnFirst("pbs_init");
    EXPECT_EQ(fw_.read32(display_test::kPcong), 0xF00Cu);
    EXPECT_EQ(fw_.read32(display_test::kPupg), 0x3Fu);
    EXPECT_EQ(fw_.read32(display_test::kExtint), 0x22345678u);
}

TEST_F(PushButtons, GetcharReturnsAfterTheReleaseAndTheUpDelay) {
    // The read blocks, so presses are scheduled ahead in board time. This one goes down at 0.2 s,
    // comes up at 0.5 s, and the read returns 0.1 s later.
    double press = fw_.seconds() + 0.2;
    fw_.pressButton(Button::Right, press, 0.3);
    EXPECT_EQ(read("pb_getchar"), kRight);
    EXPECT_NEAR(returnedAt, press + 0.3 + 0.1, 0.002);
    // It waits until both are up: the left one held longer than the right.
    press = fw_.seconds() + 0.1;
    fw_.pressButton(Button::Left, press, 0.5);
    fw_.pressButton(Button::Right, press + 0.1, 0.1);
    EXPECT_EQ(read("pb_getchar"), kLeft);
    EXPECT_NEAR(returnedAt, press + 0.5 + 0.1, 0.002);
}

TEST_F(PushButtons, ButtonLetGoWithinTheDownDelayIsAFailure) {
    // The contact opens after 10 ms, but the driver looks again only after its 30 ms down delay
    // and finds nothing pressed. The 100 ms up delay still runs, so the failure comes 130 ms after
    // the press.
    const double press = fw_.seconds() + 0.1;
    fw_.pressButton(Button::Left, press, 0.01);
    EXPECT_EQ(read("pb_getchar"), kFailure);
    EXPECT_NEAR(returnedAt, press + 0.03 + 0.1, 0.002);
}

TEST_F(PushButtons, GetchartimeMeasuresThePressAndSaturates) {
    const std::uint32_t ms = resultWord();
    double press = fw_.seconds() + 0.1;
    fw_.pressButton(Button::Left, press, 0.25);
    EXPECT_EQ(read("pb_getchartime", {ms}), kLeft);
    // The duration covers the whole press, including the 30 ms down delay but not the 100 ms up
    // delay.
    EXPECT_NEAR(fw_.read16(ms), 250, 2);

    press = fw_.seconds() + 0.1;
    fw_.pressButton(Button::Right, press, 10.0);
    EXPECT_EQ(read("pb_getchartime", {ms}), kRight);
    // The measured time stops at 6553 ms, yet the call still waits for the real release at 10 s.
    EXPECT_EQ(fw_.read16(ms), 6553);
    EXPECT_NEAR(returnedAt, press + 10.0 + 0.1, 0.005);
}

TEST_F(PushButtons, TimeoutWithoutAPressAndWithAButtonHeldPastIt) {
    double start = fw_.seconds();
    EXPECT_EQ(read("pb_timeout_getchar", {1000}), kTimeout);
    EXPECT_NEAR(returnedAt - start, 1.0, 0.002);
    start = fw_.seconds();
    // Held from 0.2 s to 2.2 s, so the limit expires during the wait for the release and the
    // button code is lost.
    fw_.pressButton(Button::Right, start + 0.2, 2.0);
    EXPECT_EQ(read("pb_timeout_getchar", {1000}), kTimeout);
    EXPECT_NEAR(returnedAt - start, 1.0, 0.002);
}

TEST_F(PushButtons, ShortPressWithinTheTimeout) {
    const double start = fw_.seconds();
    fw_.pressButton(Button::Left, start + 0.3, 0.2);
    EXPECT_EQ(read("pb_timeout_getchar", {1000}), kLeft);
    EXPECT_NEAR(returnedAt - start, 0.3 + 0.2 + 0.1, 0.002);
}

TEST_F(PushButtons, TimeoutsOutsideTheTimerRange) {
    // With a limit of 0 even a button that is already down gives a time-out, well before the down
    // delay could pass.
    fw_.setButtonDown(Button::Left, true);
    double start = fw_.seconds();
    EXPECT_EQ(read("pb_timeout_getchar", {0}), kTimeout);
    EXPECT_LT(returnedAt - start, 0.001);
    fw_.setButtonDown(Button::Left, false);
    start = fw_.seconds();
    EXPECT_EQ(read("pb_timeout_getchar", {65535}), kTimeout);
    // 65535 ms is cut to the same 6553 ms ceiling as the press duration.
    EXPECT_NEAR(returnedAt - start, 6.553, 0.005);
}

// Opening clears the button edges latched while closed (they would otherwise raise the
// interrupt at once) and unmasks; closing masks and restores the default handler.
TEST_F(PushButtons, OpenInstallsTheHandlerAndUnmasksCloseRestoresTheDefault) {
    const std::uint32_t handler = fw_.symbol("isr_count_pbs");
    const std::uint32_t maskBefore = fw_.read32(kIntmsk);
    // A set bit masks. Both must start set, or the unmasking checked below would prove nothing.
    ASSERT_EQ(maskBefore & (kBitGlobal | kBitPb), kBitGlobal | kBitPb);
    fw_.pressButton(Button::Left, fw_.seconds(), 0.05);
    fw_.pressButton(Button::Right, fw_.seconds() + 0.1, 0.05);
    fw_.runFor(0.2);
    EXPECT_EQ(fw_.read32(kExtintpnd) & 0xC, 0xCu) << "both edges latched while closed";
    fw_.call("pbs_open", {handler});
    EXPECT_EQ(fw_.read32(kExtintpnd) & 0xC, 0u);
    // Gives an interrupt left pending time to reach the handler before the count is checked.
    fw_.runFor(0.05);
    EXPECT_EQ(interrupts(), 0u);
    EXPECT_EQ(fw_.read32(kPisrPb), handler);
    EXPECT_EQ(fw_.read32(kIntmsk), maskBefore & ~(kBitGlobal | kBitPb));
    fw_.pressButton(Button::Right, fw_.seconds(), 0.05);
    fw_.runFor(0.1);
    EXPECT_EQ(interrupts(), 1u);

    fw_.call("pbs_close");
    EXPECT_EQ(fw_.read32(kPisrPb), fw_.symbol("isr_PB_dummy"));
    // Closing masks the button line again but leaves the global bit clear, so other interrupt
    // sources keep working.
    EXPECT_EQ(fw_.read32(kIntmsk), (maskBefore & ~kBitGlobal) | kBitPb);
    fw_.pressButton(Button::Left, fw_.seconds(), 0.05);
    fw_.runFor(0.1);
    EXPECT_EQ(interrupts(), 1u) << "no interrupt once closed";
}

TEST_F(PushButtons, EveryPressInterruptsWhileOpen) {
    fw_.call("pbs_open", {fw_.symbol("isr_count_pbs")});
    const double start = fw_.seconds();
    const Button buttons[] = {Button::Left, Button::Right, Button::Right, Button::Left};
    for (unsigned i = 0; i < 4; ++i) fw_.pressButton(buttons[i], start + 0.1 + 0.3 * i, 0.1);
    for (unsigned i = 0; i < 4; ++i) {
        // Each check falls in the middle of a press: the third lasts from 0.7 s to 0.8 s and is
        // checked at 0.75 s. A release that also interrupted would make the next count too high.
        fw_.runUntilTime(start + 0.15 + 0.3 * i);
        EXPECT_EQ(interrupts(), i + 1);
        EXPECT_EQ(lastButton(), buttons[i] == Button::Left ? kLeft : kRight);
    }
    // The last check was made with the left button still down, and a read started then would
    // return that button instead of the new press.
    fw_.runFor(0.1);  // the last one comes up
    fw_.pressButton(Button::Right, fw_.seconds() + 0.1, 0.1);
    EXPECT_EQ(read("pb_getchar"), kRight);
    EXPECT_EQ(interrupts(), 5u);
}

// The test framework builds fixtures without arguments, so contact bounce needs a class of its
// own.
class BouncingButtons : public PushButtons {
protected:
    BouncingButtons() : PushButtons(true) {}
};

TEST_F(BouncingButtons, BounceDuringTheDownDelayIsIgnored) {
    fw_.call("pbs_open", {fw_.symbol("isr_count_pbs")});
    const double press = fw_.seconds() + 0.1;
    fw_.pressButton(Button::Left, press, 0.2);
    EXPECT_EQ(read("pb_getchar"), kLeft);
    EXPECT_NEAR(returnedAt, press + 0.2 + 0.1, 0.003);
    // Several interrupts for one press show that the contact really bounced, without which the
    // single clean result above would prove little. The handler sees every edge; only the blocking
    // read is debounced.
    EXPECT_GT(interrupts(), 1u) << "the emulated contact should bounce";
}

}  // namespace
