// Scripts: what each step line reads as, and the line and problem named for a bad one. Played
// against a board: waits end on the character that completes the text, presses take their
// hold, and a failing step names its line and what was seen.
#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/options.h"
#include "frontend/script.h"
#include "harness/harness.h"

namespace emu::frontend {
namespace {

using Kind = ScriptStep::Kind;

TEST(Script, StepsReadAsWritten) {
    const Script script = parseScript(
        "# a comment\n"
        "\n"
        "wait \"hello \\\"you\\\"\\n\" within 2.5   # after a step too\n"
        "wait \"tick\"\n"
        "press c\n"
        "press left for 0.5\n"
        "down 7\n"
        "up right\n"
        "type \"42\"\n"
        "sleep 1.25\n"
        "screenshot out/a.png\n"
        "compare ref.png\n"
        "check segs 0x54\n"
        "check leds 1 0\n"
        "check lcd on\n"
        "expect fault within 3\n",
        "s.txt");
    // The comment and the blank line make no step, so sixteen lines of script give fourteen steps.
    // The count is asserted because the checks below index the vector up to 13.
    ASSERT_EQ(script.steps.size(), 14u);
    const auto& s = script.steps;
    EXPECT_EQ(s[0].kind, Kind::Wait);
    EXPECT_EQ(s[0].text, "hello \"you\"\n");
    EXPECT_EQ(s[0].seconds, 2.5);
    EXPECT_EQ(s[0].line, 3u);
    // The source keeps the line as typed, with its escapes and its trailing comment, while the
    // text above has \" and \n already decoded.
    EXPECT_EQ(s[0].source, "wait \"hello \\\"you\\\"\\n\" within 2.5   # after a step too");
    EXPECT_EQ(s[1].seconds, 10.0) << "the default time-out";
    EXPECT_EQ(s[2].kind, Kind::Press);
    // Keys are named by hexadecimal digit, so c is key 12; left and right name buttons instead and
    // set whichButton.
    EXPECT_EQ(s[2].key, 12u);
    EXPECT_FALSE(s[2].button);
    // Without a "for" part a press is held for 0.1 s.
    EXPECT_EQ(s[2].seconds, 0.1);
    EXPECT_TRUE(s[3].button);
    EXPECT_EQ(s[3].whichButton, board::Button::Left);
    EXPECT_EQ(s[3].seconds, 0.5);
    EXPECT_EQ(s[4].kind, Kind::Down);
    EXPECT_EQ(s[5].kind, Kind::Up);
    EXPECT_EQ(s[5].whichButton, board::Button::Right);
    EXPECT_EQ(s[6].text, "42");
    EXPECT_EQ(s[7].seconds, 1.25);
    EXPECT_EQ(s[8].text, "out/a.png");
    EXPECT_EQ(s[9].kind, Kind::Compare);
    EXPECT_EQ(s[10].value, "0x54");
    EXPECT_EQ(s[11].value, "1 0");
    EXPECT_EQ(s[12].value, "on");
    EXPECT_EQ(s[13].kind, Kind::ExpectFault);
    EXPECT_EQ(s[13].seconds, 3.0);
}

TEST(Script, BadLinesNameTheFileTheLineAndTheProblem) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"jump 3", "'jump' is not a step"},
        {"wait", "expected wait \"TEXT\""},
        {"wait \"open", "no closing quote"},
        {"wait \"\"", "the text is empty"},
        {"wait \"x\" within", "expected 'within SECONDS'"},
        {"wait \"x\" within soon", "is not a time in seconds"},
        {"wait \"x\\q\"", "unknown escape"},
        {"press G", "'G' is not a key"},
        {"press 1 for -2", "is not a time in seconds"},
        {"down", "expected down KEY"},
        {"sleep", "expected sleep SECONDS"},
        {"check segs 0x100", "is not a byte"},
        {"check leds 1", "expected check leds A B"},
        {"check leds 1 2", "an LED is 0"},
        {"check lcd dim", "on or off"},
        {"check panel 1", "not a device to check"},
        {"expect nothing", "expect fault"},
        {"compare", "expected compare FILE.png"},
    };
    for (const auto& [line, problem] : cases) {
        try {
            parseScript("sleep 1\n" + line + "\n", "s.txt");
            ADD_FAILURE() << line << " was accepted";
        } catch (const OptionError& error) {
            const std::string message = error.what();
            // The prefix must match exactly, but the problem may stand anywhere in the rest, so
            // the wording around it is free to change.
            EXPECT_TRUE(message.starts_with("--script s.txt:2: ")) << message;
            EXPECT_NE(message.find(problem), std::string::npos) << line << " -> " << message;
        }
    }
}

TEST(Script, PlayedOnABoardWaitsPressesAndNamesTheFailingLine) {
    harness::FirmwareOptions options;
    options.elf = harness::Firmware::testImage("hello");
    harness::Firmware firmware(options);
    board::Board& board = firmware.board();
    ScriptPlayer player(board,
                        parseScript("wait \"display on\\n\"\n"
                                    "press 5 for 0.2\n"
                                    "wait \"key 5\\n\" within 0.1\n"
                                    "type \"Z\"\n"
                                    "wait \"rx Z\"\n"
                                    "check segs 0xff\n"
                                    "wait \"never\" within 0.25\n",
                                    "s.txt"),
                        nullptr);
    // Negative until the text of the first wait has been seen, so the time is recorded once.
    double waitEnded = -1;
    // Player and board take turns: advance() moves the script on, then the board runs to the
    // player's deadline or for 10 ms, whichever comes first. Stepping stops as soon as the script
    // has passed or failed.
    while (!player.passed() && !player.failure()) {
        player.advance();
        // Sampled before the board runs again. ends_with holds only while nothing follows the text
        // on the console, so a board that ran on past the completing character would give a later
        // time or miss the text altogether.
        if (waitEnded < 0 && board.console().ends_with("display on\n")) waitEnded = board.seconds();
        board.runUntilTime(std::min(player.deadline(), board.seconds() + 0.01));
    }
    // The first wait ended exactly where its text was completed.
    const auto& events = board.events();
    // The first key event is the press on the script's second line, which has to start at the
    // moment the wait before it ended.
    auto keyDown =
        std::find_if(events.begin(), events.end(), [](const auto& e) { return e.device == "key"; });
    ASSERT_NE(keyDown, events.end());
    EXPECT_EQ(keyDown->state, "5 down");
    EXPECT_NEAR(keyDown->time, waitEnded, 1e-6);
    ASSERT_TRUE(player.failure());
    EXPECT_TRUE(
        player.failure()->starts_with("s.txt:7: wait \"never\" within 0.25: not seen "
                                      "within 0.25 s"))
        << *player.failure();
    // The quotation is left open after "tick" because only the start of the last console line is
    // compared.
    EXPECT_NE(player.failure()->find("the console's last line: \"tick"), std::string::npos)
        << *player.failure();
}

}  // namespace
}  // namespace emu::frontend
