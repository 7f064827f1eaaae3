// The network utilities of the board-support library on the emulated board (net test
// image): the byte-wise memory routines (also as the target of the compiler's own fill
// calls), the shift-register generator, the Internet checksum, and the protocol header
// printers and frame dump on real frames, compared character for character with what the
// console sent. Frames are placed at odd addresses, so every multi-byte field must be read
// byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness/harness.h"

using emu::harness::Firmware;
using emu::harness::FirmwareOptions;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Free SDRAM between the album's bitmaps and the stacks. ODD is deliberately misaligned.
constexpr std::uint32_t SCRATCH = 0x0C400000;
constexpr std::uint32_t ODD = SCRATCH + 0x1001;
constexpr std::uint32_t OTHER = SCRATCH + 0x2003;

// A TCP segment's IPv4 header with DF set and its correct checksum (0xb1e6), 172.16.10.99
// to 172.16.10.12, 60 bytes in all.
const Bytes IPV4_TCP_DF = {0x45, 0x00, 0x00, 0x3c, 0x1c, 0x46, 0x40, 0x00, 0x40, 0x06,
                           0xb1, 0xe6, 0xac, 0x10, 0x0a, 0x63, 0xac, 0x10, 0x0a, 0x0c};

// ARP for IPv4 over Ethernet: 00:11:22:33:44:55 (192.168.1.10) asks for 192.168.1.1, and
// the answer from 00:1a:2b:3c:4d:5e.
Bytes arp(std::uint8_t opHigh, std::uint8_t opLow) {
    Bytes frame = {0x00, 0x01, 0x08, 0x00, 0x06, 0x04, opHigh, opLow};
    const Bytes request = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 192, 168, 1, 10,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 192, 168, 1, 1};
    const Bytes reply = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 192, 168, 1, 1,
                         0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 192, 168, 1, 10};
    const Bytes& body = opLow == 2 ? reply : request;
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

class Net : public testing::Test {
protected:
    Net() : fw_(options()) {}

    static FirmwareOptions options() {
        FirmwareOptions result;
        result.elf = std::string(S3CEV40_FIRMWARE_DIR) + "/firmware-tests/net/net/net.elf";
        return result;
    }

    void SetUp() override {
        fw_.call("sys_init", {}, 5.0);
        drain();  // the end of the banner
        fw_.clearConsole();
    }

    // Waits until the transmit FIFO has emptied onto the line.
    void drain() { fw_.runFor(0.005); }

    // What a printer sends for the bytes placed at `address`.
    std::string printed(std::string_view printer, const Bytes& bytes, std::uint32_t address = ODD) {
        fw_.writeBytes(address, bytes);
        fw_.clearConsole();
        fw_.call(printer, {address});
        drain();
        return fw_.console();
    }

    std::string dumped(const Bytes& bytes, std::uint32_t length) {
        fw_.writeBytes(ODD, bytes);
        fw_.clearConsole();
        fw_.call("uart0_putFrame", {ODD, length}, 60.0);
        drain();
        return fw_.console();
    }

    std::uint32_t checksum(const Bytes& bytes, std::uint32_t address = ODD) {
        fw_.writeBytes(address, bytes);
        return fw_.call("checksum", {address, static_cast<std::uint32_t>(bytes.size())});
    }

    Firmware fw_;
};

// --- memory routines ----------------------------------------------------------------------

TEST_F(Net, MemcmpReturnsTheFirstDifferenceModulo256) {
    struct Case {
        Bytes first, second;
        std::uint32_t length;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {{0x61, 0x62, 0x63}, {0x61, 0x62, 0x64}, 3, 0xFF},  // 0x63 - 0x64
        {{0x61, 0x62, 0x64}, {0x61, 0x62, 0x63}, 3, 0x01},  // swapped
        {{0x01}, {0x02}, 1, 0xFF},                          // 1 - 2 ...
        {{0xFF}, {0x00}, 1, 0xFF},                          // ... and 255 - 0 look alike
        {{0x10, 0x05}, {0x20, 0x00}, 2, 0xF0},              // the first difference decides
        {{0x61, 0x62, 0x63}, {0x61, 0x62, 0x64}, 2, 0x00},  // differs only past the length
        {{0x01}, {0x02}, 0, 0x00},                          // nothing compared
        {Bytes(300, 0xA7), Bytes(300, 0xA7), 300, 0x00},
    };
    for (const Case& c : cases) {
        fw_.writeBytes(ODD, c.first);
        fw_.writeBytes(OTHER, c.second);
        EXPECT_EQ(fw_.call("memcmp", {ODD, OTHER, c.length}), c.expected)
            << "length " << c.length << ", first byte " << int(c.first[0]) << " vs "
            << int(c.second[0]);
    }
}

TEST_F(Net, MemsetStoresExactlyItsBytes) {
    const std::uint32_t guard = 16;
    fw_.writeBytes(ODD - guard, Bytes(240 + 2 * guard, 0x5A));
    fw_.call("memset", {ODD, 0, 240});
    const Bytes after = fw_.readBytes(ODD - guard, 240 + 2 * guard);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + guard), Bytes(guard, 0x5A));
    EXPECT_EQ(Bytes(after.begin() + guard, after.begin() + guard + 240), Bytes(240, 0x00));
    EXPECT_EQ(Bytes(after.begin() + guard + 240, after.end()), Bytes(guard, 0x5A));

    fw_.call("memset", {ODD + 3, 0xC3, 5});
    EXPECT_EQ(fw_.readBytes(ODD + 2, 7), (Bytes{0, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0}));
}

TEST_F(Net, MemoryRoutinesWithLengthZeroTouchNoMemory) {
    unsigned accesses = 0;
    auto count = [&](std::uint32_t, unsigned, std::uint32_t, std::uint32_t) { ++accesses; };
    const int writes = fw_.watchWrites(SCRATCH, SCRATCH + 0x3000, count);
    const int reads = fw_.watchReads(SCRATCH, SCRATCH + 0x3000, count);
    fw_.call("memset", {ODD, 0xEE, 0});
    fw_.call("memcpy", {ODD, OTHER, 0});
    EXPECT_EQ(fw_.call("memcmp", {ODD, OTHER, 0}), 0u);
    EXPECT_EQ(accesses, 0u);
    fw_.removeWatch(writes);
    fw_.removeWatch(reads);
}

TEST_F(Net, MemcpyCopiesForwardsByteByByte) {
    fw_.writeBytes(OTHER, Bytes{1, 2, 3, 4, 5, 6, 7});
    fw_.writeBytes(ODD, Bytes(9, 0xEE));
    fw_.call("memcpy", {ODD + 1, OTHER, 7});
    EXPECT_EQ(fw_.readBytes(ODD, 9), (Bytes{0xEE, 1, 2, 3, 4, 5, 6, 7, 0xEE}));

    // Overlapping with the destination above the source: bytes already written are read
    // again, so the first byte runs through the whole area.
    fw_.writeBytes(ODD, Bytes{'A', 'B', 'C', 'D', 'E'});
    fw_.call("memcpy", {ODD + 1, ODD, 4});
    EXPECT_EQ(fw_.readBytes(ODD, 5), (Bytes{'A', 'A', 'A', 'A', 'A'}));
}

// The compiler clears a zero-initialised local array with a call of its own to memset; that
// call must reach the library's routine and leave the array cleared on a dirty stack.
TEST_F(Net, GeneratedFillCallsReachTheLibraryMemset) {
    const std::uint32_t sp = fw_.reg(13);
    fw_.writeBytes(sp - 1024, Bytes(1024, 0xFF));  // stale data where the array will lie
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint32_t> fills;
    const int hook = fw_.onEntry("memset", [&] {
        fills.push_back(fw_.reg(1));
        lengths.push_back(fw_.reg(2));
    });
    EXPECT_EQ(fw_.call("zeroed_local_sum", {7}), 7u);
    EXPECT_EQ(fw_.call("zeroed_local_sum", {0}), 0u);
    fw_.removeHook(hook);
    ASSERT_EQ(lengths.size(), 2u) << "the array was not cleared through memset";
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_EQ(fills[i], 0u);
        // The compiler may store the first word itself and clear the rest with memset.
        EXPECT_GE(lengths[i], 232u);
        EXPECT_LE(lengths[i], 240u);
    }
}

// --- random and checksum --------------------------------------------------------------------

TEST_F(Net, RandomRunsTheShiftRegisterSequence) {
    // From the initial state 0.
    const std::vector<std::uint32_t> expected = {0x1, 0x2, 0x4, 0x9, 0x12, 0x24, 0x49, 0x92};
    std::vector<std::uint32_t> seen;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        seen.push_back(fw_.call("random", {0}));
    }
    EXPECT_EQ(seen, expected);

    // A seed restarts the sequence.
    EXPECT_EQ(fw_.call("random", {1}), 2u);
    EXPECT_EQ(fw_.call("random", {0}), 4u);
    // 0x80000000: taps give 1, so a 0 is shifted in.
    EXPECT_EQ(fw_.call("random", {0x80000000}), 0u);

    // All ones is the fixed point.
    EXPECT_EQ(fw_.call("random", {0xFFFFFFFF}), 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fw_.call("random", {0}), 0xFFFFFFFFu);
    }
}

TEST_F(Net, ChecksumIsTheInternetChecksum) {
    struct Case {
        Bytes data;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {{}, 0xFFFF},
        {{0x61, 0x62, 0x63}, 0x3B9D},  // odd length: the last byte padded with zero
        {{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x220D},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01}, 0xFFFE},  // end-around carry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checksum(c.data), c.expected) << c.data.size() << " bytes";
        EXPECT_EQ(checksum(c.data, OTHER + 1), c.expected)
            << c.data.size() << " bytes, even address";
    }
    // A header that already holds its correct checksum sums to 0.
    EXPECT_EQ(checksum(IPV4_TCP_DF), 0u);
    Bytes damaged = IPV4_TCP_DF;
    damaged[8] = 0x3f;  // TTL one less
    EXPECT_EQ(checksum(damaged), 0x0100u);
}

// --- printers --------------------------------------------------------------------------------

TEST_F(Net, MacAndIpPrintTheirFields) {
    fw_.writeBytes(ODD, Bytes{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
    fw_.call("uart0_putMac", {ODD});
    drain();
    EXPECT_EQ(fw_.console(), "00:1a:2b:3c:4d:5e");

    const std::vector<std::pair<std::uint32_t, std::string>> addresses = {
        {0x0A000001, "10.0.0.1"},
        {0xC0A8010A, "192.168.1.10"},
        {0xFFFFFFFF, "255.255.255.255"},
        {0x00000000, "0.0.0.0"},
    };
    for (const auto& [address, text] : addresses) {
        fw_.clearConsole();
        fw_.call("uart0_putIp", {address});
        drain();
        EXPECT_EQ(fw_.console(), text);
    }
}

TEST_F(Net, EthernetHeaderOfABroadcast) {
    const Bytes header = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00,
                          0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x00};
    EXPECT_EQ(printed("uart0_putEthHeader", header),
              "Cabecera Ethernet:\n"
              "Tipo: 800 SRC: 00:11:22:33:44:55 -> DST: ff:ff:ff:ff:ff:ff\n");
    Bytes arpFrame = header;
    arpFrame[6] = 0x02;
    arpFrame[13] = 0x06;
    EXPECT_EQ(printed("uart0_putEthHeader", arpFrame, OTHER),
              "Cabecera Ethernet:\n"
              "Tipo: 806 SRC: 02:11:22:33:44:55 -> DST: ff:ff:ff:ff:ff:ff\n");
}

TEST_F(Net, ArpRequestReplyAndUnknownOperation) {
    EXPECT_EQ(printed("uart0_putArpHeader", arp(0x00, 0x01)),
              "Cabecera ARP:\n"
              "Operacion:   REQUEST\n"
              "MAC origen:  00:11:22:33:44:55\n"
              "IP origen:   192.168.1.10\n"
              "MAC destino: 00:00:00:00:00:00\n"
              "IP destino:  192.168.1.1\n");
    EXPECT_EQ(printed("uart0_putArpHeader", arp(0x00, 0x02), OTHER),
              "Cabecera ARP:\n"
              "Operacion:   REPLY\n"
              "MAC origen:  00:1a:2b:3c:4d:5e\n"
              "IP origen:   192.168.1.1\n"
              "MAC destino: 00:11:22:33:44:55\n"
              "IP destino:  192.168.1.10\n");
    // The operation is a 16-bit field: 0x0101 is neither a request nor a reply.
    for (const auto& [high, low] :
         {std::pair<std::uint8_t, std::uint8_t>{0x00, 0x03}, {0x01, 0x01}}) {
        const std::string text = printed("uart0_putArpHeader", arp(high, low));
        EXPECT_EQ(text.substr(0, text.find("MAC")), "Cabecera ARP:\nOperacion:   UNKNOWN\n");
    }
}

TEST_F(Net, IpHeaderOfTcpWithDontFragment) {
    EXPECT_EQ(printed("uart0_putIpHeader", IPV4_TCP_DF),
              "Cabecera IP:\n"
              "Version:    4\n"
              "Protocolo:  TCP\n"
              "IP origen:  172.16.10.99\n"
              "IP destino: 172.16.10.12\n"
              "Tamanno:    60\n"
              "Offset:     0\n"
              "Flags:      DF \n");
}

TEST_F(Net, IpHeaderOfFragmentsAndOtherProtocols) {
    struct Case {
        std::uint8_t offHigh, offLow, protocol;
        std::string protocolLine, offsetLine, flagsLine;
    };
    const std::vector<Case> cases = {
        // More fragments follow, this one at 185 units of 8 bytes (printed raw).
        {0x20, 0xb9, 17, "Protocolo:  UDP\n", "Offset:     185\n", "Flags:      MF \n"},
        // Both flags (not a valid datagram, printed as it stands), largest offset.
        {0x7f, 0xff, 1, "Protocolo:  ICMP\n", "Offset:     8191\n", "Flags:      DF MF \n"},
        {0x00, 0x00, 47, "Protocolo:  UNKNOWN\n", "Offset:     0\n", "Flags:      \n"},
    };
    for (const Case& c : cases) {
        Bytes header = {0x45, 0x00, 0x05, 0xdc, 0xab, 0xcd, c.offHigh, c.offLow, 0x40, c.protocol,
                        0x00, 0x00, 10,   0,    0,    1,    255,       255,      255,  255};
        EXPECT_EQ(printed("uart0_putIpHeader", header),
                  "Cabecera IP:\n"
                  "Version:    4\n" +
                      c.protocolLine +
                      "IP origen:  10.0.0.1\n"
                      "IP destino: 255.255.255.255\n"
                      "Tamanno:    1500\n" +
                      c.offsetLine + c.flagsLine);
    }
}

TEST_F(Net, IcmpHeaders) {
    struct Case {
        std::uint8_t type, code;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {8, 0, "Cabecera ICMP:\nTipo:    ECHO REQUEST\nCodigo : 0x0\n"},
        {0, 0, "Cabecera ICMP:\nTipo:    ECHO REPLY\nCodigo : 0x0\n"},
        {3, 13, "Cabecera ICMP:\nTipo:    UNKNOWN\nCodigo : 0xd\n"},  // destination unreachable
    };
    for (const Case& c : cases) {
        const Bytes header = {c.type, c.code, 0xf7, 0xfc, 0x12, 0x34, 0x00, 0x01};
        EXPECT_EQ(printed("uart0_putIcmpHeader", header), c.expected);
    }
}

TEST_F(Net, UdpHeaderOfADnsAnswer) {
    // From port 53 to 50000 (above the signed 16-bit range), 44 bytes.
    const Bytes header = {0x00, 0x35, 0xc3, 0x50, 0x00, 0x2c, 0x8e, 0x21};
    EXPECT_EQ(printed("uart0_putUdpHeader", header),
              "Cabecera UDP\n"
              "Puerto origen:  53\n"
              "Puerto destino: 50000\n"
              "Tamanno:        44\n");
}

TEST_F(Net, FrameDumpInLinesOfTenBytes) {
    Bytes frame = IPV4_TCP_DF;
    frame.insert(frame.end(), {0xc3, 0x50, 0x00, 0x50, 0xff});
    EXPECT_EQ(dumped(frame, 0), "");
    EXPECT_EQ(dumped(frame, 10), "    00000 - 45:00:00:3c:1c:46:40:00:40:06:\n");
    EXPECT_EQ(dumped(frame, 25),
              "    00000 - 45:00:00:3c:1c:46:40:00:40:06:\n"
              "    00010 - b1:e6:ac:10:0a:63:ac:10:0a:0c:\n"
              "    00020 - c3:50:00:50:ff:\n");
    EXPECT_EQ(dumped(frame, 1), "    00000 - 45:\n");
}

// The offset keeps five digits across every power of ten.
TEST_F(Net, FrameDumpOffsetsArePaddedToFiveDigits) {
    Bytes frame(10001);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i);
    }
    const std::string text = dumped(frame, 10001);
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = text.find('\n', begin);
        ASSERT_NE(end, std::string::npos) << "unterminated last line";
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines[9], "    00090 - 5a:5b:5c:5d:5e:5f:60:61:62:63:");
    EXPECT_EQ(lines[10].substr(0, 12), "    00100 - ");
    EXPECT_EQ(lines[99].substr(0, 12), "    00990 - ");
    EXPECT_EQ(lines[100].substr(0, 12), "    01000 - ");
    EXPECT_EQ(lines[999].substr(0, 12), "    09990 - ");
    EXPECT_EQ(lines[1000], "    10000 - 10:");  // byte 10000 = 0x2710
}

}  // namespace
