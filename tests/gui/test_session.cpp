// The window's session without a window: power-on reset, steps, typed lines, the console
// pane's text, GIF recording and the device-event log, on the small test image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "board/snapshot.h"
#include "gui/session.h"
#include "gui_test_support.h"
#include "soc/lcd_controller.h"

namespace fs = std::filesystem;

namespace {

using emu::gui::test::slurp;

class GuiSession : public ::testing::Test {
protected:
    GuiSession() : dir_("gui_session") {
        options.image = HELLO_IMAGE;
        options.noAlbum = true;
        options.console = path("console.txt");
        options.events = path("events.txt");
        options.screenshotDirectory = dir_.path().string();
    }
    ~GuiSession() override { std::fclose(quiet_); }
    std::string path(const std::string& name) const { return dir_ / name; }

    emu::gui::GuiOptions options;
    std::FILE* quiet_ = ::tmpfile();  // the sessions' diagnostics

private:
    emu::gui::test::TempDirectory dir_;
};

TEST_F(GuiSession, ResetStartsTheWholeBoardAgainFromPowerOnWithTheScriptedInputs) {
    options.keys = {{7, 0.5, 0.05}};
    emu::gui::Session session(options, quiet_);
    session.runUntil(1.0);
    const std::string first = session.consoleText();
    ASSERT_NE(first.find("key 7"), std::string::npos) << "the scripted press";
    session.reset();
    EXPECT_EQ(session.board().seconds(), 0.0);
    EXPECT_EQ(session.resets(), 1u);
    session.runUntil(1.0);
    // The pane keeps the old output and adds the new run's, which repeats the first exactly.
    EXPECT_EQ(session.consoleText(), first + first);
    EXPECT_NE(slurp(path("events.txt")).find("reset power-on"), std::string::npos);
}

// Continuing after a restore gives what continuing from the save point gave: the same
// console, device history and whole board (the snapshot of each run's end, byte for byte),
// with a scripted key press still to come at the save point.
TEST_F(GuiSession, ARestoredSnapshotContinuesExactlyAsTheRunFromTheSavePoint) {
    options.snapshot = path("board.snap");
    options.keys = {{7, 0.5, 0.05}};
    emu::gui::Session session(options, quiet_);
    session.runUntil(0.4);
    EXPECT_NE(session.saveSnapshot().find("saved"), std::string::npos);
    const double saveTime = session.board().seconds();
    const std::string consoleAtSave = session.board().console();
    session.runUntil(1.0);
    ASSERT_NE(session.board().console().find("key 7"), std::string::npos) << "the scripted press";
    emu::board::saveSnapshot(session.board(), path("straight.snap"));

    EXPECT_NE(session.restoreSnapshot().find("restored"), std::string::npos);
    EXPECT_EQ(session.board().seconds(), saveTime);
    EXPECT_EQ(session.consoleText(), consoleAtSave) << "the pane shows the restored console";
    session.runUntil(1.0);
    emu::board::saveSnapshot(session.board(), path("again.snap"));
    EXPECT_TRUE(slurp(path("again.snap")) == slurp(path("straight.snap")));

    // A snapshot that cannot be read leaves the board as it is.
    std::filesystem::remove(path("board.snap"));
    const std::uint64_t cycles = session.board().cycles();
    EXPECT_NE(session.restoreSnapshot().find("not restored"), std::string::npos);
    EXPECT_EQ(session.board().cycles(), cycles);
}

TEST_F(GuiSession, StepsTypedLinesAndTheConsolePane) {
    emu::gui::Session session(options, quiet_);
    session.runUntil(1.0);
    ASSERT_NE(session.consoleText().find("display on"), std::string::npos);
    const auto instructions = session.board().instructions();
    session.stepInstruction();
    EXPECT_EQ(session.board().instructions(), instructions + 1);
    // The image's display is on: a frame step is one frame period, wherever it starts.
    for (int step = 0; step < 3; ++step) {
        const auto frames = session.board().lcd().framesProduced();
        session.stepFrame();
        EXPECT_EQ(session.board().lcd().framesProduced(), frames + 1);
        session.stepInstruction();
    }

    session.typeLine("ok");
    session.runUntil(session.board().seconds() + 0.05);
    EXPECT_NE(session.consoleText().find("rx o\nrx k\nrx \n\n"), std::string::npos);
    session.finish();
    EXPECT_EQ(slurp(path("console.txt")), session.consoleText()) << "the pane shows the console";
}

TEST_F(GuiSession, RecordingStartsAndStopsAndNeverOverwritesTheRecordOption) {
    options.record = path("given.gif");
    options.fps = 20;
    emu::gui::Session session(options, quiet_);
    EXPECT_TRUE(session.recording()) << "--record records from the start";
    session.runUntil(0.3);
    EXPECT_EQ(session.toggleRecording(), path("given.gif"));
    EXPECT_FALSE(session.recording());
    EXPECT_EQ(slurp(path("given.gif")).substr(0, 6), "GIF89a");
    // The next recording goes to a numbered file beside the screenshots.
    EXPECT_EQ(session.toggleRecording(), path("s3cev40-0001.gif"));
    session.runUntil(0.5);
    session.reset();  // ends the recording in progress
    EXPECT_FALSE(session.recording());
    EXPECT_EQ(slurp(path("s3cev40-0001.gif")).substr(0, 6), "GIF89a");
    EXPECT_EQ(session.saveScreenshot(), path("s3cev40-0001.png"));
}

TEST_F(GuiSession, GdbWaitHoldsTheBoardWithoutHoldingUpTheWindow) {
    options.gdbPort = 0;
    options.gdbWait = true;
    emu::gui::Session session(options, quiet_);
    EXPECT_FALSE(session.debuggerEndpoint().empty());
    for (int look = 0; look < 3; ++look)  // each look returns at once while nobody connects
        EXPECT_EQ(session.serviceDebugger(), emu::gui::Session::Debugger::Held);
    EXPECT_EQ(session.board().instructions(), 0u);
}

}  // namespace
