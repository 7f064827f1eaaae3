// The test harness: calls by name, time-outs, hooks, run conditions, console input and
// output, several independent boards in one process, determinism.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "board/board.h"
#include "harness/harness.h"

using emu::harness::Button;
using emu::harness::Firmware;
using emu::harness::HarnessError;

namespace {

// Only the ELF path is named, so the other options keep their defaults. A test that wants
// something else changes the returned copy, as the keyBounce case at the end of the start-point
// test does.
emu::harness::FirmwareOptions image(const char* name) {
    return {.elf = Firmware::testImage(name)};
}

}  // namespace

TEST(Harness, CallsAFunctionByNameWithArgumentsAndReturnsR0) {
    Firmware fw(image("bootcheck"));
    EXPECT_EQ(fw.call("add4", {1, 2, 3, 0x10}), 0x16u);  // boots on first use
    // 0xFFFFFFFF + 2 wraps at 32 bits to 1. The sum comes out right only if the arguments that
    // were not given count as zero, which the call with a single 7 shows as well.
    EXPECT_EQ(fw.call("add4", {0xFFFFFFFF, 2}), 1u);
    EXPECT_EQ(fw.callAddress(fw.symbol("add4"), {7}), 7u);
    // The low five bits of the CPSR hold the processor mode, so the mask leaves out the flags and
    // the interrupt bits.
    EXPECT_EQ(fw.cpsr() & 0x1F, 0x13u) << "supervisor mode after boot";
    EXPECT_EQ(fw.symbolSize("add4"), 16u);
    EXPECT_THROW(fw.symbol("no_such_function"), HarnessError);
    EXPECT_FALSE(fw.findSymbol("no_such_function").has_value());
    EXPECT_THROW(fw.call("no_such_function"), HarnessError);
}

TEST(Harness, CallThatDoesNotReturnTimesOut) {
    Firmware fw(image("bootcheck"));
    // Time here is the board's own, so the limit given to call() can be checked to within a
    // millisecond however busy the host is.
    const double start = fw.seconds();
    try {
        fw.call("wait_interrupt", {}, 0.05);
        // FAIL() records the failure and returns from the test. It throws no HarnessError, so the
        // handler below does not mistake it for the expected time-out.
        FAIL() << "returned";
    } catch (const HarnessError& error) {
        EXPECT_NE(std::string(error.what()).find("did not return"), std::string::npos)
            << error.what();
    }
    EXPECT_NEAR(fw.seconds() - start, 0.05, 0.001);
}

TEST(Harness, CallEndedByAWatchdogResetThrows) {
    Firmware fw(image("bootcheck"));  // never stops the watchdog
    try {
        // The limit is far longer than the watchdog needs, so the reset comes first. Both endings
        // throw the same type, and only the message tells them apart.
        fw.call("wait_interrupt", {}, 10.0);
        FAIL() << "returned";
    } catch (const HarnessError& error) {
        EXPECT_NE(std::string(error.what()).find("watchdog"), std::string::npos) << error.what();
    }
}

TEST(Harness, HooksRunAtEveryEntryUntilRemoved) {
    Firmware fw(image("bootcheck"));
    fw.boot();
    // The SWI is dispatched through this word of RAM. With the address of record_handler in it,
    // trigger_swi runs that handler and comes back.
    fw.write32(0x0C7FFF08, fw.symbol("record_handler"));
    int entries = 0;
    std::uint32_t modeAtEntry = 0;
    // The hook holds references to the two locals, so they have to outlive it. It runs with the
    // processor already at the entry point, and can therefore read the mode in which the handler
    // was entered.
    const int id = fw.onEntry("record_handler", [&] {
        ++entries;
        modeAtEntry = fw.cpsr() & 0x1F;
    });
    fw.call("trigger_swi");
    fw.call("trigger_swi");
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(modeAtEntry, 0x13u);
    fw.removeHook(id);
    fw.call("trigger_swi");
    EXPECT_EQ(entries, 2);
    // The image's own counter has reached 3 while the hook's stayed at 2. The third SWI did run
    // the handler, so it was removing the hook that stopped the count.
    EXPECT_EQ(fw.read32(fw.symbol("rec_count")), 3u);
}

TEST(Harness, RunsUntilAnAddressTheConsoleOrACondition) {
    Firmware fw(image("hello"));
    fw.boot();
    // The second argument limits the wait in board seconds. False means that the limit passed
    // first, and is not treated as an error.
    EXPECT_FALSE(fw.runUntil(0x0C100000, 0.01)) << "main's first instruction is not reached again";
    // The symbol is given by its demangled name without the parameter list, a form the symbol
    // lookup accepts.
    EXPECT_TRUE(fw.runUntilSymbol("(anonymous namespace)::puts", 0.5)) << "prints \"display on\"";
    ASSERT_TRUE(fw.runUntilConsole("tick 1\n", 2.0));
    EXPECT_TRUE(fw.console().ends_with("tick 1\n")) << "stops as soon as the text is complete";
    // This only schedules the press 50 ms ahead. Board time stands still until the next run, so
    // the line below computes the same moment.
    fw.pressKey(7, fw.seconds() + 0.05);
    const double pressed = fw.seconds() + 0.05;
    EXPECT_TRUE(fw.runUntilCondition([&] { return fw.segsLatch() == 0x1F; }, 1.0, 0.001));
    // The latch has to change within 2 ms of the press. A condition that was already true
    // beforehand would end the run about 50 ms early and fail here.
    EXPECT_NEAR(fw.seconds(), pressed, 0.002);
    EXPECT_FALSE(fw.runUntilConsole("never printed", 0.05));
}

TEST(Harness, ConsoleInputArrivesAtLineSpeedFromItsTime) {
    Firmware fw(image("hello"));
    ASSERT_TRUE(fw.runUntilConsole("display on\n", 1.0));
    const double at = fw.seconds() + 0.01;
    fw.consoleInput("AB", at);
    // Stops 0.1 ms short of the scheduled time, when no character may have come in yet.
    fw.runUntilTime(at - 0.0001);
    EXPECT_EQ(fw.console().find("rx"), std::string::npos);
    fw.runUntilTime(at + 0.01);
    EXPECT_NE(fw.console().find("rx A\nrx B\n"), std::string::npos) << fw.console();
    // The image reads slower than the line delivers (it prints five characters for each):
    // the sender waits while the receiver is full, so nothing is lost.
    fw.consoleInput("CDEF", fw.seconds());
    // Ten milliseconds have to cover four characters and the longer text printed for each of them.
    // A character dropped while the receiver was full would leave a gap in the expected sequence.
    fw.runFor(0.01);
    EXPECT_NE(fw.console().find("rx C\nrx D\nrx E\nrx F\n"), std::string::npos) << fw.console();
    // Sent before the image switched its receiver on: delivered once it is on.
    Firmware early(image("hello"));
    early.consoleInput("X", 0.0);
    early.runUntilTime(0.3);
    EXPECT_NE(early.console().find("rx X\n"), std::string::npos) << early.console();
    fw.clearConsole();
    EXPECT_EQ(fw.console(), "");
}

TEST(Harness, BoardsAreIndependentAndDeterministic) {
    Firmware first(image("hello"));
    Firmware second(image("hello"));
    Firmware other(image("hello"));
    // All three boards get the same button press, and one also gets a key. A difference in its
    // console can then come only from that key.
    for (Firmware* fw : {&first, &second, &other}) fw->pressButton(Button::Left, 0.1, 0.05);
    other.pressKey(3, 0.15);
    // The boards run one after the other in one process. State shared between them would carry
    // over from the first run and show up in the second's cycle or instruction count, even if the
    // printed text agreed.
    first.runUntilTime(0.3);
    second.runUntilTime(0.3);
    other.runUntilTime(0.3);
    EXPECT_EQ(first.console(), second.console());
    EXPECT_EQ(first.cycles(), second.cycles());
    EXPECT_EQ(first.instructions(), second.instructions());
    EXPECT_EQ(first.panel(), second.panel());
    EXPECT_EQ(first.events().size(), second.events().size());
    EXPECT_NE(other.console(), first.console());
    EXPECT_NE(other.console().find("key 3"), std::string::npos);
    EXPECT_EQ(first.console().find("key 3"), std::string::npos);
}

TEST(Harness, SavesThePanelAsAGreyscalePng) {
    Firmware fw(image("hello"));
    ASSERT_TRUE(fw.runUntilConsole("display on\n", 1.0));
    const std::string path =
        (std::filesystem::temp_directory_path() / "board_harness_panel.png").string();
    fw.savePanelPng(path);
    std::ifstream in(path, std::ios::binary);
    // 24 bytes reach just past the size fields: 8 of signature, 4 of chunk length, 4 of chunk
    // type, then width and height with 4 each.
    std::string header(24, '\0');
    in.read(header.data(), 24);
    // The first signature byte is not a letter, so the name starts at index 1.
    EXPECT_EQ(header.substr(1, 3), "PNG");
    // 320 is 0x0140, so its last byte is 0x40 and only that byte is compared. The cast matters for
    // the height: 240 is 0xF0, which would be negative where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(header[19]), 320 % 256);  // width, big-endian at 16
    EXPECT_EQ(static_cast<unsigned char>(header[23]), 240);        // height at 20
    std::filesystem::remove(path);
    EXPECT_THROW(fw.savePanelPng("/no/such/directory/panel.png"), HarnessError);
}

TEST(Harness, BadImageIsReportedAtConstruction) {
    EXPECT_THROW(Firmware({.elf = "/no/such/image.elf"}), HarnessError);
    // The ELF is good here, so the error has to come from the album directory, and already from
    // the constructor.
    EXPECT_THROW(
        Firmware(
            {.elf = Firmware::testImage("hello"), .loadAlbum = true, .albumDir = "/no/such/album"}),
        HarnessError);
}

TEST(Harness, DiagnosticsReachTheTestWithTheirBoardTime) {
    Firmware fw(image("bootcheck"));
    fw.boot();
    fw.write16(0x01C00000, 0x1);  // SYSCFG is written as a word by firmware
    EXPECT_THROW(fw.call("trigger_dabort"), HarnessError);  // no handler installed
    // This is a reference into the board object and not a copy, so fw has to stay alive while it
    // is used.
    const std::string& lines = fw.diagnostics();
    EXPECT_NE(lines.find(" s: SYSCFG +0x0: half-word write"), std::string::npos) << lines;
    // Eight hex digits and the closing zero need nine characters. The zero padding matters,
    // because the text is compared digit by digit.
    const std::string where = "0x" + [&] {
        char text[9];
        std::snprintf(text, sizeof text, "%08x", fw.symbol("dabort_instruction"));
        return std::string(text);
    }();
    // The searched text starts after the time at the head of the line, so the test does not depend
    // on the exact moment of the access.
    EXPECT_NE(lines.find(" s: nothing answers the read 0x"), std::string::npos) << lines;
    EXPECT_NE(lines.find(" s: boot firmware default handler entered: data abort at " + where),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.back(), '\n');
}

// A board started from another's start point goes on exactly as that one does, scripted
// input still to come included.
TEST(Harness, AStartPointGoesOnAsTheBoardItWasTakenFrom) {
    Firmware first(image("hello"));
    // The press is due at 0.5 s but the start point is taken at 0.3 s, so it is still pending then
    // and has to travel with the start point.
    first.pressKey(7, 0.5, 0.05);
    first.runUntilTime(0.3);
    const emu::harness::StartPoint point = first.startPoint();
    Firmware second(image("hello"));
    // The second board is given no key press of its own. If its console shows the key, the press
    // came from the start point.
    second.startFrom(point);
    EXPECT_EQ(second.seconds(), first.seconds());
    for (Firmware* fw : {&first, &second}) fw->runUntilTime(1.0);
    // Without this check the comparisons below would also pass if the press had been lost on both
    // boards.
    EXPECT_NE(first.console().find("key 7"), std::string::npos);
    EXPECT_EQ(second.console(), first.console());
    EXPECT_EQ(second.cycles(), first.cycles());
    EXPECT_EQ(second.instructions(), first.instructions());
    EXPECT_EQ(second.events().size(), first.events().size());
    EXPECT_EQ(second.panel(), first.panel());
    EXPECT_EQ(second.diagnostics(), first.diagnostics());
}

// With a start-point directory the start-up runs once per name and options, and the boards
// after it are the same; without one it runs every time.
TEST(Harness, StartAfterRunsTheStartUpOncePerNameAndOptions) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // start points.
    const std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                            ("harness_start_points_" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    int startUps = 0;
    // The counter shows whether the start-up really ran or was replaced by a stored start point. A
    // start-up that does not get as far as its text throws.
    const auto bringUp = [&](Firmware& fw) {
        ++startUps;
        if (!fw.runUntilConsole("display on", 1.0)) throw HarnessError("no display on");
    };
    const auto start = [&](emu::harness::FirmwareOptions options) {
        auto fw = std::make_unique<Firmware>(std::move(options));
        emu::harness::startAfter("hello-display", *fw, bringUp);
        return fw;
    };

    ::unsetenv("S3CEV40_START_POINTS");
    start(image("hello"));
    EXPECT_EQ(startUps, 1);
    EXPECT_FALSE(std::filesystem::exists(directory));

    ::setenv("S3CEV40_START_POINTS", directory.c_str(), 1);
    // The first of these two calls finds no start point and runs the start-up, which makes the
    // count 2. The second one is started from what the first left and does not add to it.
    const auto first = start(image("hello"));
    const auto second = start(image("hello"));
    EXPECT_EQ(startUps, 2) << "the second board started from the first's start-up";
    EXPECT_EQ(second->cycles(), first->cycles());
    EXPECT_EQ(second->console(), first->console());
    emu::harness::FirmwareOptions bouncing = image("hello");
    // The name passed to startAfter is the same as before, so only the changed option can make the
    // start-up run again.
    bouncing.keyBounce = true;
    start(bouncing);
    EXPECT_EQ(startUps, 3) << "other options, another start point";
    ::unsetenv("S3CEV40_START_POINTS");
    std::filesystem::remove_all(directory);
}
