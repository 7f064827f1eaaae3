// End to end: the runner's gdb server driven by the real gdb-multiarch (ARM state on the
// slideshow with a watchpoint hit by a button press, Thumb state and a fault on the gdb
// test image), hostile bytes on the server's socket, the instruction trace and the
// symbolised fault report. Every wait has a deadline; children are killed when a test ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <random>
#include <sstream>

#include "board/elf_file.h"
#include "child_process.h"
#include "gdb/packet.h"

namespace emu::gdb {
namespace {

using test::ChildProcess;

constexpr double kDeadline = 120.0;  // seconds of wall time for any one child

// The digits (and dots) right after `marker` in `text`, once a line end follows them.
std::string numberAfter(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t begin = at + marker.size();
    std::size_t end = begin;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
        ++end;
    if (end == begin || end == text.size()) return "";
    return text.substr(begin, end - begin);
}

// A line of `info registers`: the name, spaces, then a hexadecimal value.
bool hasRegisterLine(const std::string& text, const std::string& name) {
    const std::size_t at = text.find("\n" + name + " ");
    if (at == std::string::npos) return false;
    const std::size_t value = text.find_first_not_of(' ', at + 1 + name.size());
    return value != std::string::npos && text.compare(value, 2, "0x") == 0;
}

// The line of `text` that contains `part`, or "".
std::string lineWith(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) return "";
    const std::size_t begin = text.rfind('\n', at);
    const std::size_t end = text.find('\n', at);
    return text.substr(begin == std::string::npos ? 0 : begin + 1,
                       end == std::string::npos
                           ? std::string::npos
                           : end - (begin == std::string::npos ? 0 : begin + 1));
}

bool haveGdb() {
    const std::string gdb = GDB_MULTIARCH;
    return !gdb.empty() && gdb.find("NOTFOUND") == std::string::npos &&
           ::access(gdb.c_str(), X_OK) == 0;
}

// Starts the runner with a gdb server on a free loopback port, holding the CPU; returns the
// port it listens on.
std::unique_ptr<ChildProcess> startRunner(const std::vector<std::string>& options,
                                          const std::string& image, std::string& port) {
    std::vector<std::string> argv{S3CEV40_RUNNER, "--gdb", "0", "--gdb-wait"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(image);
    auto runner = std::make_unique<ChildProcess>(argv);
    const std::string waiting = "waiting for gdb on 127.0.0.1:";
    runner->readUntil([&](const std::string&,
                          const std::string& err) { return !numberAfter(err, waiting).empty(); },
                      30);
    port = numberAfter(runner->err(), waiting);
    return runner;
}

// Runs gdb's commands against the runner on `port`; with `boardScript`, gdb first loads
// board/s3cev40-gdb.py, as the README tells users to.
std::string runGdb(const std::string& port, const std::string& image,
                   const std::vector<std::string>& commands, bool boardScript = false) {
    std::vector<std::string> argv{GDB_MULTIARCH, "-batch", "-nx"};
    if (boardScript) argv.insert(argv.end(), {"-x", GDB_BOARD_SCRIPT});
    argv.insert(argv.end(), {"-ex", "set pagination off", "-ex", "set confirm off", "-ex",
                             "target remote 127.0.0.1:" + port});
    for (const auto& command : commands) {
        argv.push_back("-ex");
        argv.push_back(command);
    }
    argv.push_back(image);
    ChildProcess gdb(argv);
    const auto status = gdb.wait(kDeadline);
    EXPECT_TRUE(status.has_value()) << "gdb did not finish in time:\n" << gdb.out() << gdb.err();
    return gdb.out() + gdb.err();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(GdbRunner, BreaksStepsAndWatchesTheSlideshowInArmState) {
    if (!haveGdb()) GTEST_SKIP() << "gdb-multiarch is not installed";
    std::string port;
    // A key leaves the splash screen; the left button then makes every effect slower.
    auto runner = startRunner({"--time", "5", "--key", "1@2.5", "--button", "left@3.5"},
                              SLIDESHOW_IMAGE, port);
    ASSERT_FALSE(port.empty()) << runner->err();
    const std::string out =
        runGdb(port, SLIDESHOW_IMAGE,
               {"break main", "continue", "printf \"at-main=%d\\n\", $pc == (unsigned)&main",
                "printf \"delay=%d\\n\", delay", "info registers", "stepi",
                "printf \"stepped=%d\\n\", $pc - (unsigned)&main", "stepi 2",
                "printf \"arm=%d\\n\", ($cpsr >> 5) & 1", "delete", "watch delay", "continue",
                "monitor time", "printf \"delay=%d\\n\", delay", "delete", "detach"});
    EXPECT_TRUE(contains(out, "Breakpoint 1, main ()")) << out;
    EXPECT_TRUE(contains(out, "at-main=1")) << out;
    EXPECT_TRUE(contains(out, "delay=2\n")) << out;
    EXPECT_TRUE(hasRegisterLine(out, "cpsr")) << out;
    EXPECT_TRUE(hasRegisterLine(out, "sp_svc")) << out;
    EXPECT_TRUE(contains(out, "stepped=4")) << out;
    EXPECT_TRUE(contains(out, "arm=0")) << out;
    EXPECT_TRUE(contains(
        out, "Hardware watchpoint 2: delay\n\nOld value = 2 '\\002'\nNew value = 4 '\\004'"))
        << out;
    EXPECT_TRUE(contains(out, "isr_pbs ()")) << out;
    EXPECT_TRUE(contains(out, "delay=4\n")) << out;
    // The press happened at 3.5 s of board time; the handler changes delay once the contact
    // has kept still for 15 ms, and the watchpoint stopped the board right then.
    const std::string time = numberAfter(out, "board time ");
    ASSERT_FALSE(time.empty()) << out;
    EXPECT_GE(std::stod(time), 3.515);
    EXPECT_LT(std::stod(time), 3.525);
    EXPECT_TRUE(contains(out, "[Inferior 1 (Remote target) detached]")) << out;
    // Detached, the board runs on to its time limit.
    EXPECT_EQ(runner->wait(kDeadline), 0) << runner->err();
}

TEST(GdbRunner, StepsThumbCodeAndStopsAtAnUnhandledAbort) {
    if (!haveGdb()) GTEST_SKIP() << "gdb-multiarch is not installed";
    std::string port;
    auto runner = startRunner({"--no-album", "--time", "2"}, GDB_TEST_IMAGE, port);
    ASSERT_FALSE(port.empty()) << runner->err();
    const std::string out =
        runGdb(port, GDB_TEST_IMAGE,
               {"break thumb_accumulate", "continue", "printf \"thumb=%d\\n\", ($cpsr >> 5) & 1",
                "stepi", "stepi",
                "printf \"offset=%d r1=%d thumb=%d\\n\", $pc - (unsigned)&thumb_accumulate, $r1, "
                "($cpsr >> 5) & 1",
                "finish", "printf \"back-in-arm=%d\\n\", ($cpsr >> 5) & 1", "delete", "continue",
                "printf \"mode=%x lr_abt=%d\\n\", $cpsr & 0x1f, $lr_abt - (unsigned)&read_nowhere",
                "kill"});
    EXPECT_TRUE(contains(out, "Breakpoint 1, thumb_accumulate (n=10)")) << out;
    EXPECT_TRUE(contains(out, "thumb=1\n")) << out;
    EXPECT_TRUE(contains(out, "offset=4 r1=10 thumb=1")) << out;
    EXPECT_TRUE(contains(out, "Value returned is $1 = 165")) << out;
    EXPECT_TRUE(contains(out, "back-in-arm=0")) << out;
    // The loop's 2000th pass reads where nothing answers; no handler of the image's is
    // installed, so gdb is told and the CPU stops at the data abort vector in abort mode.
    const std::string told = lineWith(out, "data abort at 0x0c");
    EXPECT_TRUE(contains(told, " in read_nowhere() at ")) << out;
    EXPECT_TRUE(contains(told, "gdb_thumb/main.cpp:")) << out;
    EXPECT_TRUE(contains(told, ", which no handler of the image's takes; stopped at its vector"))
        << out;
    EXPECT_TRUE(contains(out, "Program received signal SIGSEGV")) << out;
    EXPECT_TRUE(contains(out, "mode=17 lr_abt=12")) << out;
    EXPECT_TRUE(contains(out, "[Inferior 1 (Remote target) killed]")) << out;
    // The firmware faulted, debugger or not.
    EXPECT_EQ(runner->wait(kDeadline), 3) << runner->err();
}

// A raw client of the server's socket.
class RawClient {
public:
    explicit RawClient(const std::string& port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next acknowledgement byte or packet payload ("+", "-" or "$payload"); "" on time-out.
    std::string next() {
        for (;;) {
            std::vector<PacketEvent> events;
            while (!buffered_.empty()) {
                const char c = buffered_.front();
                buffered_.erase(0, 1);
                if (c == '+' || c == '-') {
                    if (!parser_.inPacket()) return std::string(1, c);
                }
                if (auto event = parser_.push(c);
                    event && event->kind == PacketEvent::Kind::Packet) {
                    return "$" + event->payload;
                }
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return "";
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Sends a packet and returns its reply, skipping the acknowledgement.
    std::string exchange(const std::string& payload) {
        send(encodePacket(payload));
        std::string answer = next();
        if (answer == "+") answer = next();
        return answer;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffered_;
    PacketParser parser_;
};

TEST(GdbRunner, HostileBytesGetProtocolRepliesAndNeverStopTheServer) {
    std::string port;
    auto runner = startRunner({"--no-album", "--time", "2"}, GDB_TEST_IMAGE, port);
    ASSERT_FALSE(port.empty()) << runner->err();
    RawClient client(port);
    ASSERT_TRUE(client.connected());

    client.send("$g#00");
    EXPECT_EQ(client.next(), "-");
    client.send(encodePacket(std::string(PacketParser::kMaxPayload * 4, 'm')));
    EXPECT_EQ(client.next(), "+");
    EXPECT_EQ(client.next(), "$E01");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"qNoSuchQuery", "$"},        {"m0a000000,4", "$E03"}, {"mzz,4", "$E01"},
        {"M0c200000,2:zz00", "$E02"}, {"p99", "$E01"},         {"Z7,0,0", "$"},
        {"?", "$T05thread:1;"},
    };
    for (const auto& [payload, expected] : cases)
        EXPECT_EQ(client.exchange(payload), expected) << payload;

    // Seeded garbage: stray bytes between packets, and packets with wrong checksums.
    std::mt19937 random(7);
    std::string garbage;
    for (int i = 0; i < 65536; ++i) {
        const char c = static_cast<char>(random() % 256);
        if (c != '$' && c != '-') garbage.push_back(c);
    }
    client.send(garbage);
    unsigned naks = 0;
    for (int i = 0; i < 200; ++i) {
        std::string payload(random() % 40, 'x');
        for (char& c : payload) c = static_cast<char>('0' + random() % 64);
        std::string packet = encodePacket(payload);
        packet[packet.size() - 1] = packet[packet.size() - 1] == '0' ? '1' : '0';
        client.send("###" + packet);
    }
    for (int i = 0; i < 200; ++i) naks += client.next() == "-" ? 1 : 0;
    EXPECT_EQ(naks, 200u);
    // Still serving, and still stopped where it was.
    client.send("###");
    EXPECT_EQ(client.exchange("?"), "$T05thread:1;");
    EXPECT_EQ(client.exchange("p0f"), "$00000000");
    client.send(encodePacket("k"));
    EXPECT_EQ(runner->wait(kDeadline), 0) << runner->err();
}

// Megabytes of replies nobody reads: the server stops taking packets from that client, and
// Ctrl-C of the emulator still ends the run at once.
TEST(GdbRunner, AClientThatNeverReadsDoesNotHoldUpCtrlC) {
    std::string port;
    auto runner = startRunner({"--no-album"}, GDB_TEST_IMAGE, port);
    ASSERT_FALSE(port.empty()) << runner->err();
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    std::string reads;
    for (int i = 0; i < 4000; ++i) reads += encodePacket("m0c100000,1f00");
    client.send(reads);
    ::usleep(300000);
    runner->interrupt();
    EXPECT_EQ(runner->wait(kDeadline), 0) << runner->err();
}

// Clients that vanish halfway through a packet, over and over: each is forgotten, and the
// next one is served as the first was.
TEST(GdbRunner, ClientsVanishingMidPacketLeaveTheServerServing) {
    std::string port;
    auto runner = startRunner({"--no-album"}, SLIDESHOW_IMAGE, port);
    ASSERT_FALSE(port.empty()) << runner->err();
    const std::vector<std::string> halves{
        "$m0c10", "$g#", "$qSupported:multi", "$M0c200000,4:01", "+$?#3", "\x03$c", "$c#63$m"};
    for (int i = 0; i < 300; ++i) {
        RawClient client(port);
        ASSERT_TRUE(client.connected()) << "connection " << i;
        // A whole exchange first: the server has taken this client, not only the kernel.
        ASSERT_EQ(client.exchange("?"), "$T05thread:1;") << "connection " << i;
        client.send(halves[static_cast<std::size_t>(i) % halves.size()]);
    }
    RawClient last(port);
    ASSERT_TRUE(last.connected());
    EXPECT_EQ(last.exchange("?"), "$T05thread:1;");
    EXPECT_EQ(last.exchange("m0c200000,4").substr(0, 1), "$");
    last.send(encodePacket("k"));
    EXPECT_EQ(runner->wait(kDeadline), 0) << runner->err();
}

TEST(GdbRunner, CtrlCStopsARunningBoardAndTheEndOfTheRunIsReported) {
    std::string port;
    auto runner = startRunner({"--no-album", "--time", "20"}, GDB_TEST_IMAGE, port);
    ASSERT_FALSE(port.empty()) << runner->err();
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.exchange("QStartNoAckMode"), "$OK");
    client.send("+");
    // Past the count at which the image faults, so that it loops for good.
    const board::ElfFile image = board::ElfFile::load(GDB_TEST_IMAGE);
    char write[64];
    std::snprintf(write, sizeof write, "M%x,4:%s", image.find("loop_count")->value,
                  wordToHexLittleEndian(3000).c_str());
    EXPECT_EQ(client.exchange(write), "$OK");  // no acknowledgement comes first any more
    client.send(encodePacket("c"));
    ::usleep(50000);
    client.send("\x03");
    EXPECT_EQ(client.next(), "$T02thread:1;");
    // Stopped: the board's time no longer moves.
    EXPECT_EQ(client.exchange("qRcmd," + toHex("time")), client.exchange("qRcmd," + toHex("time")));
    client.send(encodePacket("vCont;c"));
    EXPECT_EQ(client.next(), "$W00");
    EXPECT_EQ(runner->wait(kDeadline), 0) << runner->err();
}

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

TEST(GdbRunner, TracesInstructionsInARangeAndATimeWindow) {
    const board::ElfFile image = board::ElfFile::load(GDB_TEST_IMAGE);
    const board::ElfSymbol* function = image.find("thumb_accumulate");
    ASSERT_NE(function, nullptr);
    const std::uint32_t begin = function->value & ~1u;
    const std::uint32_t end = begin + function->size - 1;
    char range[40];
    std::snprintf(range, sizeof range, "0x%x:0x%x", begin, end);
    const std::string path =
        ::testing::TempDir() + "gdb_trace_range_" + std::to_string(::getpid()) + ".txt";
    ChildProcess ranged({S3CEV40_RUNNER, "--no-album", "--time", "0.001", "--trace", path,
                         "--trace-range", range, GDB_TEST_IMAGE});
    ASSERT_EQ(ranged.wait(kDeadline), 0) << ranged.err();
    const auto traced = lines(path);
    ASSERT_GT(traced.size(), 10u);
    // time, address, encoding, disassembly, changed registers (first call: n = 10).
    {
        std::istringstream fields(traced[0]);
        std::string time, address, encoding;
        fields >> time >> address >> encoding;
        EXPECT_EQ(time.size(), 11u) << traced[0];  // seconds with nine decimals
        EXPECT_EQ(std::stoul(address, nullptr, 16), begin) << traced[0];
        EXPECT_EQ(encoding, "1e01") << traced[0];
        EXPECT_TRUE(contains(traced[0], " subs r1, r0, #0 ")) << traced[0];
        EXPECT_TRUE(contains(traced[0], " r1=0000000a")) << traced[0];
    }
    for (const std::string& line : traced) {
        const std::uint32_t address =
            static_cast<std::uint32_t>(std::stoul(line.substr(line.find(' ') + 1, 8), nullptr, 16));
        ASSERT_TRUE(address >= begin && address <= end) << line;
    }

    const std::string windowPath =
        ::testing::TempDir() + "gdb_trace_window_" + std::to_string(::getpid()) + ".txt";
    ChildProcess windowed({S3CEV40_RUNNER, "--no-album", "--time", "0.01", "--trace", windowPath,
                           "--trace-window", "0.005:0.0051", GDB_TEST_IMAGE});
    ASSERT_EQ(windowed.wait(kDeadline), 0) << windowed.err();
    const auto inWindow = lines(windowPath);
    ASSERT_GT(inWindow.size(), 100u);
    for (const std::string& line : inWindow) {
        const double time = std::stod(line);
        ASSERT_TRUE(time >= 0.005 && time < 0.0051) << line;
    }
}

TEST(GdbRunner, FaultReportNamesTheFunctionAndSourceLine) {
    int faultLine = 0;
    {
        std::ifstream source(GDB_TEST_SOURCE);
        std::string line;
        for (int number = 1; std::getline(source, line); ++number) {
            if (contains(line, "return *(volatile uint32*)NOWHERE;")) faultLine = number;
        }
    }
    ASSERT_GT(faultLine, 0);
    ChildProcess runner({S3CEV40_RUNNER, "--no-album", "--time", "0.2", GDB_TEST_IMAGE});
    ASSERT_EQ(runner.wait(kDeadline), 3) << runner.err();
    // The board's own line names the access and the instruction; ours says where that is.
    const std::size_t access = runner.err().find("read 0x0a000000 0x");
    ASSERT_NE(access, std::string::npos) << runner.err();
    const std::string instruction = runner.err().substr(access + 16, 10);
    const std::string expected = "data abort at " + instruction +
                                 " in read_nowhere() at " GDB_TEST_SOURCE ":" +
                                 std::to_string(faultLine) + " (ARM state)";
    EXPECT_TRUE(contains(runner.err(), expected)) << runner.err();
}

}  // namespace
}  // namespace emu::gdb

namespace emu::gdb {
namespace {

TEST(GdbRunner, MonitorResetStartsOverAndLoadRunsASecondImage) {
    if (!haveGdb()) GTEST_SKIP() << "gdb-multiarch is not installed";
    std::string port;
    auto runner = startRunner({"--time", "30"}, SLIDESHOW_IMAGE, port);
    ASSERT_FALSE(port.empty()) << runner->err();
    const std::string out = runGdb(
        port, SLIDESHOW_IMAGE,
        {"break main", "continue", "monitor time", "monitor reset",
         "maintenance flush register-cache", "printf \"after-reset pc=%x\\n\", $pc", "continue",
         "printf \"again-at-main=%d\\n\", $pc == (unsigned)&main", "monitor time", "monitor help",
         "delete", "file " HELLO_IMAGE, "load", "jump *0x0c100000", "kill"});
    EXPECT_TRUE(contains(out, "board switched off and on at board time")) << out;
    EXPECT_TRUE(contains(out, "after-reset pc=0\n")) << out;
    EXPECT_TRUE(contains(out, "again-at-main=1")) << out;
    EXPECT_TRUE(contains(out, "monitor reset\n    switch the board off and on")) << out;
    EXPECT_TRUE(contains(out, "Loading section .text")) << out;
    EXPECT_TRUE(contains(out, "Start address 0x0c100000")) << out;
    EXPECT_EQ(runner->wait(kDeadline), 0) << runner->err();
    // The second image ran: its console text follows the slideshow's banner.
    EXPECT_TRUE(contains(runner->out(), "hello from the test image\n")) << runner->out();
}

// The frames of the backtrace printed after `marker` (up to the next marker line).
std::vector<std::string> framesAfter(const std::string& out, const std::string& marker) {
    std::vector<std::string> frames;
    std::size_t at = out.find(marker + "\n");
    if (at == std::string::npos) return frames;
    std::istringstream lines(out.substr(at + marker.size() + 1));
    for (std::string line; std::getline(lines, line) && line.rfind("==", 0) != 0;)
        if (line.size() > 1 && line[0] == '#') frames.push_back(line);
    return frames;
}

// bt ends, and shows the way back to main, wherever the firmware is stopped: in the start-up,
// in a delay loop, in the keypad's interrupt handler (through the exception, with the board
// script's unwinder) and in a function that handler calls, and in Thumb code.
TEST(GdbRunner, BacktracesEndEverywhereTheFirmwareCanStop) {
    if (!haveGdb()) GTEST_SKIP() << "gdb-multiarch is not installed";
    struct Stop {
        const char* marker;
        std::vector<std::string> framesInOrder;  // function names, innermost first
    };
    const std::vector<Stop> stops = {
        {"==start-up==", {"sys_init", "main"}},
        {"==delay-loop==", {"countdown", "sw_delay_ms", "main"}},
        {"==keypad-handler==", {"isr_keypad", "countdown", "sw_delay_ms", "main"}},
        {"==called-by-handler==", {"keypad_settle", "isr_keypad"}},
    };
    std::string port;
    // The first key leaves the splash screen; the second comes while the show waits in a delay
    // (the delay loop's stop comes between the two).
    auto runner =
        startRunner({"--time", "20", "--key", "1@2.5", "--key", "3@4.1"}, SLIDESHOW_IMAGE, port);
    ASSERT_FALSE(port.empty()) << runner->err();
    const std::string out = runGdb(port, SLIDESHOW_IMAGE,
                                   {"break sys_init",
                                    "continue",
                                    "echo ==start-up==\\n",
                                    "bt 20",
                                    "delete",
                                    "break sw_delay_ms",
                                    "continue",
                                    "delete",
                                    "break countdown",
                                    "continue",
                                    "echo ==delay-loop==\\n",
                                    "bt 20",
                                    "delete",
                                    "break isr_keypad",
                                    "continue",
                                    "echo ==keypad-handler==\\n",
                                    "bt 20",
                                    "break keypad_settle",
                                    "continue",
                                    "echo ==called-by-handler==\\n",
                                    "bt 20",
                                    "echo ==end==\\n",
                                    "kill"},
                                   true);
    for (const auto& stop : stops) {
        const auto frames = framesAfter(out, stop.marker);
        EXPECT_GE(frames.size(), stop.framesInOrder.size()) << stop.marker << "\n" << out;
        EXPECT_LE(frames.size(), 10u) << stop.marker << "\n" << out;
        std::size_t next = 0;
        for (const auto& frame : frames)
            if (next < stop.framesInOrder.size() &&
                contains(frame, stop.framesInOrder[next] + " ("))
                ++next;
        EXPECT_EQ(next, stop.framesInOrder.size())
            << stop.marker << ": not every expected function, in order\n"
            << out;
    }
    runner->wait(kDeadline);

    auto thumbRunner = startRunner({"--no-album", "--time", "2"}, GDB_TEST_IMAGE, port);
    ASSERT_FALSE(port.empty()) << thumbRunner->err();
    const std::string thumb =
        runGdb(port, GDB_TEST_IMAGE,
               {"break thumb_accumulate", "continue", "stepi 3", "echo ==thumb==\\n", "bt 20",
                "delete", "continue", "echo ==abort==\\n", "bt 20", "echo ==end==\\n", "kill"},
               true);
    // In Thumb code; then stopped at the vector of a data abort no handler takes, from where
    // the backtrace goes on into the function that faulted.
    for (const auto& [marker, innermost] :
         {std::pair{"==thumb==", "thumb_accumulate ("}, std::pair{"==abort==", "read_nowhere ("}}) {
        const auto frames = framesAfter(thumb, marker);
        ASSERT_GE(frames.size(), 2u) << marker << "\n" << thumb;
        EXPECT_LE(frames.size(), 10u) << marker << "\n" << thumb;
        EXPECT_TRUE(contains(frames[0] + frames[1], innermost)) << marker << "\n" << thumb;
        EXPECT_TRUE(contains(frames.back(), "main ()")) << marker << "\n" << thumb;
    }
    thumbRunner->wait(kDeadline);
}

TEST(GdbRunner, TraceRangeTakesAFunctionName) {
    const std::string path = ::testing::TempDir() + "gdb_trace_function.txt";
    ChildProcess ranged({S3CEV40_RUNNER, "--no-album", "--time", "0.001", "--trace", path,
                         "--trace-range", "thumb_accumulate", GDB_TEST_IMAGE});
    ASSERT_EQ(ranged.wait(kDeadline), 0) << ranged.err();
    const board::ElfFile image = board::ElfFile::load(GDB_TEST_IMAGE);
    const board::ElfSymbol* function = image.find("thumb_accumulate");
    ASSERT_NE(function, nullptr);
    const std::uint32_t begin = function->value & ~1u;
    const auto traced = lines(path);
    ASSERT_GT(traced.size(), 10u);
    for (const std::string& line : traced) {
        const auto address =
            static_cast<std::uint32_t>(std::stoul(line.substr(line.find(' ') + 1, 8), nullptr, 16));
        ASSERT_TRUE(address >= begin && address < begin + function->size) << line;
    }
    ChildProcess unknown({S3CEV40_RUNNER, "--no-album", "--time", "0.001", "--trace", path,
                          "--trace-range", "no_such_function", GDB_TEST_IMAGE});
    EXPECT_EQ(unknown.wait(kDeadline), 2);
    EXPECT_TRUE(contains(unknown.err(), "no_such_function: no such function")) << unknown.err();
}

}  // namespace
}  // namespace emu::gdb
