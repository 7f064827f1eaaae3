// The runner, s3cev40-emu, as a user drives it: every option, its errors (exit 2 with a
// message naming the problem), --until's exit status, and identical results run after run.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board/board.h"
#include "harness/harness.h"
#include "slideshow_effects.h"

#ifndef S3CEV40_RUNNER
#error "S3CEV40_RUNNER must name the runner executable"
#endif

namespace fs = std::filesystem;
using emu::harness::Firmware;

namespace {

// What one run left behind: its exit status and everything it wrote to the two streams. The texts
// are copies, so a later run does not change them.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Reads in binary mode, so that pictures and recordings compare byte for byte. A file that does
// not exist gives an empty string, which the interrupt test relies on while it waits for its
// events file to appear.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name and the process number keep tests that run at the same time out of each
        // other's files. Clearing the directory first removes what an earlier process with the
        // same number may have left.
        dir_ = fs::temp_directory_path() /
               (std::string("board_runner_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the runner through the shell and waits for it to end. Every argument is quoted, so
    // paths and texts with spaces or backslashes arrive unchanged. Standard input is always a
    // file, empty by default, so the runner cannot wait for a terminal.
    Result run(const std::vector<std::string>& args, const std::string& input = "") const {
        std::string command = quote(S3CEV40_RUNNER);
        for (const auto& arg : args) command += " " + quote(arg);
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr", in = dir_ / "stdin";
        // The temporary stream is closed at the end of the statement, so the input is on disk
        // before the command starts. The tests write their other small files in the same way.
        std::ofstream(in) << input;
        command +=
            " <" + quote(in.string()) + " >" + quote(out.string()) + " 2>" + quote(err.string());
        const int raw = std::system(command.c_str());
        // A run killed by a signal shows as -1 or, if the shell reports it, as 128 plus the signal
        // number. Neither can be mistaken for the statuses 0 to 3 that the tests expect.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    fs::path dir_;
};

const std::string hello = Firmware::testImage("hello");
const std::string faults = Firmware::testImage("faults");

// The lines of --stats output that start with one of `prefixes`, in order.
std::string statLinesOf(const std::string& err, std::initializer_list<std::string_view> prefixes) {
    std::string kept;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        for (const std::string_view prefix : prefixes) {
            // A line that starts with two of the prefixes would be kept twice, so no prefix in a
            // list may begin another. Callers leave out the wall time and the speed, which differ
            // from run to run.
            if (line.starts_with(prefix)) kept += line + "\n";
        }
    }
    return kept;
}

}  // namespace

TEST_F(RunnerTest, RunsForTheGivenTimeWithTheConsoleOnStandardOutput) {
    const Result r = run({hello, "--time", "0.3", "--no-album"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the start is compared, because the number of ticks that follow depends on the length of
    // the run.
    EXPECT_TRUE(r.out.starts_with("hello from the test image\ndisplay on\ntick 0\n")) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(RunnerTest, UntilStopsAtTheTextOrFailsWhenTimeRunsOut) {
    // The runner receives a backslash and an n as two characters and must turn them into a line
    // end itself. The 5 s are only an upper limit: the output ends with the text, so the run
    // stopped at the match.
    Result r = run({hello, "--until", "tick 1\\n", "--time", "5", "--stats"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("tick 1\n")) << r.out;
    r = run({hello, "--until", "never printed", "--time", "0.2"});
    // Status 1 means that the run was valid but the text never came; 2 is kept for bad arguments.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--until"), std::string::npos) << r.err;
    r = run({hello, "--until", "display on"});  // no --time: runs until the text appears
    EXPECT_EQ(r.status, 0);
}

TEST_F(RunnerTest, ScriptedInputsReachTheImageAndDeviceChangesAreRecorded) {
    std::ofstream(path("input.txt")) << "Z";
    // A time after @ is when the input begins, and a time after + is how long it is held: c is
    // down from 0.5 to 0.55 s, and the left button from 0.4 to 0.45 s. Key 5 is given without a
    // length and so takes the runner's own.
    const Result r = run({hello, "--time", "0.8", "--key", "5@0.3", "--key", "c@0.5+0.05",
                          "--button", "left@0.4+0.05", "--console-in", path("input.txt"),
                          "--events", path("events.txt"), "--console", path("console.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "the console went to the file";
    const std::string console = slurp(path("console.txt"));
    EXPECT_NE(console.find("key 5\n"), std::string::npos) << console;
    EXPECT_NE(console.find("key c\n"), std::string::npos) << console;
    EXPECT_NE(console.find("left down\n"), std::string::npos) << console;
    EXPECT_NE(console.find("rx Z\n"), std::string::npos) << console;

    const std::string events = slurp(path("events.txt"));
    EXPECT_NE(events.find("0.300"), std::string::npos);
    std::istringstream lines(events);
    std::string line;
    std::vector<std::string> segs;
    bool ledLit = false, lcdOn = false;
    while (std::getline(lines, line)) {
        // The field widths leave room for the terminating zero in both arrays. The last field
        // takes the rest of the line with its spaces, so a state such as "1 0" stays in one piece.
        double time;
        char device[16], state[32];
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %15s %31[^\n]", &time, device, state), 3) << line;
        // In "0.300000 segs" the point is at 1 and the first space at 8, and 8 - 7 is 1. More or
        // fewer decimals move the space and fail the check.
        ASSERT_EQ(line.find('.'), line.find(' ') - 7) << "six decimals: " << line;
        if (std::string(device) == "segs") segs.push_back(state);
        if (std::string(device) == "leds" && std::string(state) == "1 0") ledLit = true;
        if (std::string(device) == "lcd" && std::string(state) == "on") lcdOn = true;
    }
    // The whole list is compared, so an extra, missing or reordered change fails. For the LEDs and
    // the LCD it is enough that the state occurred at some time.
    EXPECT_EQ(segs, (std::vector<std::string>{"0xff", "0x54", "0xff", "0x72", "0xff"}));
    EXPECT_TRUE(ledLit);
    EXPECT_TRUE(lcdOn);
}

TEST_F(RunnerTest, ConsoleInputFromStandardInput) {
    // The dash stands for standard input, which run fills from the file holding "Q".
    const Result r = run({hello, "--time", "0.3", "--console-in", "-"}, "Q");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("rx Q\n"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, ScreenshotsAndRecordingOfThePanel) {
    // At 0.05 s the panel is still plain white, and by 0.4 s the image has drawn its bands. The
    // recording runs from before the change until after it.
    const Result r =
        run({hello, "--time", "0.5", "--screenshot", "0.05=" + path("dark.png"), "--screenshot",
             "0.4=" + path("bands.png"), "--record", path("panel.gif"), "--fps", "20"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dark = slurp(path("dark.png"));
    const std::string bands = slurp(path("bands.png"));
    ASSERT_GT(dark.size(), 24u);
    EXPECT_EQ(dark.substr(1, 3), "PNG");
    // A PNG file has an 8-byte signature, then 8 bytes of chunk length and type, then 4 each of
    // width and height. That puts the bit depth at byte 24 and the colour type at byte 25.
    EXPECT_EQ(static_cast<unsigned char>(dark[24]), 8) << "8 bits per sample";
    EXPECT_EQ(static_cast<unsigned char>(dark[25]), 0) << "greyscale";
    EXPECT_LT(dark.size(), bands.size()) << "a white panel compresses better than sixteen bands";
    const std::string gif = slurp(path("panel.gif"));
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    // A GIF stores the width from byte 6 and the height from byte 8, low byte first. Only the low
    // bytes are compared: 320 - 256 leaves 64, and 240 fits as it is.
    EXPECT_EQ(static_cast<unsigned char>(gif[6]), 320 % 256);
    EXPECT_EQ(static_cast<unsigned char>(gif[8]), 240);
    // Two distinct pictures (white, then the bands): identical frames are merged.
    std::size_t frames = 0;
    // These three bytes open the graphic control block that stands before a frame, so counting
    // them counts frames. Half a second at 20 frames per second has about ten samples, so a count
    // of two shows the merging.
    for (std::size_t at = gif.find("\x21\xF9\x04"); at != std::string::npos;
         at = gif.find("\x21\xF9\x04", at + 1)) {
        ++frames;
    }
    EXPECT_EQ(frames, 2u);
}

TEST_F(RunnerTest, EntryModeAndStats) {
    // Whatever processor mode the image is entered in, it must start and print its first line;
    // 0.05 s is enough for that.
    for (const char* mode : {"svc", "irq", "fiq", "abt", "und", "usr", "sys"}) {
        const Result r = run({hello, "--time", "0.05", "--entry-mode", mode});
        EXPECT_EQ(r.status, 0) << mode << ": " << r.err;
        EXPECT_TRUE(r.out.starts_with("hello from the test image\n")) << mode;
    }
    const Result r = run({hello, "--time", "0.1", "--stats"});
    // The board time is the one figure known beforehand, since nothing but --time ends this run.
    // The others are checked by their labels alone.
    for (const char* field : {"board time: 0.1000", "instructions: ", "cycles: ", "wall time: ",
                              "emulated instructions per second: ", "blocks translated: "}) {
        EXPECT_NE(r.err.find(field), std::string::npos) << field << " in " << r.err;
    }
}

TEST_F(RunnerTest, AlbumAndRawFilesAreLoaded) {
    fs::create_directories(path("album"));
    // One picture is listed, at the address of slide 0. The warning must therefore count 15 empty
    // slots and begin its list with slide 1, which lies 0x20000 higher.
    std::ofstream(path("album/album.txt")) << "0x0C210000 one.bmp\n";
    fs::copy_file(std::string(S3CEV40_SOURCE_DIR) + "/assets/album/s00-coffee.bmp",
                  path("album/one.bmp"));
    std::ofstream(path("raw.bin")) << "raw";
    Result r = run({hello, "--time", "0.01", "--album", path("album"), "--load",
                    path("raw.bin") + "@0x0C300000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + path("album/album.txt") +
                         ": 15 of the album's 16 slots are empty and will show black: slide 1 "
                         "(0x0C230000), slide 2"),
              std::string::npos)
        << r.err;
    // The same file twice at overlapping places is refused.
    r = run({hello, "--time", "0.01", "--album", path("album"), "--load",
             path("raw.bin") + "@0x0C210002"});
    // The album's picture begins at 0x0C210000, so the three raw bytes at 0x0C210002 to 0x0C210004
    // would land inside it. The runner must refuse that and not let one file overwrite the other.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("overlaps"), std::string::npos) << r.err;
}

TEST_F(RunnerTest, BadArgumentsAndInputExitWithTwoAndNameTheProblem) {
    // One command line that must be refused, and a part of the error text that tells the user
    // which option, value or file is at fault.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The table is built inside the test because many entries need this test's own directory. Some
    // values lie just past a limit, such as 51 frames per second where 50 is the most, and the
    // directory cases check that a folder is not taken for a file.
    const std::vector<Case> cases{
        {{}, "IMAGE"},
        {{hello, "--time", "soon"}, "--time"},
        {{hello, "--time", "-1"}, "--time"},
        // Empty values, and board times beyond the cycle counter's range.
        {{hello, "--time", ""}, "--time: the value is empty"},
        {{hello, "--gdb", ""}, "--gdb: the value is empty"},
        {{hello, "--album", ""}, "--album: the value is empty"},
        {{hello, "--console-in", ""}, "--console-in: the value is empty"},
        {{hello, "--time", "1e20"}, "--time: '1e20' lies beyond"},
        {{hello, "--key", "5@1e300"}, "--key 5@1e300: '1e300' lies beyond"},
        {{hello, "--key", "5@1+1e300"}, "--key 5@1+1e300: '1e300' lies beyond"},
        {{hello, "--button", "left@1e20"}, "--button left@1e20: '1e20' lies beyond"},
        {{hello, "--screenshot", "1e300=" + path("x.png")}, "lies beyond"},
        {{hello, "--until", ""}, "--until"},
        {{hello, "--until", "bad\\q"}, "--until"},
        {{hello, "--key", "G@1"}, "--key G@1"},
        {{hello, "--key", "5"}, "--key 5"},
        {{hello, "--key", "5@x"}, "--key 5@x"},
        {{hello, "--button", "middle@1"}, "--button middle@1"},
        {{hello, "--screenshot", "1"}, "--screenshot 1"},
        {{hello, "--screenshot", "1=" + path("nodir/x.png")}, "nodir"},
        {{hello, "--load", "file"}, "--load file"},
        {{hello, "--load", path("missing.bin") + "@0x0C300000"}, "missing.bin"},
        {{hello, "--load", hello + "@0x0CFFFFF0"}, "outside SDRAM"},
        {{hello, "--entry-mode", "hyp"}, "--entry-mode"},
        {{hello, "--bounce", "soft"}, "--bounce soft"},
        {{hello, "--adc", "8=1@0"}, "--adc 8=1@0"},
        {{hello, "--adc", "0=1024@0"}, "--adc 0=1024@0"},
        {{hello, "--adc", "0=5"}, "--adc 0=5"},
        {{hello, "--console1", path("nodir/uart1.txt")}, "uart1.txt"},
        {{hello, "--bounce", "-3"}, "--bounce"},
        {{hello, "--bounce", "5:x"}, "--bounce 5:x"},
        {{hello, "--fps", "0", "--record", path("x.gif")}, "--fps"},
        {{hello, "--fps", "51", "--record", path("x.gif")}, "at most 50"},
        {{hello, "--fps", "1000", "--record", path("x.gif")}, "at most 50"},
        {{dir_.string()}, "is a directory"},
        {{S3CEV40_RUNNER}, "not for 32-bit ARM"},
        {{hello, "--console-in", dir_.string()}, "is a directory"},
        {{hello, "--console", dir_.string()}, "is a directory"},
        {{hello, "--events", dir_.string()}, "is a directory"},
        {{hello, "--screenshot", "1=" + dir_.string()}, "is a directory"},
        {{hello, "--record", dir_.string()}, "Is a directory"},
        {{hello, "--load", dir_.string() + "@0x0C300000"}, "is a directory"},
        {{hello, "--album", path("noalbum")}, "noalbum"},
        {{hello, "--album", path("a"), "--no-album"}, "--no-album"},
        {{hello, "--console-in", path("missing.txt")}, "missing.txt"},
        {{hello, "--events", path("nodir/events.txt")}, "events.txt"},
        {{hello, "--frobnicate"}, "--frobnicate"},
        {{path("missing.elf")}, "missing.elf"},
        {{std::string(S3CEV40_FIRMWARE_DIR) + "/bootrom/bootrom.elf"}, "outside SDRAM"},
        {{"--bare-board"}, "--bare-board needs --gdb"},
        {{"--bare-board", "--gdb", "0", hello}, "give no IMAGE"},
        {{"--bare-board", "--gdb", "0", "--album", path("a")}, "no --album"},
        {{hello, "--bad-sdram-cell", "0x0C800000"}, "not in SDRAM"},
        {{hello, "--bad-sdram-cell", "cell"}, "--bad-sdram-cell: 'cell'"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        // The search respects case, so the --record entry has to spell its message with a capital
        // letter.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "-> " << r.err;
        // The hello image prints as soon as it starts, so an empty output shows that the arguments
        // were refused before the image ran. Many cases give no --time and depend on that to end.
        EXPECT_EQ(r.out, "") << shown;
    }
    // Help is a success and goes to standard output, unlike the messages above. The list of
    // options is kept by hand: a new option is checked only once it is added here.
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--album",           "--no-album",   "--load",   "--time",   "--until",
          "--console",         "--console-in", "--key",    "--button", "--screenshot",
          "--events",          "--entry-mode", "--stats",  "--record", "--fps",
          "--no-fast-forward", "--no-jit",     "--bounce", "--adc",    "--console1"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

TEST_F(RunnerTest, BounceTakesATimeAndASeedOrNeither) {
    // The value of --bounce is optional, so the runner has to decide whether the next argument
    // belongs to it. An image path or the --key added below must be left alone, while 10 and 10:7
    // must be taken.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bounce", hello},
                                                 {hello, "--bounce"},
                                                 {"--bounce", "10", hello},
                                                 {hello, "--bounce", "10:7"},
                                                 {hello, "--bounce=0"}}) {
        std::vector<std::string> all = args;
        // The key press gives the contacts something to bounce on, and the time limit ends the
        // run.
        all.insert(all.end(), {"--key", "1@0.05", "--time", "0.2"});
        const Result r = run(all);
        EXPECT_EQ(r.status, 0) << args[0] << " " << args[1] << ": " << r.err;
    }
}

TEST_F(RunnerTest, SameRunTwiceGivesIdenticalResults) {
    std::vector<std::string> images{hello};
    // The slideshow is added only if it has been built; the hello image alone still makes a valid
    // test.
    if (fs::exists(Firmware::slideshowImage())) images.push_back(Firmware::slideshowImage());
    for (const auto& image : images) {
        std::vector<std::string> outputs;
        std::vector<std::string> statLines;
        for (int pass = 0; pass < 2; ++pass) {
            // Each pass writes to its own files, so the second cannot be compared with leftovers
            // of the first.
            const std::string p = std::to_string(pass);
            const Result r = run({image, "--time", "2", "--key", "3@0.5", "--button", "right@1",
                                  "--events", path("events" + p), "--screenshot",
                                  "1.5=" + path("shot" + p + ".png"), "--stats"});
            ASSERT_EQ(r.status, 0) << image << ": " << r.err;
            outputs.push_back(r.out + slurp(path("events" + p)) + slurp(path("shot" + p + ".png")));
            // Instruction, cycle and board time counts must repeat exactly. The wall time and the
            // speed depend on the host and stay out.
            statLines.push_back(statLinesOf(r.err, {"instructions:", "cycles:", "board time:"}));
        }
        EXPECT_EQ(outputs[0], outputs[1]) << image;
        EXPECT_EQ(statLines[0], statLines[1]) << image;
        // Two empty strings would also be equal, so this makes sure that the counts were found.
        EXPECT_NE(statLines[0].find("cycles:"), std::string::npos);
    }
}

// Fast-forward skips the slideshow's waiting and the translator runs its hot code as host
// code, and neither changes anything a user sees: a scripted session of keys (effects, pause
// and resume) and buttons gives the same console, device events, screenshots, recording and
// final counts with each of them off and on.
TEST_F(RunnerTest, FastForwardAndTranslatorChangeNothingOfAScriptedSlideshow) {
    const std::string image = Firmware::slideshowImage();
    // A missing slideshow fails this test, where the tests further down skip.
    ASSERT_TRUE(fs::exists(image)) << image;
    struct Mode {
        bool fastForward;
        bool jit;
    };
    // Plain execution, with both off, must stay first: it is the reference that the loop at the
    // end compares the other three modes with.
    constexpr Mode kModes[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    std::vector<std::string> outputs;
    std::vector<std::string> counts;
    for (const Mode mode : kModes) {
        const std::string p =
            std::string(mode.fastForward ? "fast" : "plain") + (mode.jit ? "-jit" : "-interpreted");
        // Each option with its value on one line.
        // clang-format off
        std::vector<std::string> args{image,
                                      "--time", "24",
                                      "--key", "4@3",
                                      "--button", "left@6+0.2",
                                      "--key", "f@9",
                                      "--key", "f@12",
                                      "--button", "right@14+0.3",
                                      "--key", "b@16+0.05",
                                      "--events", path("events-" + p),
                                      "--console", path("console-" + p),
                                      "--screenshot", "4=" + path("a-" + p + ".png"),
                                      "--screenshot", "10.5=" + path("b-" + p + ".png"),
                                      "--screenshot", "23=" + path("c-" + p + ".png"),
                                      "--record", path("show-" + p + ".gif"),
                                      "--fps", "5",
                                      "--stats"};
        // clang-format on
        if (!mode.fastForward) args.emplace_back("--no-fast-forward");
        // Both features are on unless switched off, so a mode is expressed only by the --no-
        // options that are added.
        if (!mode.jit) args.emplace_back("--no-jit");
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << p << ": " << r.err;
        // The separator keeps text from moving unnoticed between the events and the console when
        // the files are joined.
        std::string files = slurp(path("events-" + p)) + "\n--\n" + slurp(path("console-" + p));
        for (const std::string shot : {"a-", "b-", "c-"}) files += slurp(path(shot + p + ".png"));
        files += slurp(path("show-" + p + ".gif"));
        outputs.push_back(files);
        counts.push_back(statLinesOf(r.err, {"instructions:", "cycles:", "board time:"}));
        // These two lines differ between the modes on purpose, so they are kept apart from the
        // counts that must agree.
        const std::string skipped = statLinesOf(r.err, {"loop iterations fast-forwarded:"});
        const std::string translated = statLinesOf(r.err, {"blocks translated:"});
        // Each mode has to show in its own count. Otherwise the comparison at the end could set
        // plain execution against itself and prove nothing.
        if (mode.fastForward) {
            EXPECT_NE(skipped, "loop iterations fast-forwarded: 0\n") << p;
        } else {
            EXPECT_EQ(skipped, "loop iterations fast-forwarded: 0\n") << p;
        }
        // With the translator switched off the count must be zero. With it on, blocks are expected
        // only on a host for which a translator exists.
        if (!mode.jit) {
            EXPECT_EQ(translated, "blocks translated: 0\n") << p;
        } else if (emu::cpu::Arm7tdmi::jitAvailable()) {
            EXPECT_NE(translated, "blocks translated: 0\n") << p << ": nothing was translated";
        }
        EXPECT_NE(counts.back().find("cycles:"), std::string::npos) << p;
        EXPECT_NE(slurp(path("console-" + p)).find("\n"), std::string::npos)
            << p << ": the show said nothing";
    }
    for (std::size_t n = 1; n < outputs.size(); ++n) {
        const Mode mode = kModes[n];
        const std::string which = std::string("fast-forward ") + (mode.fastForward ? "on" : "off") +
                                  ", translator " + (mode.jit ? "on" : "off");
        // The sizes give a short first hint at a difference. The contents are compared as a plain
        // truth value, because printing whole pictures and recordings would bury the message.
        EXPECT_EQ(outputs[n].size(), outputs[0].size()) << which;
        EXPECT_TRUE(outputs[n] == outputs[0])
            << which << ": the outputs differ from plain execution";
        EXPECT_EQ(counts[n], counts[0]) << which;
    }
}

// The frames of a GIF file and the sum of their delays in seconds (-1 frames: it does not
// decode).
std::pair<int, double> gifFrames(const std::string& file) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (gif == nullptr) return {-1, 0};
    // Stays -1 if the file opens but does not decode, so both kinds of failure look the same to
    // the caller.
    int frames = -1;
    double seconds = 0;
    if (DGifSlurp(gif) == GIF_OK) {
        frames = gif->ImageCount;
        for (int i = 0; i < frames; ++i) {
            GraphicsControlBlock control{};
            // Delays are in hundredths of a second: at 25 frames per second a single frame has 4,
            // which adds 0.04 s. The zeroed block makes a frame without delay data add nothing.
            DGifSavedExtensionToGCB(gif, i, &control);
            seconds += control.DelayTime / 100.0;
        }
    }
    // Also needed after a failed decode, as it frees the decoder and closes the file.
    DGifCloseFile(gif, &error);
    return {frames, seconds};
}

TEST_F(RunnerTest, InterruptTerminateAndHangUpEndARunWithEveryOutputComplete) {
    if (!fs::exists(Firmware::slideshowImage())) GTEST_SKIP() << "no slideshow image";
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string out = path("out.txt"), err = path("err.txt"), gif = path("show.gif");
        // The wait below looks for a key event in events.txt. A file left by the previous signal's
        // run would end that wait before the new runner had started.
        for (const char* file : {"out.txt", "err.txt", "show.gif", "events.txt"})
            fs::remove(path(file));  // what the previous signal's run left
        // run would block until the end and put a shell in between. Here the test needs the
        // runner's own process number, so that the signal reaches it in the middle of a recording.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The redirected streams survive the exec, so the runner writes straight to these
            // files.
            std::freopen(out.c_str(), "w", stdout);
            std::freopen(err.c_str(), "w", stderr);
            const std::string image = Firmware::slideshowImage();
            ::execl(S3CEV40_RUNNER, S3CEV40_RUNNER, image.c_str(), "--key", "1@2.6", "--record",
                    gif.c_str(), "--fps", "25", "--events", path("events.txt").c_str(), "--stats",
                    static_cast<char*>(nullptr));
            // Reached only if the runner could not be started. It leaves at once, so the child
            // neither continues the test nor flushes buffers it inherited from the parent.
            std::_Exit(127);
        }
        // Until the key that starts the show has been pressed (at most 60 s), and a little.
        for (int i = 0; i < 600 && slurp(path("events.txt")).find(" key 1 up") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The runner has to catch the signal and exit by itself. Had the signal killed it, this
        // would be false.
        ASSERT_TRUE(WIFEXITED(status)) << strsignal(signal);
        EXPECT_EQ(WEXITSTATUS(status), 0) << strsignal(signal);
        EXPECT_TRUE(slurp(out).ends_with("\n*******************************************\n"))
            << "console flushed: " << slurp(out);
        const std::string stats = slurp(err);
        const std::size_t at = stats.find("board time: ");
        ASSERT_NE(at, std::string::npos) << stats;
        // The label "board time: " is 12 characters long, and stod stops at the first character
        // after the number.
        const double boardTime = std::stod(stats.substr(at + 12));
        const auto [frames, seconds] = gifFrames(gif);
        // The delays of all frames must then add up to the board time. The tolerance of 0.03 s is
        // less than the 0.04 s of one frame at 25 per second, so a lost or added frame shows.
        EXPECT_GE(frames, 2) << strsignal(signal);
        // Every frame up to the end of the run, and only those.
        EXPECT_NEAR(seconds, boardTime, 0.03) << strsignal(signal);
        const std::string events = slurp(path("events.txt"));
        EXPECT_TRUE(events.ends_with("\n")) << "the last event line is whole";
    }
}

TEST_F(RunnerTest, AFaultingFirmwareExitsThreeWithItsReport) {
    struct Case {
        std::string command;  // what the image is told to do
        std::string report;   // on standard error
        std::string console;  // the firmware's own report
    };
    const std::vector<Case> cases{
        {"d", "data abort at 0x0c", "unhandled data abort at 0x0c"},
        {"u", "undefined instruction at 0x0c", "unhandled undefined instruction at 0x0c"},
        {"s", "boot firmware default handler entered: software interrupt", "software interrupt"},
        {"w", "the watchdog reset the board", "w\nready\n"},
        {"h", "data abort at 0x0c", "own abort handler\n"},  // the image's handler ran
    };
    for (const Case& c : cases) {
        // The letter reaches the image as console input and chooses what it does. The file is
        // rewritten for each case and serves all three runs below.
        std::ofstream(path("command.txt")) << c.command;
        // No time limit: the fault ends the run.
        Result r = run({faults, "--no-album", "--console-in", path("command.txt")});
        // Status 3 sets a fault of the firmware apart from an unmet --until (1) and bad input (2).
        EXPECT_EQ(r.status, 3) << c.command << ": " << r.err;
        EXPECT_NE(r.err.find(c.report), std::string::npos) << c.command << ": " << r.err;
        EXPECT_NE(r.err.find("the firmware faulted"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.console), std::string::npos) << c.command << ": " << r.out;
        // The run went on for the grace period after the fault, and no longer.
        r = run({faults, "--no-album", "--console-in", path("command.txt"), "--stats"});
        // This is the board time of the whole run, so the start-up before the fault counts towards
        // the limits as well.
        const double ended = std::stod(r.err.substr(r.err.find("board time: ") + 12));
        EXPECT_GT(ended, 0.1) << c.command;
        EXPECT_LT(ended, 0.12) << c.command;

        // With --allow-faults the fault no longer ends the run, so it needs a time limit, and
        // reaching that limit counts as success.
        r = run({faults, "--no-album", "--console-in", path("command.txt"), "--time", "0.3",
                 "--allow-faults"});
        EXPECT_EQ(r.status, 0) << c.command << ": " << r.err;
    }
    // The symbolised report names the function and the source line.
    std::ofstream(path("command.txt")) << "u";
    const Result r = run({faults, "--no-album", "--console-in", path("command.txt")});
    EXPECT_NE(r.err.find("in undefined_instruction() at "), std::string::npos) << r.err;
    // The line number is left out, so editing faults.cpp does not break the test.
    EXPECT_NE(r.err.find("faults.cpp:"), std::string::npos) << r.err;
}

TEST_F(RunnerTest, UntilWithoutTimeEndsWhenTheFirmwareHasStoppedForGood) {
    std::ofstream(path("command.txt")) << "l";
    Result r = run({faults, "--no-album", "--console-in", path("command.txt"), "--until", "never"});
    // There is no --time, so the run ends only because the runner notices that nothing more can
    // happen. The status is the same as when the time runs out.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("stopped for good"), std::string::npos) << r.err;
    // A fault under --allow-faults ends in the boot firmware's stop loop: the same.
    std::ofstream(path("command.txt")) << "d";
    r = run({faults, "--no-album", "--console-in", path("command.txt"), "--until", "never",
             "--allow-faults"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("stopped for good"), std::string::npos) << r.err;
    // An image waiting for input is not stopped: --time ends it.
    r = run({faults, "--no-album", "--until", "never", "--time", "0.5"});
    EXPECT_EQ(r.status, 1) << r.err;
    // The status is 1 here too, so only the message tells a stopped image from one that ran out of
    // time.
    EXPECT_EQ(r.err.find("stopped for good"), std::string::npos) << r.err;
}

TEST_F(RunnerTest, OptionsThatCannotTakeEffectAreWarnedAbout) {
    // An image whose entry point is not where the boot firmware enters.
    std::string elf = slurp(hello);
    // In a 32-bit ELF header the entry address begins at byte 24, low byte first. Adding 4 to that
    // byte moves the entry from 0x0c100000 to 0x0c100004, which the last case expects in its
    // warning.
    elf[24] = static_cast<char>(elf[24] + 4);
    std::ofstream(path("moved.elf"), std::ios::binary) << elf;
    // Each of these is legal but useless, so the run must still exit with 0 and say on standard
    // error what will not happen.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{hello, "--time", "0.1", "--fps", "5"}, "--fps has no effect without --record"},
        {{hello, "--time", "0.1", "--screenshot", "0.2=" + path("late.png")}, "late.png: 0.2 s"},
        {{hello, "--time", "0.1", "--key", "3@0.5"}, "--key: 0.5 s is after --time 0.1 s"},
        {{hello, "--time", "0.1", "--button", "left@0.5"}, "--button: 0.5 s"},
        {{path("moved.elf"), "--time", "0.1"}, "entry point is 0x0c100004"},
    };
    for (const auto& [args, warning] : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << warning << ": " << r.err;
        EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    }
    // The time of this screenshot was never reached, so no file may appear.
    EXPECT_FALSE(fs::exists(path("late.png")));
    // A screenshot at exactly the end of the run is not late and must give no warning.
    EXPECT_EQ(run({hello, "--time", "0.1", "--screenshot", "0.1=" + path("now.png")}).err, "");
}

// The slideshow's example script, as the README documents it, run where its screenshots land.
class RunnerScriptTest : public RunnerTest {
protected:
    const std::string example = std::string(S3CEV40_SOURCE_DIR) + "/examples/slideshow.script";

    // The example with the last line reading `line` replaced; returns the path of the copy
    // and sets changedLine.
    std::string exampleWith(const std::string& line, const std::string& replacement) {
        std::string text = slurp(example);
        // The newlines on both sides make this match a whole line and not a part of a longer one.
        // rfind takes the last such line, as the same check may occur several times in the script.
        const std::size_t at = text.rfind("\n" + line + "\n");
        EXPECT_NE(at, std::string::npos) << line;
        // The match begins at the newline before the line, so one is added to keep that newline.
        if (at != std::string::npos) text.replace(at + 1, line.size(), replacement);
        changedLine = 2 + static_cast<unsigned>(std::count(text.begin(), text.begin() + at, '\n'));
        std::ofstream(path("changed.script")) << text;
        return path("changed.script");
    }
    // Set by exampleWith, so it is valid only after that call and describes the latest copy.
    unsigned changedLine = 0;
    // The script names its pictures without a directory, so the runner must start in the test's
    // own one. The working directory belongs to the whole process, and it is put back before
    // returning.
    Result runIn(const std::vector<std::string>& args) {
        const fs::path previous = fs::current_path();
        fs::current_path(dir_);
        Result r = run(args);
        fs::current_path(previous);
        return r;
    }
};

TEST_F(RunnerScriptTest, TheSlideshowExampleScriptPasses) {
    if (!fs::exists(Firmware::slideshowImage())) GTEST_SKIP() << "no slideshow image";
    const Result r =
        runIn({"--script", example, Firmware::slideshowImage(), "--events", path("events.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string splash = slurp(path("splash.png")), paused = slurp(path("paused.png")),
                      resumed = slurp(path("resumed.png"));
    // A picture that was not written reads as an empty string, so this also checks that the script
    // got as far as its first screenshot.
    EXPECT_FALSE(splash.empty());
    EXPECT_NE(splash, paused) << "the show started";
    EXPECT_NE(paused, resumed) << "the show went on after the second F";
    // The keys the script pressed are in the device history.
    const std::string events = slurp(path("events.txt"));
    for (const char* press : {" key 1 down\n", " key 1 up\n", " key F down\n"})
        EXPECT_NE(events.find(press), std::string::npos) << press;
}

TEST_F(RunnerScriptTest, AWrongExpectationFailsWithItsLine) {
    if (!fs::exists(Firmware::slideshowImage())) GTEST_SKIP() << "no slideshow image";
    struct Case {
        // A line of the example, the false expectation put in its place, and what the runner must
        // say it found.
        std::string line, replacement, seen;
    };
    const std::vector<Case> cases{
        {"check leds 0 0", "check leds 1 1", "check leds 1 1: the leds state is 0 0"},
        {"check lcd on", "check lcd off", "the lcd state is on"},
        {"compare paused.png", "compare splash.png", "pixels differ (the first at x "},
        {"wait \"Consola ............ UART0 (por pooling)\" within 2",
         "wait \"Consola USB\" within 2", "not seen within 2 s"},
    };
    for (const Case& c : cases) {
        const std::string script = exampleWith(c.line, c.replacement);
        const Result r = runIn({"--script", script, Firmware::slideshowImage()});
        // A failed expectation gives 1, where a script that cannot be read gives 2 and an
        // unexpected fault 3.
        EXPECT_EQ(r.status, 1) << c.replacement << ": " << r.err;
        // The message has to begin with the script's path, the line number and the command as
        // written, so that a user can go straight to it.
        const std::string where = script + ":" + std::to_string(changedLine) + ": ";
        EXPECT_NE(r.err.find(where + c.replacement), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.seen), std::string::npos) << r.err;
    }
}

TEST_F(RunnerScriptTest, AnExpectedFaultIsNoFailure) {
    // The doubled backslash leaves a backslash and an n for the script to interpret, while the
    // single ones end the script's lines. Waiting for "ready" makes sure that the image is
    // listening before the letter is typed.
    std::ofstream(path("fault.script")) << "wait \"ready\\n\"\ntype \"d\"\nexpect fault within 1\n";
    Result r = runIn({"--script", path("fault.script"), faults, "--no-album"});
    // The same letter gives status 3 in the fault test above; expecting the fault turns it into a
    // success.
    EXPECT_EQ(r.status, 0) << r.err;
    std::ofstream(path("nofault.script"))
        << "wait \"ready\\n\"\ntype \"x\"\nexpect fault within 1\n";
    r = runIn({"--script", path("nofault.script"), faults, "--no-album"});
    // The letter x causes no fault, so the third line waits its full second in vain.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("nofault.script:3: expect fault within 1: no fault within 1 s"),
              std::string::npos)
        << r.err;
    // A fault the script does not expect is a fault.
    std::ofstream(path("unexpected.script")) << "wait \"ready\\n\"\ntype \"u\"\nsleep 1\n";
    // The sleep keeps the script running long enough for the fault to end it.
    r = runIn({"--script", path("unexpected.script"), faults, "--no-album"});
    EXPECT_EQ(r.status, 3) << r.err;
    // A script that cannot be read is bad input.
    r = runIn({"--script", path("missing.script"), faults});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("missing.script: no such file"), std::string::npos) << r.err;
}

TEST_F(RunnerTest, TheSlideshowWithKeysAndButtonsExitsZero) {
    if (!fs::exists(Firmware::slideshowImage())) GTEST_SKIP() << "no slideshow image";
    const Result r = run({Firmware::slideshowImage(), "--time", "8", "--key", "1@3", "--key", "5@5",
                          "--button", "left@6", "--button", "right@7"});
    EXPECT_EQ(r.status, 0) << r.err;
    // All the inputs lie before the 8 s limit, so there is nothing to warn about.
    EXPECT_EQ(r.err, "");
}

// Moments of the slideshow's run (a key at 2.5 s leaves the splash screen, the left button
// at 3.5 s slows the effects) at which the board is in the middle of something, found on a
// board in the test and checked there.
struct Moment {
    // Also the key by which slideshowMoments picks the check for a moment, so the texts must agree
    // in both places.
    std::string what;
    double at;
};

std::vector<Moment> slideshowMoments(const std::vector<std::string>& effects) {
    // Builds a board with the inputs that the snapshot test gives the runner: key 1 at 2.5 s and
    // the left button at 3.5 s for 0.2 s. If the two drift apart, the moments found here no longer
    // fit the runner's run.
    const auto fresh = [] {
        auto fw = std::make_unique<Firmware>(emu::harness::FirmwareOptions{.loadAlbum = true});
        fw->pressKey(1, 2.5, 0.1);
        fw->pressButton(emu::harness::Button::Left, 3.5, 0.2);
        return fw;
    };
    // A character is on its way while the clock still holds the event that completes it. The event
    // is found by its name, so renaming it in the device breaks this search.
    const auto transmitting = [](Firmware& fw) {
        for (const auto& event : fw.board().clock().pendingEvents())
            if (event.name == "UART0 transmit") return true;
        return false;
    };
    // The low five bits of the status register hold the processor mode, and 0x12 is IRQ mode.
    const auto inIrq = [](Firmware& fw) { return (fw.cpsr() & 0x1F) == 0x12; };
    // These two follow from the inputs: the key is down from 2.5 to 2.6 s and the button from 3.5
    // to 3.7 s.
    std::vector<Moment> moments{{"a key held", 2.55}, {"a button held", 3.6}};

    // One board is carried through all the searches, each starting where the last one stopped, so
    // their order matters.
    auto fw = fresh();
    EXPECT_TRUE(fw->runUntilCondition([&] { return transmitting(*fw); }, 3.0, 1e-6));
    moments.push_back({"a console character half-sent", fw->seconds()});
    // The first transition: from the entry of its effect to the return.
    double begin = 0, end = 0;
    std::uint32_t returnTo = 0;
    for (const std::string& effect : effects) {
        // It is not known which effect comes first, so all of them are hooked and only the first
        // entry is recorded. Register 14 holds the return address at that point and must be read
        // before the effect uses it for its own calls.
        fw->onEntry(effect, [&] {
            if (begin == 0) begin = fw->seconds(), returnTo = fw->reg(14);
        });
    }
    EXPECT_TRUE(fw->runUntilCondition([&] { return begin != 0; }, 5.0, 1e-4));
    // This hook can be set only now that the return address is known. It too keeps just the first
    // time it is reached.
    const int back = fw->onAddress(returnTo, [&] {
        if (end == 0) end = fw->seconds();
    });
    EXPECT_TRUE(fw->runUntilCondition([&] { return end != 0; }, 5.0, 1e-4));
    fw->removeHook(back);
    // The midpoint is as far as possible from both ends: an effect from 3.0 to 3.4 s gives 3.2 s.
    moments.push_back({"during a transition", (begin + end) / 2});
    EXPECT_TRUE(
        fw->runUntilCondition([&] { return fw->seconds() > 3.0 && inIrq(*fw); }, 3.0, 1e-6));
    moments.push_back({"inside an interrupt handler", fw->seconds()});

    // Each moment as a run to it sees it (a save stops at the first instruction there).
    for (const Moment& moment : moments) {
        // A new board runs straight to the time, without the small steps of the search, and must
        // be in the same state there.
        auto check = fresh();
        check->runUntilTime(moment.at);
        if (moment.what == "a key held") {
            EXPECT_TRUE(check->board().keypad().contact(1));
        } else if (moment.what == "a button held") {
            EXPECT_TRUE(check->board().buttons().contact(emu::board::Button::Left));
        } else if (moment.what == "a console character half-sent") {
            EXPECT_TRUE(transmitting(*check));
        } else if (moment.what == "inside an interrupt handler") {
            EXPECT_TRUE(inIrq(*check));
        }
        if (moment.what == "during a transition") {
            // A transition has no state to ask for on the board. A length above 10 ms puts the
            // midpoint more than 5 ms inside it.
            EXPECT_GT(end - begin, 0.01);
        }
    }
    return moments;
}

// Returns the text from the first match to the end of its line, or an empty string if there is
// none. Without a final newline the length becomes huge and substr cuts it to what is left.
std::string lineWith(const std::string& text, const std::string& start) {
    const std::size_t at = text.find(start);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

TEST_F(RunnerTest, ARestoredSnapshotContinuesExactlyAsTheUninterruptedRun) {
    const std::string image = Firmware::slideshowImage();
    if (!fs::exists(image)) GTEST_SKIP() << "no slideshow image in this build";
    const std::vector<std::string> effects(slideshow::kEffects.begin(), slideshow::kEffects.end());
    const std::vector<Moment> moments = slideshowMoments(effects);
    const std::vector<std::string> inputs{"--key", "1@2.5", "--button", "left@3.5+0.2"};
    // The same options for the whole run and for the restored one, with file names that keep them
    // apart. Both screenshots come late in the run, so that the restored half is the one that
    // takes them.
    const auto outputs = [&](const std::string& name) {
        return std::vector<std::string>{"--time",
                                        "5",
                                        "--stats",
                                        "--console",
                                        path(name + ".txt"),
                                        "--events",
                                        path(name + ".ev"),
                                        "--screenshot",
                                        "4.6=" + path(name + "-a.png"),
                                        "--screenshot",
                                        "4.95=" + path(name + "-b.png")};
    };
    std::vector<std::string> whole{image};
    for (const auto& list : {inputs, outputs("whole")})
        whole.insert(whole.end(), list.begin(), list.end());
    // The reference: one run from start to end with all the inputs and no snapshot.
    const Result uninterrupted = run(whole);
    ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.err;

    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.what + " at " + std::to_string(moment.at));
        char at[32];
        // The same text serves as the end of the run and as the time of the save, so both mean the
        // same instant. Twelve decimals keep the moment far more exactly than the six of
        // to_string.
        std::snprintf(at, sizeof at, "%.12f", moment.at);
        std::vector<std::string> first{image,
                                       "--time",
                                       at,
                                       "--save-at",
                                       std::string(at) + "=" + path("board.snap"),
                                       "--console",
                                       path("first.txt"),
                                       "--events",
                                       path("first.ev")};
        // The first half gets all the inputs, even those after its end, because the snapshot has
        // to carry them over.
        first.insert(first.end(), inputs.begin(), inputs.end());
        const Result saved = run(first);
        ASSERT_EQ(saved.status, 0) << saved.err;
        // A new process, with no inputs of its own: those still to come are in the snapshot.
        std::vector<std::string> second{image, "--restore", path("board.snap")};
        const auto rest = outputs("rest");
        second.insert(second.end(), rest.begin(), rest.end());
        const Result restored = run(second);
        ASSERT_EQ(restored.status, 0) << restored.err;

        // The two halves joined must equal the whole: nothing lost at the cut and nothing
        // repeated. A character that was half-sent at the save must appear exactly once.
        EXPECT_EQ(slurp(path("first.txt")) + slurp(path("rest.txt")), slurp(path("whole.txt")));
        EXPECT_EQ(slurp(path("first.ev")) + slurp(path("rest.ev")), slurp(path("whole.ev")));
        EXPECT_EQ(slurp(path("rest-a.png")), slurp(path("whole-a.png")));
        EXPECT_EQ(slurp(path("rest-b.png")), slurp(path("whole-b.png")));
        // The totals go on from the snapshot and do not start at zero, so the restored run must
        // end with the figures of the whole one.
        for (const char* figure : {"cycles: ", "instructions: ", "board time: "})
            EXPECT_EQ(lineWith(restored.err, figure), lineWith(uninterrupted.err, figure));
    }
    // lineWith gives an empty string for a missing line, and two of those would have passed as
    // equal above.
    EXPECT_FALSE(lineWith(uninterrupted.err, "cycles: ").empty()) << uninterrupted.err;
}

TEST_F(RunnerTest, SnapshotsOfAnotherFormatOrNoneAreRefused) {
    // A proper first line with another format number, followed by bytes that are no board state:
    // the runner has to refuse it by the number alone.
    std::ofstream(path("old.snap")) << "s3cev40 board snapshot, format 0\nxxxx";
    std::ofstream(path("other.snap")) << "PNG, not a snapshot";
    const struct {
        std::string file;
        std::string message;
    } cases[]{
        {path("old.snap"), "old.snap: a snapshot of format 0; this emulator reads format 1 only"},
        {path("other.snap"), "other.snap: not a board snapshot"},
        {path("missing.snap"), "missing.snap: cannot open the file for reading"},
    };
    for (const auto& c : cases) {
        const Result r = run({hello, "--no-album", "--restore", c.file, "--time", "0.1"});
        EXPECT_EQ(r.status, 2) << c.file;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A good one: the hello image's ticks go on from where it was saved.
    ASSERT_EQ(run({hello, "--no-album", "--time", "0.2", "--save-at", "0.1=" + path("hello.snap")})
                  .status,
              0);
    // --time counts the board's own time, so this run covers 0.1 to 0.3 s and not another 0.3 s.
    const Result r = run({hello, "--no-album", "--restore", path("hello.snap"), "--time", "0.3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.find("tick") != std::string::npos) << r.out;
}
