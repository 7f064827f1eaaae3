// The real front end under SDL's dummy video driver: key events pushed into SDL's queue
// reach the board (the splash screen gives way to the show), S saves a screenshot, Space
// stops board time, Esc quits; a gdb client holds and releases the board while the window
// runs. And the executable's exit status and console output.
#include <SDL2/SDL.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gdb/packet.h"
#include "gui/session.h"
#include "gui/window.h"
#include "gui_test_support.h"

namespace fs = std::filesystem;

namespace {

using emu::gui::test::slurp;
using emu::gui::test::TempDirectory;

// Runs the whole front end without a display, both inside the test process and as a separate
// executable. In the Window tests runWindow owns the loop and calls the test's callback again and
// again; the callback looks at the board, moves a stage variable on and uses pushKey to queue the
// next key for the loop to pick up. The debugger test adds a client thread that talks to the
// session over a socket and trades flags with the callback. The GuiCommand tests go through runGui
// and judge exit status and output, and the last test checks file numbering alone.
void pushKey(SDL_Keycode key, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.type = event.type;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    // The scancode is looked up from the key code, so the event names the same key whichever of
    // the two a handler reads.
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    // SDL returns 1 only for an event that was queued; 0 means filtered out, a negative value an
    // error. A failed ASSERT leaves this function but not the test that called it.
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// Ink on the splash screen's prompt line.
bool promptShown(const emu::board::PanelFrame& panel) {
    // The pixels are read without a size check, so the panel must have at least 194 rows and 316
    // columns. The caller asks displayOn first, because a display that is off may have no pixels.
    for (unsigned y = 178; y < 194; ++y)
        for (unsigned x = 20; x < 316; ++x)
            if (panel.grey[y * panel.width + x] != 0) return true;
    return false;
}

TEST(Window, KeysPushedIntoTheWindowDriveTheBoard) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Declared before the session so that it is destroyed after it: the session's files live in
    // this directory.
    TempDirectory dir;
    emu::gui::GuiOptions options;
    options.image = SLIDESHOW_IMAGE;
    options.scale = 1;
    // Fast, yet in chunks short enough for each stage to see the board between them (with
    // waiting loops fast-forwarded the host could run the whole minute in one chunk).
    options.speed = 20;
    options.time = 60;
    options.console = dir / "console.txt";
    options.screenshotDirectory = dir.path().string();
    emu::gui::Session session(options);

    enum class Stage { Splash, KeyDown, Show, Paused, Done } stage = Stage::Splash;
    emu::board::PanelFrame splash;
    // A negative pausedAt means that no pause time has been taken yet, since board time starts at
    // 0.
    double splashSince = 0, pressedAt = 0, pausedAt = -1;
    bool keyWasDown = false, keyReleased = false;
    int pausedDraws = 0;
    // This limit is in host time and guards against a stuck run. options.time limits board time,
    // and 60 board seconds at speed 20 take about 3 host seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool timedOut = false;

    // The callback captures the test's variables by reference, and they are read again once
    // runWindow has returned.
    emu::gui::runWindow(session, [&](emu::gui::Session& s) {
        emu::board::Board& board = s.board();
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            // Esc is the way out of the loop from in here; the flag makes the test report a
            // time-out instead of a misleading later failure.
            pushKey(SDLK_ESCAPE, true);
            return;
        }
        switch (stage) {
            case Stage::Splash:
                // The prompt is drawn last; once the picture has stood still for a while the
                // firmware is waiting for a key.
                if (!board.displayOn() || !promptShown(board.panel())) break;
                // Each change of the picture restarts the wait, so the key is pressed only after
                // 0.2 s of board time with an unchanged picture.
                if (board.panel().grey != splash.grey) {
                    splash = board.panel();
                    splashSince = board.seconds();
                } else if (board.seconds() > splashSince + 0.2) {
                    pressedAt = board.seconds();
                    pushKey(SDLK_1, true);
                    stage = Stage::KeyDown;
                }
                break;
            case Stage::KeyDown:
                // Latched with ||, because a single look that finds the contact closed is enough,
                // whatever later looks find.
                keyWasDown = keyWasDown || board.keypad().contact(1);
                // The key is held for board time, not host time. At speed 20 this 0.1 s is only
                // about 5 ms on the host.
                if (board.seconds() > pressedAt + 0.1) {
                    pushKey(SDLK_1, false);
                    stage = Stage::Show;
                }
                break;
            case Stage::Show:
                // Overwritten on every look, unlike keyWasDown: what counts is the contact's state
                // at the look that sees the show begin.
                keyReleased = !board.keypad().contact(1);
                if (board.panel().grey != splash.grey) {
                    // The queue keeps its order, so S is handled before Space and the screenshot
                    // is requested before board time stops.
                    pushKey(SDLK_s, true);
                    pushKey(SDLK_s, false);
                    pushKey(SDLK_SPACE, true);
                    pushKey(SDLK_SPACE, false);
                    stage = Stage::Paused;
                }
                break;
            case Stage::Paused:
                // The pause is taken before the next chunk runs: from then on time stands.
                if (pausedAt < 0) {
                    pausedAt = board.seconds();
                } else if (board.seconds() == pausedAt && ++pausedDraws == 5) {
                    // Only looks that find the time unchanged are counted, and the fifth ends the
                    // test. If time went on, the count would stop short, Done would not be reached
                    // and the stage assertion below would fail.
                    pushKey(SDLK_ESCAPE, true);
                    stage = Stage::Done;
                }
                break;
            case Stage::Done:
                break;
        }
    });

    // Checked first, since after a time-out the other values only show how far the run got.
    ASSERT_FALSE(timedOut) << "stage " << static_cast<int>(stage);
    EXPECT_TRUE(keyWasDown) << "the board's key 1 was down while the host key was";
    EXPECT_TRUE(keyReleased);
    ASSERT_EQ(stage, Stage::Done) << "the show never started (board time "
                                  << session.board().seconds() << " s)";
    EXPECT_EQ(pausedDraws, 5) << "board time went on while paused";
    EXPECT_LT(session.board().seconds(), 60.0) << "Esc quit before --time";

    const std::string shot = slurp(dir / "s3cev40-0001.png");
    ASSERT_GT(shot.size(), 8u) << "S saved a screenshot";
    // A PNG file starts with the byte 0x89, so its readable letters are at positions 1 to 3.
    EXPECT_EQ(shot.substr(1, 3), "PNG");
    EXPECT_NE(slurp(options.console).find("Equipo S3CEV40"), std::string::npos)
        << "the banner went to --console";
}

// A gdb client on its own thread: the window's loop serves the server between chunks, so the
// client must not run on the loop's thread.
class GdbClient {
public:
    // Connects to the loopback interface and keeps the outcome in connected_ for the caller to
    // check; a failure throws nothing.
    explicit GdbClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes a connection to a listening socket before the server accepts it, so
        // this need not wait for the window's loop to come round.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Limits each recv to 20 s, so a server that stays silent makes reply return "" instead of
        // blocking the thread for good.
        timeval timeout{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~GdbClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& payload) { sendRaw(emu::gdb::encodePacket(payload)); }
    // Sends bytes without packet framing, which the interrupt byte needs. MSG_NOSIGNAL turns a
    // write to a closed connection into an error return; otherwise SIGPIPE would end the whole
    // test program.
    void sendRaw(const std::string& bytes) {
        (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // The next packet's payload, acknowledgements skipped; "" on time-out.
    std::string reply() {
        for (;;) {
            char c;
            // A connection closed by the server makes recv return 0, so it also ends in "", the
            // same as a time-out.
            if (::recv(fd_, &c, 1, 0) != 1) return "";
            // The parser is a member and keeps its state between bytes and between calls, so a
            // packet may arrive in any number of pieces. Events of another kind, such as
            // acknowledgements, are passed over.
            if (auto event = parser_.push(c);
                event && event->kind == emu::gdb::PacketEvent::Kind::Packet) {
                (void)::send(fd_, "+", 1, MSG_NOSIGNAL);
                return event->payload;
            }
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    emu::gdb::PacketParser parser_;
};

// The two threads take turns. The client reads the stop reply and sets Stopped; the callback sees
// ten looks with the board held and sets heldSeen; the client continues the CPU; the callback sees
// time move and sets runningSeen; the client then interrupts and kills.
TEST(Window, ADebuggerHoldsTheBoardWhileTheWindowRunsAndSaysSo) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    TempDirectory dir;
    emu::gui::GuiOptions options;
    options.image = HELLO_IMAGE;
    options.noAlbum = true;
    options.speed = 10;
    options.time = 60;
    options.console = dir / "console.txt";
    options.gdbPort = 0;
    // Declared before the session, so the file is closed only after the session that writes to it
    // is gone.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> diagnostics(::tmpfile(), std::fclose);
    emu::gui::Session session(options, diagnostics.get());
    const std::string endpoint = session.debuggerEndpoint();
    // Port 0 lets the system choose a free port, so the real number has to be read from the
    // endpoint's text after the colon.
    const auto port =
        static_cast<std::uint16_t>(std::stoi(endpoint.substr(endpoint.find(':') + 1)));

    enum Stage { Connecting, Stopped, Continued, Done };
    // Atomic because both threads use them while running. The plain strings below need no lock:
    // each is written by one thread, and the client's two are read only after join.
    std::atomic<int> stage = Connecting;
    std::atomic<bool> heldSeen = false, runningSeen = false;
    std::string stopReply, interruptReply, titleWhileHeld;
    std::thread client([&] {
        GdbClient gdb(port);
        if (!gdb.connected()) return;
        gdb.send("?");
        stopReply = gdb.reply();
        stage = Stopped;
        while (!heldSeen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Sent only once heldSeen is set; continuing earlier could release the board before the
        // callback has counted its ten looks.
        gdb.send("c");
        stage = Continued;
        while (!runningSeen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gdb.sendRaw("\x03");  // Ctrl-C stops the CPU again; then gdb kills the program
        interruptReply = gdb.reply();
        gdb.send("k");
        stage = Done;
    });

    double heldAt = -1;
    int heldDraws = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    emu::gui::runWindow(session, [&](emu::gui::Session& s) {
        // No flag is kept for a time-out here: the stage check after the loop shows that the
        // client did not get to the end.
        if (std::chrono::steady_clock::now() > deadline) pushKey(SDLK_ESCAPE, true);
        const bool held = s.debugger() == emu::gui::Session::Debugger::Held;
        if (stage == Stopped && held) {
            if (heldAt < 0) heldAt = s.board().seconds();
            EXPECT_EQ(s.board().seconds(), heldAt) << "board time stands while gdb holds the CPU";
            if (++heldDraws == 10) {
                // The test has no handle to the window, so it asks SDL for the one with ID 1. The
                // title is stored before heldSeen is set, while the client is still waiting and
                // the board is surely held.
                titleWhileHeld = SDL_GetWindowTitle(SDL_GetWindowFromID(1));
                heldSeen = true;
            }
        }
        // Needs 0.1 s of board time beyond the held moment, so the board must really have run and
        // not merely been reported as released.
        if (stage == Continued && !held && s.board().seconds() > heldAt + 0.1) runningSeen = true;
    });
    // Has to come before the checks below, which read strings the client thread writes.
    client.join();

    // A T reply carries the signal number in hexadecimal: 05 is SIGTRAP, the stop on connecting,
    // and 02 is SIGINT, the answer to Ctrl-C.
    EXPECT_EQ(stopReply.substr(0, 3), "T05") << stopReply;
    EXPECT_EQ(interruptReply.substr(0, 3), "T02") << interruptReply;
    EXPECT_TRUE(heldSeen);
    EXPECT_NE(titleWhileHeld.find("stopped by debugger"), std::string::npos) << titleWhileHeld;
    EXPECT_TRUE(runningSeen) << "continue let the board run on";
    EXPECT_EQ(stage, Done);
    EXPECT_LT(session.board().seconds(), 60.0) << "gdb's kill closed the window";
}

struct Result {
    // The command's exit status, or -1 if its shell did not exit normally. For a pipe it is the
    // status of the last command, here the window.
    int status;
    std::string output;
};

// Runs the window under SDL's dummy driver; `before` is shell words put in front (a pipe
// into it, a timeout).
Result runGui(const std::string& arguments, const std::string& before = "") {
    // The arguments reach the shell as they are, so callers put quotes around paths themselves.
    // 2>&1 merges the diagnostics into the output, where the tests search for both kinds of text.
    const std::string command = before + " env SDL_VIDEODRIVER=dummy '" + std::string(S3CEV40_GUI) +
                                "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    // Reads to the end before pclose, since a child with more output than the pipe holds would
    // otherwise wait for a reader while pclose waits for the child.
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, count);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(GuiCommand, BadArgumentsAndUnreadableInputExitWithStatus2AndSayWhy) {
    TempDirectory dir;
    const std::string image = std::string("'") + SLIDESHOW_IMAGE + "' ";
    // The message need only occur somewhere in the output. Many rows ask just for the option or
    // the path at fault, which leaves the rest of the wording free to change.
    const struct {
        std::string arguments;
        std::string message;
    } table[] = {
        {"", "IMAGE is required"},
        {"'" + dir / "missing.elf" + "'", "missing.elf"},
        {image + "--scale 0", "--scale"},
        {image + "--scale 17", "--scale"},
        {image + "--speed 0", "--speed"},
        {image + "--speed -2", "--speed"},
        {image + "--time -1", "--time"},
        {image + "--time 1e300", "--time: '1e300' lies beyond the latest board time"},
        {image + "--time ''", "--time: the value is empty"},
        {image + "--album ''", "--album: the value is empty"},
        {image + "--album /nonexistent/album", "/nonexistent/album"},
        {image + "--album x --no-album", "--no-album"},
        {image + "--load nothing", "--load"},
        {image + "--load '" + dir / "missing.bin" + "@0x0C300000'", "missing.bin"},
        {image + "--entry-mode hyp", "--entry-mode"},
        {image + "--console-in '" + dir / "missing.txt" + "'", "missing.txt"},
        {image + "--console /nonexistent/out.txt", "/nonexistent/out.txt"},
        {image + "--screenshot-dir /nonexistent", "/nonexistent"},
        {image + "--bogus", "--bogus"},
        {image + "--speed fast", "--speed"},
        {image + "--key Z@1", "--key"},
        {image + "--button middle@1", "--button"},
        {image + "--gdb 70000", "--gdb"},
        {image + "--gdb-wait", "--gdb-wait needs --gdb"},
        {image + "--fps 0 --record '" + dir / "x.gif" + "'", "--fps"},
        {image + "--record /nonexistent/x.gif", "/nonexistent/x.gif"},
        {image + "--events /nonexistent/e.txt", "/nonexistent/e.txt"},
    };
    for (const auto& row : table) {
        const Result result = runGui(row.arguments);
        EXPECT_EQ(result.status, 2) << row.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(row.message), std::string::npos) << row.arguments << "\n"
                                                                      << result.output;
    }
}

TEST(GuiCommand, RunsToTimeWithTheConsoleOnStandardOutput) {
    // Without --console the firmware's banner must turn up in the command's own output.
    const Result result = runGui(std::string("'") + SLIDESHOW_IMAGE + "' --speed 10000 --time 0.5");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Equipo S3CEV40"), std::string::npos) << result.output;
    // Asking for help succeeds with no image given, whereas an empty command line ends with status
    // 2.
    const Result help = runGui("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--speed"), std::string::npos);
}

// --console-in takes what the runner takes, the same way: a pipe's bytes as they come, and a
// FIFO nobody writes to yet does not hold up the start.
TEST(GuiCommand, ConsoleInputStreamsAsForTheRunner) {
    const TempDirectory dir;
    const std::string fifo = dir / "console.fifo";
    // Opening a FIFO for reading normally blocks until a writer opens it. Nobody writes to this
    // one, so a blocking open would hang the start until timeout ends the command, and the status
    // would not be 0.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        std::string before;     // the shell's words before the window's command
        std::string consoleIn;  // --console-in's argument
        std::string seen;
    };
    // The first row pipes two bytes in and expects one rx line for each; the second expects the
    // image's first tick although its input stays silent.
    for (const auto& row : std::vector<Row>{{"printf hi |", "-", "rx h\nrx i\n"},
                                            {"timeout 20", "'" + fifo + "'", "tick 0\n"}}) {
        const Result result = runGui("--console-in " + row.consoleIn + " '" + HELLO_IMAGE +
                                         "' --no-album --speed max --time 1",
                                     row.before);
        EXPECT_EQ(result.status, 0) << row.before << "\n" << result.output;
        EXPECT_NE(result.output.find(row.seen), std::string::npos) << row.before << "\n"
                                                                   << result.output;
    }
}

TEST(ScreenshotPath, TakesTheFirstFreeNumber) {
    const std::vector<std::string> taken = {"shots/s3cev40-0001.png", "shots/s3cev40-0002.png"};
    // The lookup is passed in as a function, so the numbering is tested against a list and no
    // files are created.
    const auto isTaken = [&](const std::string& path) {
        return std::find(taken.begin(), taken.end(), path) != taken.end();
    };
    EXPECT_EQ(emu::gui::nextNumberedPath("shots", "png", isTaken), "shots/s3cev40-0003.png");
    EXPECT_EQ(emu::gui::nextNumberedPath("other", "png", isTaken), "other/s3cev40-0001.png");
    // The whole path is compared, so a number used for a png is still free for a gif, just as it
    // is in another directory.
    EXPECT_EQ(emu::gui::nextNumberedPath("shots", "gif", isTaken), "shots/s3cev40-0001.gif");
}

}  // namespace
