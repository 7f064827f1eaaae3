// The slideshow as a user sees it, on the emulated board with the album loaded: the splash
// screen, a whole pass of the show (order, directions, pictures, hold times), and steering
// through the keypad (effect override, pause) and the push-buttons (pace).
//
// Every transition is observed at its effect's entry (called from main) and at the start of
// the slide's hold (sw_delay_s). Holds that are not the point are cut short by handing
// sw_delay_s a 0, and `delay` is set to 0 where the pace does not matter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_show_common.h"

namespace show_test {
namespace {

using emu::harness::Button;

constexpr std::uint32_t PACK_SIZE = 38408;  // photo, effect, secs (padded)
constexpr std::uint32_t EXTINTPND = 0x01D20054;
constexpr std::uint32_t BUTTON_PENDING = 0xC;
// KEYPAD_SETTLE_DELAY, PB_SETTLE_DELAY: a handler holds the show until the contacts have
// kept still this long.
constexpr double SETTLE = 0.015;

struct Transition {
    double time;
    std::uint32_t sp;        // tells an entry from its repetition after an interrupt
    std::size_t interrupts;  // handler entries before it
    std::size_t holds;       // holds begun before it
    std::string effect;
    std::uint32_t photo;  // the slide's photo, inside main's album
    std::uint32_t sense;
    std::uint32_t effectField;  // the slide's stored effect at that moment
    Picture before;             // the screen it starts from
};

struct Hold {
    double time;
    std::uint32_t secs;
    Picture screen;  // the screen when the hold begins
};

class Show : public testing::Test {
protected:
    explicit Show(FirmwareOptions options = slideshowOptions())
        : bouncing_(options.keyBounce), fw_(std::move(options)) {}

    void SetUp() override {
        fw_.boot();
        if (!defaultAlbumPresent()) placeSyntheticAlbum(fw_);
        const std::uint32_t main = fw_.symbol("main");
        const std::uint32_t mainEnd = main + fw_.symbolSize("main");
        for (const char* name : EFFECTS) {
            effectAddress_.push_back(fw_.symbol(name));
            fw_.onEntry(name, [this, name, main, mainEnd] {
                const std::uint32_t lr = fw_.reg(14);
                const bool fromShow = lr >= main && lr < mainEnd;
                Transition t{fw_.seconds(), fw_.reg(13), interrupts_,
                             holds_.size(), name,        fw_.reg(0),
                             fw_.reg(1),    0,           {}};
                // An interrupt taken at the entry's first instruction comes back to it.
                for (auto* list : {&transitions_, &nested_}) {
                    if (!list->empty() && list->back().sp == t.sp &&
                        list->back().effect == t.effect && list->back().interrupts != interrupts_ &&
                        list->back().holds == t.holds) {
                        return;
                    }
                }
                // The random pick hands over by a tail call: its callee, too, returns to main.
                if (fromShow && !transitions_.empty() &&
                    transitions_.back().effect == "efectoAleatorio" &&
                    transitions_.back().holds == t.holds) {
                    nested_.push_back(std::move(t));
                    return;
                }
                if (fromShow) {
                    t.effectField = fw_.read32(t.photo + PICTURE_SIZE);
                    t.before = frameBuffer(fw_);
                    transitions_.push_back(std::move(t));
                } else {
                    nested_.push_back(std::move(t));
                }
            });
        }
        fw_.onEntry("sw_delay_s", [this] {
            if (!holds_.empty() && fw_.seconds() - holds_.back().time < 0.001) return;
            holds_.push_back({fw_.seconds(), fw_.reg(0), frameBuffer(fw_)});
            if (holds_.size() > fullHolds_) fw_.setReg(0, 0);
        });
        fw_.onEntry("isr_keypad", [this] {
            keypadInterrupts_.push_back(fw_.seconds());
            ++interrupts_;
        });
        fw_.onEntry("isr_pbs", [this] {
            buttonInterrupts_.push_back(fw_.seconds());
            ++interrupts_;
        });
        fw_.onEntry("lcd_bmp2photo", [this] { ++conversions_; });
    }

    void setDelay(std::uint8_t ms) { fw_.write8(fw_.symbol("delay"), ms); }
    std::uint8_t delay() { return fw_.read8(fw_.symbol("delay")); }

    // main up to its wait for the first key, with the splash screen drawn: from power-on once
    // per test run, from that start-up's snapshot for the other tests (harness.h). Nothing
    // of the start-up reads or writes the delay, so a delay set before is set again after;
    // and the start-up leaves nothing in what the hooks record, so a board started from the
    // snapshot with empty records is the board the start-up gives.
    void toSplash() {
        const std::uint8_t delaySet = delay();
        emu::harness::startAfter("show-splash", fw_, [](Firmware& fw) {
            if (!fw.runUntilSymbol("keypad_pressed", 10.0))
                throw emu::harness::HarnessError("main never waited for the first key");
        });
        setDelay(delaySet);
        ASSERT_TRUE(transitions_.empty() && nested_.empty() && holds_.empty() &&
                    keypadInterrupts_.empty() && buttonInterrupts_.empty() && conversions_ == 0 &&
                    interrupts_ == 0);
    }

    bool runUntilTransitions(std::size_t count, double timeout) {
        return fw_.runUntilCondition([&] { return transitions_.size() >= count; }, timeout);
    }

    // Ends the splash screen with a key and runs until the first transition begins; the
    // key's own interrupt is then forgotten.
    void startShow(unsigned key = 0, double hold = 0.005) {
        toSplash();
        fw_.pressKey(key, fw_.seconds(), hold);
        ASSERT_TRUE(runUntilTransitions(1, 5.0));
        if (!bouncing_) {
            ASSERT_EQ(keypadInterrupts_.size(), 1u);
        }
        keypadInterrupts_.clear();
    }

    bool bouncing_;  // a press raises several interrupts
    Firmware fw_;
    std::vector<std::uint32_t> effectAddress_;
    std::vector<Transition> transitions_;
    std::vector<Transition> nested_;  // effects called by the random pick
    std::vector<Hold> holds_;
    std::size_t fullHolds_ = 0;  // holds that run their whole time; later ones are cut short
    std::vector<double> keypadInterrupts_;
    std::vector<double> buttonInterrupts_;
    int conversions_ = 0;
    std::size_t interrupts_ = 0;
};

TEST_F(Show, SplashScreenShowsBothPicturesAndTheTextOnWhite) {
    toSplash();
    const Picture screen = frameBuffer(fw_);
    auto bitmapByte = [&](std::uint32_t address, int storedRow, int byte) {
        const auto header = fw_.readBytes(address, 14);
        const std::uint32_t offset = header[10] | (header[11] << 8) | (header[12] << 16) |
                                     (static_cast<std::uint32_t>(header[13]) << 24);
        return static_cast<std::uint8_t>(
            ~fw_.read8(address + offset + static_cast<std::uint32_t>(storedRow * 64 + byte)));
    };
    // Text lines: rows 130 .. 193, from pixel 20; 19, 14, 19 and 37 characters.
    const int lineBytes[4] = {19 * 4, 14 * 4, 19 * 4, 37 * 4};
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLS; ++column) {
            const std::uint8_t seen = at(screen, row, column);
            if (row >= 20 && row <= 115 && column >= 10 && column <= 73) {
                ASSERT_EQ(seen, bitmapByte(SPLASH_LEFT, 115 - row, column - 10));
            } else if (row >= 20 && row <= 115 && column >= 84 && column <= 147) {
                ASSERT_EQ(seen, bitmapByte(SPLASH_RIGHT, 115 - row, column - 84));
            } else if (row >= 130 && row < 194 && column >= 10 &&
                       column < 10 + lineBytes[(row - 130) / 16]) {
                // Text: black ink or white, nothing in between.
                ASSERT_TRUE((seen & 0xF) == 0 || (seen & 0xF) == 0xF);
                ASSERT_TRUE((seen >> 4) == 0 || (seen >> 4) == 0xF);
            } else {
                ASSERT_EQ(seen, 0) << "row " << row << ", column " << column;
            }
        }
    }
    // Every line has ink.
    for (int line = 0; line < 4; ++line) {
        int ink = 0;
        for (int row = 130 + 16 * line; row < 146 + 16 * line; ++row) {
            for (int column = 10; column < 10 + lineBytes[line]; ++column)
                ink += at(screen, row, column) != 0;
        }
        EXPECT_GT(ink, 20) << "line " << line;
    }
    // The title and the prompt are exactly these texts: drawing them again (opaque text)
    // changes nothing.
    constexpr std::uint32_t TEXT = 0x0C400000;
    const std::pair<std::uint32_t, std::string> lines[] = {
        {130, "Proyecto Final Lumo"}, {178, "Pulse cualquier tecla para empezar..."}};
    for (const auto& [y, text] : lines) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        fw_.writeBytes(TEXT, bytes);
        fw_.call("lcd_puts", {20, y, 15, TEXT});
        EXPECT_EQ(firstDifference(frameBuffer(fw_), screen), "") << text;
        fw_.writeBytes(fw_.symbol("lcd_buffer"), screen);
    }
}

// Entered in IRQ mode, the start-up moves main's stack, album space included, onto the
// supervisor stack; the show then runs there.
TEST(ShowStart, EnteredInIrqModeTheShowRunsOnTheSupervisorStack) {
    FirmwareOptions options = slideshowOptions();
    options.entryMode = emu::harness::EntryMode::Irq;
    Firmware fw(options);
    fw.boot();
    if (!defaultAlbumPresent()) placeSyntheticAlbum(fw);
    fw.write8(fw.symbol("delay"), 0);
    ASSERT_TRUE(fw.runUntilSymbol("keypad_pressed", 10.0));
    EXPECT_EQ(fw.cpsr() & 0x1F, 0x13u) << "supervisor mode";
    fw.pressKey(0, fw.seconds(), 0.005);
    ASSERT_TRUE(fw.runUntilSymbol("sw_delay_s", 5.0));
    constexpr std::uint32_t SVCSTACK = 0x0C7FF100;
    EXPECT_LE(fw.reg(13), SVCSTACK - 14 * PACK_SIZE);
    EXPECT_EQ(firstDifference(frameBuffer(fw), photoAt(fw, SLIDES[0].bitmap)), "");
}

TEST_F(Show, AWholePassShowsEverySlideInOrderAndComesBackToTheFirst) {
    setDelay(0);
    fullHolds_ = 2;  // slide 0 (1 s) and slide 1 (3 s) are timed, the rest cut short
    toSplash();
    const Picture splash = frameBuffer(fw_);
    fw_.pressKey(0, fw_.seconds(), 0.005);
    ASSERT_TRUE(runUntilTransitions(15, 30.0));
    ASSERT_GE(holds_.size(), 14u);

    // The first transition starts from the splash screen, not from a blank one.
    EXPECT_EQ(firstDifference(transitions_[0].before, splash), "");
    for (std::size_t j = 0; j < 15; ++j) {
        const std::size_t slide = j % 14;
        SCOPED_TRACE("transition " + std::to_string(j) + ", slide " + std::to_string(slide));
        const Transition& t = transitions_[j];
        EXPECT_EQ(t.effect, SLIDES[slide].effect);
        EXPECT_EQ(t.effectField, fw_.symbol(SLIDES[slide].effect));
        // RIGHT, UP, DOWN, LEFT, RIGHT, ... whatever the slide.
        EXPECT_EQ(t.sense, (j + 1) % 4);
        // The album's slides one after another; slide 0 follows slide 13.
        EXPECT_EQ(t.photo, transitions_[0].photo + PACK_SIZE * slide);
        EXPECT_EQ(fw_.read8(t.photo + PICTURE_SIZE + 4), SLIDES[slide].secs);
        if (j < 14) {
            EXPECT_EQ(holds_[j].secs, SLIDES[slide].secs);
            EXPECT_EQ(firstDifference(holds_[j].screen, photoAt(fw_, SLIDES[slide].bitmap)), "");
        }
    }
    EXPECT_EQ(fw_.read8(transitions_[0].photo - 4), 14u) << "numPacks";
    EXPECT_TRUE(nested_.empty()) << "the random pick is no slide's own effect";
    // Board time each of the two timed slides stays on screen.
    EXPECT_NEAR(transitions_[1].time - holds_[0].time, 1.0, 0.01);
    EXPECT_NEAR(transitions_[2].time - holds_[1].time, 3.0, 0.03);
}

TEST_F(Show, KeysZeroToEOverrideTheEffectFromTheNextSlideOn) {
    setDelay(0);
    startShow();
    ASSERT_TRUE(runUntilTransitions(3, 5.0));
    fw_.runFor(0.01);  // well inside slide 2's transition
    fw_.pressKey(5, fw_.seconds(), 0.005);
    ASSERT_TRUE(runUntilTransitions(8, 10.0));
    ASSERT_EQ(keypadInterrupts_.size(), 1u);
    const double pressed = keypadInterrupts_[0];
    const std::uint32_t chosen = fw_.symbol("efectoCuadradoSaliente");
    int overridden = 0;
    for (std::size_t j = 0; j < transitions_.size(); ++j) {
        const Transition& t = transitions_[j];
        if (t.time < pressed) {
            EXPECT_EQ(t.effect, SLIDES[j % 14].effect) << "before the key, transition " << j;
        } else {
            // Used, and stored in the slide itself.
            EXPECT_EQ(t.effect, "efectoCuadradoSaliente") << "transition " << j;
            EXPECT_EQ(t.effectField, chosen) << "transition " << j;
            ++overridden;
        }
    }
    EXPECT_GE(overridden, 4);

    // Key E: the random pick from then on, each time calling one effect.
    const std::size_t before = transitions_.size();
    fw_.pressKey(0xE, fw_.seconds(), 0.005);
    ASSERT_TRUE(runUntilTransitions(before + 4, 10.0));
    fw_.runFor(0.001);  // the last pick calls its effect
    const double pressedE = keypadInterrupts_.back();
    int random = 0;
    for (std::size_t j = before; j < transitions_.size(); ++j) {
        if (transitions_[j].time > pressedE) {
            EXPECT_EQ(transitions_[j].effect, "efectoAleatorio");
            EXPECT_EQ(transitions_[j].effectField, fw_.symbol("efectoAleatorio"));
            ++random;
        }
    }
    EXPECT_GE(random, 2);
    EXPECT_GE(nested_.size(), static_cast<std::size_t>(random));
}

TEST_F(Show, KeyFPausesAfterTheHoldAndASecondFResumesWithTheNextSlide) {
    startShow();  // delay 2: slide 2's transition lasts most of a second
    ASSERT_TRUE(runUntilTransitions(3, 5.0));
    fw_.runFor(0.01);  // well inside slide 2's transition
    fw_.pressKey(0xF, fw_.seconds(), 0.005);
    ASSERT_TRUE(fw_.runUntilCondition([&] { return holds_.size() >= 3; }, 5.0));
    ASSERT_EQ(keypadInterrupts_.size(), 1u);
    EXPECT_GT(keypadInterrupts_[0], transitions_[2].time);
    EXPECT_LT(keypadInterrupts_[0], holds_[2].time) << "the key came during the transition";

    // The transition and the hold ran to their end; then the show stands still.
    fw_.runFor(2.0);
    EXPECT_EQ(transitions_.size(), 3u);
    EXPECT_EQ(fw_.read8(fw_.symbol("stop")), 1u);
    EXPECT_EQ(firstDifference(frameBuffer(fw_), photoAt(fw_, SLIDES[2].bitmap)), "");

    const double resume = fw_.seconds();
    fw_.pressKey(0xF, resume, 0.005);
    ASSERT_TRUE(runUntilTransitions(4, 1.0));
    // The handler returns once the contact has kept still, from its release on, for the
    // settle time.
    EXPECT_LT(transitions_[3].time - resume, 0.005 + SETTLE + 0.001);
    EXPECT_EQ(transitions_[3].photo, transitions_[0].photo + 3 * PACK_SIZE);
    EXPECT_EQ(transitions_[3].effect, SLIDES[3].effect) << "key F chooses no effect";
}

TEST_F(Show, TwoFsWithinOneSlideLeaveTheShowRunning) {
    startShow();
    ASSERT_TRUE(runUntilTransitions(3, 5.0));
    fw_.runFor(0.01);  // well inside slide 2's transition
    const double now = fw_.seconds();
    fw_.pressKey(0xF, now, 0.005);
    fw_.pressKey(0xF, now + 0.1, 0.005);
    ASSERT_TRUE(runUntilTransitions(4, 3.0));
    ASSERT_EQ(keypadInterrupts_.size(), 2u);
    EXPECT_LT(keypadInterrupts_[1], holds_[2].time);
    // The hold was cut short, so the next slide follows at once.
    EXPECT_LT(transitions_[3].time - holds_[2].time, 0.005);
    EXPECT_EQ(fw_.read8(fw_.symbol("stop")), 0u);
}

TEST_F(Show, KeysOnTheSplashScreenOrDuringTheAlbumBuildAreForgotten) {
    setDelay(0);
    toSplash();
    fw_.pressKey(0xF, fw_.seconds(), 0.002);  // F ends the splash screen: no pause follows
    ASSERT_TRUE(fw_.runUntilCondition([&] { return conversions_ >= 5; }, 2.0));
    fw_.pressKey(3, fw_.seconds(), 0.002);  // an effect chosen while the album is built
    ASSERT_TRUE(runUntilTransitions(3, 5.0));
    ASSERT_EQ(keypadInterrupts_.size(), 2u) << "both keys reached the handler";
    EXPECT_LT(keypadInterrupts_[1], transitions_[0].time);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(transitions_[j].effect, SLIDES[j].effect);
    EXPECT_EQ(fw_.read32(fw_.symbol("efecto")), 0u);
    EXPECT_EQ(fw_.read8(fw_.symbol("stop")), 0u);
}

TEST_F(Show, AKeypadInterruptWithNoKeyFoundChangesNothingButIsAcknowledged) {
    setDelay(0);
    startShow();
    // The key is up again before the handler scans the keypad.
    fw_.setKeyDown(5, true);
    fw_.setKeyDown(5, false);
    ASSERT_TRUE(runUntilTransitions(4, 5.0));
    ASSERT_EQ(keypadInterrupts_.size(), 1u) << "one entry: the request was acknowledged";
    EXPECT_EQ(fw_.read32(fw_.symbol("efecto")), 0u);
    EXPECT_EQ(fw_.read8(fw_.symbol("stop")), 0u);
    EXPECT_EQ(fw_.read8(fw_.symbol("flagKeypad")), 1u);
    for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(transitions_[j].effect, SLIDES[j].effect);
}

TEST_F(Show, ButtonsChangeTheDelayByTwoWithinZeroToFifty) {
    setDelay(0);
    startShow();
    setDelay(2);
    // The EXTINTPND values the handler writes: only the line of the button it read.
    std::vector<std::uint32_t> acks;
    const std::uint32_t isr = fw_.symbol("isr_pbs");
    const std::uint32_t isrEnd = isr + fw_.symbolSize("isr_pbs");
    fw_.watchWrites(EXTINTPND, EXTINTPND + 4,
                    [&](std::uint32_t, unsigned, std::uint32_t value, std::uint32_t pc) {
                        if (pc >= isr && pc < isrEnd) acks.push_back(value);
                    });
    struct Press {
        Button button;
        std::uint8_t delayBefore;  // 0xFF: as left by the previous press
        std::uint8_t delayAfter;
    };
    const Press presses[] = {
        {Button::Left, 0xFF, 4},   {Button::Right, 0xFF, 2}, {Button::Right, 0xFF, 0},
        {Button::Right, 0xFF, 0},  {Button::Left, 48, 50},   {Button::Left, 0xFF, 50},
        {Button::Right, 0xFF, 48},
    };
    std::size_t count = 0;
    for (const Press& press : presses) {
        if (press.delayBefore != 0xFF) setDelay(press.delayBefore);
        acks.clear();
        fw_.pressButton(press.button, fw_.seconds(), 0.02);
        fw_.runFor(0.1);
        ++count;
        EXPECT_EQ(delay(), press.delayAfter) << "press " << count;
        EXPECT_EQ(buttonInterrupts_.size(), count) << "one interrupt per press";
        EXPECT_EQ(fw_.read32(EXTINTPND) & BUTTON_PENDING, 0u) << "button line acknowledged";
        EXPECT_EQ(acks, std::vector<std::uint32_t>{press.button == Button::Left ? 0x4u : 0x8u})
            << "press " << count;
    }

    // The button is up again before the handler scans: delay unchanged, both lines cleared.
    acks.clear();
    fw_.setButtonDown(Button::Right, true);
    fw_.setButtonDown(Button::Right, false);
    fw_.runFor(0.05);
    EXPECT_EQ(buttonInterrupts_.size(), count + 1);
    EXPECT_EQ(delay(), 48u);
    EXPECT_EQ(acks, std::vector<std::uint32_t>{BUTTON_PENDING});
}

TEST_F(Show, AButtonPressedBeforeTheShowIsLost) {
    toSplash();
    fw_.pressButton(Button::Left, fw_.seconds(), 0.01);
    fw_.runFor(0.05);
    fw_.pressKey(0, fw_.seconds(), 0.002);
    ASSERT_TRUE(fw_.runUntilCondition([&] { return conversions_ >= 3; }, 2.0));
    fw_.pressButton(Button::Right, fw_.seconds(), 0.002);
    ASSERT_TRUE(runUntilTransitions(1, 5.0));
    fw_.runFor(0.05);
    EXPECT_TRUE(buttonInterrupts_.empty());
    EXPECT_EQ(delay(), 2u);
}

// Keys and buttons whose contacts bounce for up to 10 ms on every press and release, in the
// pattern of each seed: a press acts exactly once, and a held key holds the show up only
// while its contacts settle.
class BouncingShow : public Show, public testing::WithParamInterface<std::uint64_t> {
protected:
    static FirmwareOptions bouncing() {
        FirmwareOptions options = slideshowOptions();
        options.keyBounce = true;
        options.bounceMilliseconds = 10;
        options.bounceSeed = GetParam();
        return options;
    }
    BouncingShow() : Show(bouncing()) {}
    static constexpr double BOUNCE = 0.010;
    static constexpr double PRESS = 0.1;  // a brisk press
};

TEST_P(BouncingShow, OneFPausesForGoodAndASecondResumes) {
    startShow(0, PRESS);
    ASSERT_TRUE(runUntilTransitions(3, 5.0));
    fw_.runFor(0.01);  // inside slide 2's transition
    fw_.pressKey(0xF, fw_.seconds(), PRESS);
    fw_.runFor(0.2);
    EXPECT_GT(keypadInterrupts_.size(), 1u) << "the contact should bounce";
    EXPECT_EQ(fw_.read8(fw_.symbol("stop")), 1u);
    ASSERT_TRUE(fw_.runUntilCondition([&] { return holds_.size() >= 3; }, 5.0));
    fw_.runFor(4.0);
    EXPECT_EQ(transitions_.size(), 3u) << "the show stays paused";
    EXPECT_EQ(fw_.read8(fw_.symbol("stop")), 1u);

    const double resume = fw_.seconds();
    fw_.pressKey(0xF, resume, PRESS);
    ASSERT_TRUE(runUntilTransitions(4, 1.0));
    EXPECT_LT(transitions_[3].time - resume, BOUNCE + SETTLE + 0.001);
    fw_.runFor(0.2);
    EXPECT_EQ(fw_.read8(fw_.symbol("stop")), 0u) << "and goes on";
    EXPECT_EQ(transitions_[3].effect, SLIDES[3].effect) << "key F chooses no effect";
}

TEST_P(BouncingShow, EachButtonPressMovesTheDelayByTwo) {
    setDelay(0);
    startShow(0, PRESS);
    setDelay(10);
    const std::pair<Button, std::uint8_t> presses[] = {
        {Button::Left, 12},  {Button::Left, 14}, {Button::Right, 12},
        {Button::Right, 10}, {Button::Right, 8}, {Button::Left, 10},
    };
    for (const auto& [button, after] : presses) {
        fw_.pressButton(button, fw_.seconds(), PRESS);
        fw_.runFor(0.2);
        EXPECT_EQ(delay(), after) << (button == Button::Left ? "left" : "right");
        EXPECT_EQ(fw_.read32(EXTINTPND) & BUTTON_PENDING, 0u) << "button lines acknowledged";
    }
    EXPECT_GT(buttonInterrupts_.size(), std::size(presses)) << "the contacts should bounce";
}

TEST_P(BouncingShow, AKeyHeldForTwoSecondsHoldsTheShowUpOnlyWhileItSettles) {
    setDelay(0);
    fullHolds_ = 100;  // every hold runs its whole time
    startShow(0, PRESS);
    ASSERT_TRUE(fw_.runUntilCondition([&] { return holds_.size() >= 2; }, 5.0));
    // Slide 1's hold runs untouched; key 3 goes down during slide 2's hold for 2 s.
    ASSERT_TRUE(fw_.runUntilCondition([&] { return holds_.size() >= 3; }, 5.0));
    const double quiet = transitions_[2].time - holds_[1].time;
    fw_.pressKey(3, holds_[2].time + 0.3, 2.0);
    ASSERT_TRUE(runUntilTransitions(4, 5.0));
    const double held = transitions_[3].time - holds_[2].time;
    // The press and the release each hold the show while the contacts bounce and settle.
    EXPECT_LT(held - quiet, 2 * (BOUNCE + SETTLE + 0.001));
    EXPECT_GT(keypadInterrupts_.size(), 1u) << "the contact should bounce";
    ASSERT_TRUE(runUntilTransitions(5, 5.0));
    EXPECT_EQ(transitions_[4].effect, "efectoCruz") << "the held key was taken";
}

INSTANTIATE_TEST_SUITE_P(Seeds, BouncingShow, testing::Values(1u, 2u, 3u, 7u));

}  // namespace
}  // namespace show_test
