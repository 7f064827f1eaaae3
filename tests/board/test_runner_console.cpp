// The runner's live console as a person or a program uses it: keys typed through a pipe,
// a terminal (raw while the board runs, restored after), a FIFO, /dev/null, the console on a
// loopback TCP port, and board time paced to the wall clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "../gdb/child_process.h"
#include "harness/harness.h"

namespace {

using emu::gdb::test::ChildProcess;
using emu::harness::Firmware;

// Each test starts the runner as a child process on the "hello" image and judges it only from
// outside: by its exit status, its two output streams, and the bytes and settings of the pipe,
// terminal, FIFO or socket joined to it. Tests that send input first wait for a text in the output
// which shows that the runner is ready for it. Runs end by a signal, by the text given to --until
// or by the time given to --time, and the tests expect status 0 for all three. Refused options are
// expected to give status 2.
constexpr double kDeadline = 60.0;
const std::string hello = Firmware::testImage("hello");

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The number after "marker" in text, or -1.
double numberAfter(const std::string& text, const std::string& marker) {
    // Only the first occurrence counts. std::stod stops at the first character that cannot belong
    // to the number, so a unit or line end may follow it. The -1 for a missing marker fails the
    // range checks of both callers.
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? -1 : std::stod(text.substr(at + marker.size()));
}

// Owns both ends of a pipe. O_CLOEXEC matters for the write end: a child that inherited it would
// keep its own input open, and closeWrite() would no longer give it an end of file. If pipe2
// fails, both members stay -1 and nothing is closed.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        closeWrite();
        if (read >= 0) ::close(read);
    }
    // Setting write to -1 makes a second call harmless: the destructor calls this again after a
    // test has already closed the end.
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

TEST(RunnerConsole, EachTypedCharacterIsEchoedBeforeTheNextIsSent) {
    Pipe input;
    ChildProcess runner({S3CEV40_RUNNER, hello, "--no-album", "--console-in", "-"}, input.read);
    ASSERT_TRUE(runner.readUntil(
        [](const std::string& out, const std::string&) { return contains(out, "display on\n"); },
        kDeadline))
        << runner.err();
    // Offset just past the last echo found. "hi there" has two h's and two e's, so a search from
    // the start would take the first "rx h" for the echo of the second h.
    std::size_t seen = 0;
    for (char c : std::string("hi there\n")) {
        ASSERT_EQ(::write(input.write, &c, 1), 1);
        const std::string echo = std::string("rx ") + c + "\n";
        // The echo comes back while the next character is still unsent.
        EXPECT_TRUE(runner.readUntil(
            [&](const std::string& out, const std::string&) {
                return out.find(echo, seen) != std::string::npos;
            },
            10))
            << "no echo of '" << c << "': " << runner.out();
        seen = runner.out().find(echo, seen) + echo.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The end of the input does not end the run; a signal does.
    input.closeWrite();
    ::kill(runner.pid(), SIGTERM);
    EXPECT_EQ(runner.wait(kDeadline), 0) << runner.err();
}

TEST(RunnerConsole, FifosAndDevicesAreReadAsTheyArrive) {
    const std::string fifo =
        ::testing::TempDir() + "runner_console_fifo_" + std::to_string(::getpid());
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No signal is sent here: the run has to end by itself once "rx 2" is printed.
    ChildProcess runner({S3CEV40_RUNNER, hello, "--no-album", "--console-in", fifo, "--until",
                         "rx 2\n", "--time", "600"});
    // Two writers one after the other: the second one's bytes still arrive.
    for (const char* text : {"1", "2"}) {
        ASSERT_TRUE(runner.readUntil(
            [](const std::string& out, const std::string&) { return contains(out, "tick"); },
            kDeadline));
        // Opening a FIFO for writing alone blocks until a reader has it open. When the first
        // writer closes, a reader can see end of file, and the runner has to go on listening for
        // the second.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, text, 1), 1);
        ::close(writer);
    }
    EXPECT_EQ(runner.wait(kDeadline), 0) << runner.err();
    EXPECT_TRUE(contains(runner.out(), "rx 1\n")) << runner.out();
    ::unlink(fifo.c_str());

    // /dev/null is at its end from the first read, yet the board must still run for its 0.3 and
    // print its first tick.
    ChildProcess null(
        {S3CEV40_RUNNER, hello, "--no-album", "--console-in", "/dev/null", "--time", "0.3"});
    EXPECT_EQ(null.wait(kDeadline), 0) << null.err();
    EXPECT_TRUE(contains(null.out(), "tick 0")) << null.out();
}

TEST(RunnerConsole, ATerminalIsRawWhileTheBoardRunsAndRestoredAfter) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal, &before), 0);
    // Without line mode at the start, finding it off later would not show that the runner changed
    // anything.
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    ChildProcess runner({S3CEV40_RUNNER, hello, "--no-album", "--console-in", "-"}, terminal);
    ASSERT_TRUE(runner.readUntil(
        [](const std::string& out, const std::string&) { return contains(out, "display on\n"); },
        kDeadline));
    // The settings belong to the terminal, not to a descriptor, so this process sees through its
    // own descriptor what the child has set.
    termios during{};
    ASSERT_EQ(::tcgetattr(terminal, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "keys pass at once, unechoed";
    // Enter on a terminal sends CR: the firmware sees its line feed.
    ASSERT_EQ(::write(master, "k\r", 2), 2);
    // A line feed is echoed as "rx ", the line feed itself and a line end. An untranslated CR
    // would follow "rx " as a CR, and the text would not match.
    EXPECT_TRUE(runner.readUntil(
        [](const std::string& out, const std::string&) { return contains(out, "rx k\nrx \n"); },
        10))
        << runner.out();
    ::kill(runner.pid(), SIGHUP);
    EXPECT_EQ(runner.wait(kDeadline), 0) << runner.err();
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    ::close(terminal);
    ::close(master);
}

TEST(RunnerConsole, TcpConsoleAnswersALoopbackClient) {
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The number chosen
    // is then read from the runner's messages.
    ChildProcess runner({S3CEV40_RUNNER, hello, "--no-album", "--console", "tcp:0", "--until",
                         "rx Q\n", "--time", "600"});
    ASSERT_TRUE(runner.readUntil(
        [](const std::string&, const std::string& err) {
            return contains(err, "waiting for a client\n");
        },
        kDeadline))
        << runner.err();
    const std::string err = runner.err();
    const int port = static_cast<int>(numberAfter(err, "console on tcp 127.0.0.1:"));
    ASSERT_GT(port, 0) << err;

    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A receive that gets nothing for ten seconds fails instead of blocking the test for good.
    timeval timeout{10, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string received;
    char buffer[4096];
    // TCP keeps no message borders, so a line may arrive in pieces. The pieces are joined and the
    // whole text is searched each time.
    while (!contains(received, "display on\r\n")) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << received;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    // The client connects after the runner has started, and still the very first line must reach
    // it.
    EXPECT_TRUE(received.starts_with("hello from the test image\r\n")) << received;
    ASSERT_EQ(::send(client, "Q", 1, MSG_NOSIGNAL), 1);
    while (!contains(received, "rx Q\r\n")) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        // The runner may close the connection once it has seen its --until text, so an end here
        // only leaves the loop and the check below decides.
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(contains(received, "rx Q\r\n")) << received;
    EXPECT_EQ(runner.wait(kDeadline), 0) << runner.err();
    EXPECT_EQ(runner.out(), "") << "the console went to the client";
    ::close(client);
}

TEST(RunnerConsole, SpeedOneKeepsBoardTimeToTheWallClock) {
    ChildProcess runner(
        {S3CEV40_RUNNER, hello, "--no-album", "--speed", "1", "--time", "5", "--stats"});
    ASSERT_EQ(runner.wait(kDeadline), 0) << runner.err();
    // For 5 seconds of board time the accepted range is 4.9 to 5.2 seconds. A missing line gives
    // -1 and fails the lower bound.
    const double wall = numberAfter(runner.err(), "wall time: ");
    // Never ahead of the wall clock; behind it only by what a loaded host loses.
    EXPECT_GE(wall, 5.0 * 0.98) << runner.err();
    EXPECT_LE(wall, 5.0 * 1.02 + 0.1) << runner.err();
}

TEST(RunnerConsole, BadSpeedsAndConsolePortsAreRefused) {
    // The first entry spells out its type because the loop deduces the list's element type from
    // it; the bare braces after it cannot supply one.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--speed", "0"},
                                                 {"--speed", "fast"},
                                                 {"--speed", "-1"},
                                                 {"--console", "tcp:70000"},
                                                 {"--console", "tcp:"},
                                                 {"--console", "tcp:x"}}) {
        std::vector<std::string> argv{S3CEV40_RUNNER, hello, "--time", "0.1"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess runner(argv);
        EXPECT_EQ(runner.wait(kDeadline), 2) << args[1];
        // The message must name the option at fault, not just refuse the command line.
        EXPECT_TRUE(contains(runner.err(), args[0])) << runner.err();
    }
}

}  // namespace
