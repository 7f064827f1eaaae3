// The remote protocol without sockets: the packet parser and encoder, and the session's
// replies against a real board with the gdb test image loaded, then a seeded fuzz of both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "common/hex.h"
#include "gdb/packet.h"
#include "gdb/session.h"
#include "gdb/target_description.h"
#include "soc/device.h"
#include "soc/uart.h"

namespace emu::gdb {
namespace {

using Kind = PacketEvent::Kind;

// Each call has a fresh parser, so no half-read packet carries over from one case to the next. The
// bytes go in with a single push.
std::vector<PacketEvent> parseAll(std::string_view bytes) {
    PacketParser parser;
    std::vector<PacketEvent> events;
    parser.push(bytes, events);
    return events;
}

TEST(PacketParser, FramesPacketsInterruptsAndAcknowledgements) {
    struct Case {
        std::string bytes;
        std::vector<std::pair<Kind, std::string>> events;
    };
    // One byte over the limit, so it must come out as Oversized with no payload. The last case
    // below has exactly kMaxPayload bytes and must be accepted, which pins the limit from both
    // sides.
    const std::string oversized = encodePacket(std::string(PacketParser::kMaxPayload + 1, 'a'));
    // The checksum is the sum of the payload bytes modulo 256 in two hex digits: "g" is 0x67,
    // hence #67, and an empty payload sums to 00. A digit that is not hex, as in #6G, counts as a
    // bad checksum. Bytes before the "$" that mean nothing are skipped without an event.
    const std::vector<Case> cases{
        {"$g#67", {{Kind::Packet, "g"}}},
        {"$g#6G", {{Kind::BadChecksum, ""}}},
        {"$g#00", {{Kind::BadChecksum, ""}}},
        {"$#00", {{Kind::Packet, ""}}},
        {"\x03+-", {{Kind::Interrupt, ""}, {Kind::Ack, ""}, {Kind::Nak, ""}}},
        {"noise" + encodePacket("m0,4"), {{Kind::Packet, "m0,4"}}},
        // A packet abandoned half-way is dropped when the next one starts.
        {"$abc" + encodePacket("?"), {{Kind::Packet, "?"}}},
        // 0x03 inside a packet is data, not an interrupt.
        {encodePacket("X0,1:\x03"), {{Kind::Packet, "X0,1:\x03"}}},
        {oversized + encodePacket("g"), {{Kind::Oversized, ""}, {Kind::Packet, "g"}}},
        {encodePacket(std::string(PacketParser::kMaxPayload, 'b')),
         {{Kind::Packet, std::string(PacketParser::kMaxPayload, 'b')}}},
    };
    for (const Case& c : cases) {
        const auto events = parseAll(c.bytes);
        // Asserted, since the loop below indexes both lists by the same position.
        ASSERT_EQ(events.size(), c.events.size()) << c.bytes.substr(0, 40);
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, c.events[i].first) << c.bytes.substr(0, 40);
            EXPECT_EQ(events[i].payload, c.events[i].second) << c.bytes.substr(0, 40);
        }
    }
}

TEST(PacketCodings, EncodeEscapeAndHex) {
    // 'O' is 0x4f and 'K' is 0x4b, which add up to 0x9a.
    EXPECT_EQ(encodePacket("OK"), "$OK#9a");
    // The length is given because the data ends in a zero byte, which a plain C string would lose.
    const std::string binary{"a$b#c}d*e\x00", 10};
    const std::string escaped = escapeBinary(binary);
    // '}' is not in this set, as it is the escape character itself and so does appear in escaped
    // data.
    EXPECT_EQ(escaped.find_first_of("$#*"), std::string::npos);
    EXPECT_EQ(unescapeBinary(escaped), binary);
    // A '}' at the end has no byte after it to unescape, so the whole string is refused.
    EXPECT_EQ(unescapeBinary("ab}"), std::nullopt);

    EXPECT_EQ(toHex("\x01\xfe"), "01fe");
    EXPECT_EQ(fromHex("01FE"), std::string("\x01\xfe"));
    EXPECT_EQ(fromHex("0"), std::nullopt);
    EXPECT_EQ(fromHex("0g"), std::nullopt);
    // Register and memory words travel lowest byte first: 0x12345678 goes out as 78, 56, 34, 12.
    EXPECT_EQ(wordToHexLittleEndian(0x12345678), "78563412");
    EXPECT_EQ(wordFromHexLittleEndian("78563412"), 0x12345678u);
    EXPECT_EQ(wordFromHexLittleEndian("7856341"), std::nullopt);
    EXPECT_EQ(parseHexNumber("0c100000"), 0x0c100000u);
    // Leading zeros do not count against the 32 bits, so twelve digits still read as 0x12, whereas
    // 100000000 is 2 to the 32nd and one too large.
    EXPECT_EQ(parseHexNumber("000000000012"), 0x12u);
    EXPECT_EQ(parseHexNumber("100000000"), std::nullopt);
    EXPECT_EQ(parseHexNumber(""), std::nullopt);
    EXPECT_EQ(parseHexNumber("-1"), std::nullopt);
}

// The session works on the board beside it. Members are destroyed in reverse order, so declaring
// the board first keeps it alive until the session is gone. The image is loaded before the session
// is created.
class SessionTest : public ::testing::Test {
protected:
    SessionTest() {
        board.loadElf(GDB_TEST_IMAGE);
        session = std::make_unique<Session>(board);
    }
    std::string reply(std::string_view payload) {
        // An empty packet is a real reply, meaning that the request is not supported, so a missing
        // packet needs a text of its own to be told apart.
        return session->handle(payload).packet.value_or("<none>");
    }
    // The symbol of a Thumb function has bit 0 set to mark the instruction set. The program
    // counter and breakpoint addresses do not carry that bit, so it is cleared here.
    std::uint32_t symbol(std::string_view name) { return board.image()->find(name)->value & ~1u; }

    board::Board board;
    std::unique_ptr<Session> session;
};

TEST_F(SessionTest, AnswersMalformedAndUnsupportedPacketsWithErrorsOrEmpty) {
    // The replies tell kinds of failure apart: empty for a packet that is not supported, E03 for
    // memory that does not take the access, E02 for M, X or P data that cannot be decoded, and E01
    // for bad or missing parameters. Registers are numbered in hex: 2c is 44, and the last one is
    // 43. A two-byte watchpoint at ffffffff would run past the top of the address space.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"qNoSuchQuery", ""},
        {"!", ""},
        {"Z9,0,4", ""},
        {"m0a000000,4", "E03"},  // nothing answers there
        {"mzz,4", "E01"},
        {"m0c100000", "E01"},
        {"M0c200000,2:zz11", "E02"},
        {"M0c200000,3:0011", "E01"},
        {"Mffffffff,2:0011", "E03"},
        {"X0c200000,1:}", "E02"},
        {"p2c", "E01"},  // one past the last register
        {"pzz", "E01"},
        {"P0=123", "E02"},
        {"P0", "E01"},
        {"G123", "E01"},
        {"Z2,0c200000,0", "E01"},
        {"Z2,ffffffff,2", "E01"},
        {"vCont;x", "E01"},
        {"vCont;s:2", "E01"},  // no such thread
        {"qXfer:features:read:other.xml:0,10", "E00"},
        {"qXfer:features:read:target.xml:ffff,10", "E01"},
        {"czz", "E01"},
    };
    for (const auto& [payload, expected] : cases) EXPECT_EQ(reply(payload), expected) << payload;
}

TEST_F(SessionTest, MonitorListsTheBoardsPendingEventsByName) {
    const auto monitor = [&](std::string_view command) {
        // Command and answer both travel as hex. An error such as E01 has an odd number of digits
        // and does not decode, so it shows up as "<not hex>" instead of passing for text.
        return fromHex(reply("qRcmd," + toHex(command))).value_or("<not hex>");
    };
    // Pressed at 0.5 s and held for 0.1 s, so the release is due at 0.6 s.
    board.pressKey(5, 0.5, 0.1);  // at power-on, where the watchdog counts
    const std::string events = monitor("events");
    EXPECT_NE(events.find("watchdog expiry\n"), std::string::npos) << events;
    EXPECT_NE(events.find("0.500000000 s  key 5 press"), std::string::npos) << events;
    EXPECT_NE(events.find("0.600000000 s  key 5 release"), std::string::npos) << events;
    EXPECT_LT(events.find("key 5 press"), events.find("key 5 release")) << "earliest first";

    const std::string help = monitor("help");
    for (const char* command : {"monitor time", "monitor events", "monitor help"})
        EXPECT_NE(help.find(command), std::string::npos) << help;
    // An empty command gives the same text as help.
    EXPECT_EQ(monitor(""), help);
    EXPECT_EQ(monitor("nonsense"), "unknown monitor command 'nonsense' (try: monitor help)\n");
}

// The board runs the same 0.2 s twice, once after the save and once after the restore. Console,
// event count and cycle count must agree between the two runs, which fails if the snapshot leaves
// out state that affects them.
TEST_F(SessionTest, MonitorSaveAndRestorePutTheBoardBackWhereItWas) {
    const auto monitor = [&](const std::string& command) {
        return fromHex(reply("qRcmd," + toHex(command))).value_or("<not hex>");
    };
    // The process id keeps test runs that go on at the same time from sharing a file.
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("gdb_monitor_save_" + std::to_string(::getpid()) + ".snap"))
                                 .string();
    // Press at 0.15 s and release at 0.25 s both fall between the save at 0.1 s and the end of the
    // run at 0.3 s, so the snapshot has to hold events that are still pending.
    board.pressKey(3, 0.15, 0.1);  // still to come when saved
    board.runFor(0.1);
    EXPECT_EQ(monitor("save " + file), "board saved in " + file + "\n");
    const std::uint64_t savedCycles = board.cycles();
    char savedAt[64];
    // Formatted before the board runs on, while its clock still shows the time of the save. The
    // text stops before the pc value, so it serves as a prefix.
    std::snprintf(savedAt, sizeof savedAt, "board restored at %.9f s, pc ", board.seconds());
    board.runFor(0.2);
    const std::string console = board.console();
    const auto events = board.events().size();
    const std::uint64_t cycles = board.cycles();

    const std::string restored = monitor("restore " + file);
    EXPECT_TRUE(restored.starts_with(savedAt)) << restored;
    EXPECT_EQ(board.cycles(), savedCycles);
    board.runFor(0.2);
    EXPECT_EQ(board.console(), console);
    EXPECT_EQ(board.events().size(), events);
    EXPECT_EQ(board.cycles(), cycles);
    std::filesystem::remove(file);

    EXPECT_EQ(monitor("save"), "monitor save needs a FILE\n");
    // A file that cannot be opened comes back as text in the reply and does not throw out of the
    // session.
    EXPECT_NE(monitor("restore /no/such.snap").find("/no/such.snap: cannot open"),
              std::string::npos);
}

TEST_F(SessionTest, ReadsAndWritesRegistersAndMemoryThroughTheBus) {
    // Four bytes for a register make eight hex digits.
    EXPECT_EQ(reply("g").size(), registers().size() * 8);
    EXPECT_EQ(reply("P0=78563412"), "OK");
    EXPECT_EQ(board.cpu().reg(0), 0x12345678u);
    EXPECT_EQ(reply("p0"), "78563412");
    // Remote number 0x10 is the CPSR, 0x27 lr_abt (banked).
    EXPECT_EQ(reply("p10"), wordToHexLittleEndian(board.cpu().cpsr()));
    EXPECT_EQ(reply("P27=44332211"), "OK");
    // lr_abt is r14 of abort mode. It is read from its bank because reg(14) gives the register of
    // the mode the CPU is in.
    EXPECT_EQ(board.cpu().bankedReg(cpu::Mode::Abt, 14), 0x11223344u);

    // An odd address and an odd length, so the write cannot be made of whole words alone. The
    // SDRAM starts at 0x0c000000, which makes the first byte index 0x200001.
    EXPECT_EQ(reply("M0c200001,5:aabbccddee"), "OK");
    EXPECT_EQ(board.sdram()[0x200001], 0xaa);
    EXPECT_EQ(board.sdram()[0x200005], 0xee);
    EXPECT_EQ(reply("m0c200001,5"), "aabbccddee");
    // An escaped byte is sent XORed with 0x20: ']' (0x5d) stands for '}' (0x7d) and 0x03 for '#'
    // (0x23). The length of 2 counts the decoded bytes, not the four sent.
    EXPECT_EQ(reply("X0c200000,2:}]}\x03"), "OK");  // escaped '}' and '#'
    EXPECT_EQ(reply("m0c200000,2"), "7d23");
    // A device register: the interrupt controller's mask, through the bus.
    EXPECT_EQ(reply("M01e0000c,4:00000000"), "OK");
    EXPECT_EQ(reply("m01e0000c,4"), "00000000");
    // A read running off the end of what answers returns the part that does.
    EXPECT_EQ(reply("m0c7ffffe,4").size(), 4u);
}

// What a JTAG gdb server answers and loading scripts rely on: CRCs of memory (gdb's
// compare-sections), the register command with the banked names, reset init leaving the
// memory controller as the boot firmware sets it up, and resume/halt behind gdb's back.
TEST_F(SessionTest, AnswersTheJtagServerCommandsOfLoadingScripts) {
    // Unlike reply(), this also returns monitorRun, the run or halt request that goes with the
    // answer. A packet that is not hex is returned as it is, so an error code stays readable.
    const auto monitor = [&](std::string_view command) {
        SessionReply answer = session->handle("qRcmd," + toHex(command));
        const auto text = fromHex(answer.packet.value_or(""));
        return std::make_pair(text.value_or(answer.packet.value_or("<none>")), answer.monitorRun);
    };
    // CRC-32 with polynomial 0x04C11DB7, MSB first, no final inversion: "123456789" gives
    // the published check value 0x0376E6E7.
    EXPECT_EQ(reply("M0c200000,9:313233343536373839"), "OK");
    // The digits written above are the ASCII codes of "123456789". The CRC comes after a "C" with
    // its highest byte first, unlike register and memory words.
    EXPECT_EQ(reply("qCRC:c200000,9"), "C0376e6e7");
    EXPECT_EQ(reply("qCRC:a000000,4"), "E03");
    EXPECT_EQ(reply("qCRC:zz"), "E01");

    EXPECT_EQ(monitor("reg sp_irq 0x0c7ff400").first, "sp_irq (/32): 0x0c7ff400\n");
    // Setting sp_irq has to reach r13 of the IRQ bank, whatever mode the CPU is in.
    EXPECT_EQ(board.cpu().bankedReg(cpu::Mode::Irq, 13), 0x0C7FF400u);
    EXPECT_EQ(monitor("reg pc").first.substr(0, 4), "pc (");
    // A register can be given by its number as well as by its name, and the answer uses the name.
    EXPECT_EQ(monitor("reg 15 0x0c100000").first, "pc (/32): 0x0c100000\n");
    EXPECT_NE(monitor("reg").first.find("(32) sp_irq (/32): 0x0c7ff400\n"), std::string::npos);
    EXPECT_NE(monitor("reg sp_bogus").first.find("no register named 'sp_bogus'"),
              std::string::npos);
    EXPECT_NE(monitor("reg r0 lots").first.find("not a 32-bit number"), std::string::npos);

    // reset init: chip reset, watchdog off, memory controller programmed; the CPU at the
    // reset vector in supervisor mode with IRQ and FIQ disabled.
    EXPECT_EQ(reply("M01c80000,4:00000000"), "OK");
    const auto [text, run] = monitor("reset init");
    EXPECT_EQ(run, SessionReply::Monitor::Halt);
    EXPECT_NE(text.find("current mode: Supervisor\ncpsr: 0x"), std::string::npos) << text;
    EXPECT_EQ(board.cpu().reg(15), 0u);
    // 0xD3 is 0xC0, the two interrupt disable bits, plus 0x13 for supervisor mode, with the Thumb
    // bit clear.
    EXPECT_EQ(board.cpu().cpsr() & 0xFF, 0xD3u);
    const std::vector<std::uint32_t> values = board.memoryControllerValues();
    // Asserted before values[0] is read, and so that the loop below covers the whole block.
    ASSERT_EQ(values.size(), 13u);
    EXPECT_EQ(values[0], 0x22000000u);  // BWSCON: the SDRAM bank 32 bits wide
    // The registers lie four bytes apart. Reading them back through memory packets shows that the
    // values reached the controller itself and are not merely what the board says it would
    // program.
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        char packet[32];
        std::snprintf(packet, sizeof packet, "m%08x,4",
                      board::Board::kMemoryControllerBase + 4 * i);
        EXPECT_EQ(reply(packet), wordToHexLittleEndian(values[i])) << packet;
    }
    EXPECT_EQ(reply("m01d30000,4"), "00000000");  // WTCON

    // The session only reports the wish to resume or halt and leaves the running to its caller.
    // That is why the program counter below still holds exactly the address given with resume.
    EXPECT_EQ(monitor("resume").second, SessionReply::Monitor::Resume);
    EXPECT_EQ(monitor("resume 0x0c100000").second, SessionReply::Monitor::Resume);
    EXPECT_EQ(board.cpu().reg(15), 0x0C100000u);
    EXPECT_EQ(monitor("halt").second, SessionReply::Monitor::Halt);
    EXPECT_NE(monitor("reset frobnicate").first.find("unknown monitor command"), std::string::npos);
}

// The board-support library names every chip register it touches as an address constant:
// each one is a row of a device's register table at that address, and `monitor reg` answers
// it.
TEST_F(SessionTest, MonitorRegAnswersEveryRegisterTheFirmwareNames) {
    const auto monitor = [&](const std::string& command) {
        return fromHex(reply("qRcmd," + toHex(command))).value_or("<not hex>");
    };
    std::ifstream file(BSP_REGISTER_HEADER);
    ASSERT_TRUE(file) << BSP_REGISTER_HEADER;
    std::stringstream header;
    header << file.rdbuf();
    const std::string text = header.str();
    // Matches a define whose value is a dereferenced volatile uint32 pointer; group 1 is the name
    // and group 2 the address.
    const std::regex constant(R"(#define\s+(\w+)\s+\(\*\(volatile uint32\*\)(0x[0-9A-Fa-f]+)\))");
    unsigned named = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), constant);
         it != std::sregex_iterator(); ++it, ++named) {
        const std::string name = (*it)[1];
        const auto address = static_cast<std::uint32_t>(std::stoul((*it)[2], nullptr, 16));
        // Empty until a register table has the name, so a missing row cannot be mistaken for a
        // register at address 0.
        std::optional<std::uint32_t> tableAddress;
        for (const board::Board::MappedDevice& mapped : board.devices()) {
            for (const soc::Device::Register& reg : mapped.device->registers()) {
                if (reg.name == name) tableAddress = mapped.base + reg.offset;
            }
        }
        ASSERT_TRUE(tableAddress.has_value()) << name << " is in no register table";
        // Compared as hex text so that a mismatch prints addresses in the form the header uses.
        EXPECT_EQ(hex(*tableAddress), hex(address)) << name;
        const std::string answer = monitor("reg " + name);
        // Only the shape of the answer is checked, since the value differs from register to
        // register.
        EXPECT_TRUE(answer.starts_with(name + " (/32): 0x") && answer.ends_with("\n")) << answer;
    }
    // Every constant of the header was read (the pattern did not miss a spelling).
    std::size_t constants = 0;
    // Counts the bare cast, which is looser than the pattern above. A constant written with other
    // spacing would be counted here but not there, and the two totals would differ.
    for (std::size_t at = text.find("(volatile uint32*)"); at != std::string::npos;
         at = text.find("(volatile uint32*)", at + 1))
        ++constants;
    EXPECT_EQ(named, constants);
}

// `monitor regs DEVICE` and `monitor reg NAME` show what a read would give without its side
// effects (the received character stays in the FIFO); writes act as the CPU's would.
TEST_F(SessionTest, MonitorRegsShowsDeviceRegistersWithoutReadSideEffects) {
    const auto monitor = [&](const std::string& command) {
        return fromHex(reply("qRcmd," + toHex(command))).value_or("<not hex>");
    };
    // The board has not run yet, so this is the watchdog's value at power-on. The answer spells
    // the name as the register table does, whatever case was asked for.
    EXPECT_EQ(monitor("reg wtcon"), "WTCON (/32): 0x00008021\n");  // any case
    EXPECT_EQ(monitor("reg WTCON 0x20"), "WTCON (/32): 0x00000020\n");
    EXPECT_EQ(reply("m01d30000,4"), "20000000");  // the store reached the watchdog
    EXPECT_EQ(monitor("reg UCON0 0x5"), "UCON0 (/32): 0x00000005\n");  // receiver on
    // Asserted because the checks below need the character to have been accepted.
    ASSERT_TRUE(board.uart0().receive('x'));
    const std::string regs = monitor("regs uart0");
    // 0x78 is the 'x' just received. The 7 in UTRSTAT0 has its lowest bit set while a character
    // waits; after the CPU's read further down it is 6.
    EXPECT_NE(regs.find("URXH0      0x01d00024  0x00000078\n"), std::string::npos) << regs;
    EXPECT_NE(regs.find("UTRSTAT0   0x01d00010  0x00000007\n"), std::string::npos) << regs;
    // The second listing must equal the first, which also shows that the first did not take the
    // character.
    EXPECT_EQ(monitor("regs UART0"), regs);
    EXPECT_EQ(monitor("reg URXH0"), "URXH0 (/32): 0x00000078\n");
    // The CPU's read takes the character.
    const cpu::BusResult read = board.memory().read(soc::Uart::BASE + soc::Uart::URXH, 4,
                                                    cpu::AccessKind::NonSequential, false);
    EXPECT_EQ(read.value, 0x78u);
    EXPECT_EQ(monitor("reg UTRSTAT0"), "UTRSTAT0 (/32): 0x00000006\n");

    const std::string devices = monitor("regs");
    for (const char* line : {"  UART0                  0x01d00000  11 registers\n",
                             "  watchdog               0x01d30000  3 registers\n"})
        EXPECT_NE(devices.find(line), std::string::npos) << devices;
    EXPECT_EQ(monitor("regs nothing"), "no device named 'nothing' (monitor regs lists them)\n");
    EXPECT_NE(monitor("reg NOSUCH 1").find("no register named 'NOSUCH'"), std::string::npos);
    EXPECT_NE(monitor("help").find("monitor regs [DEVICE]"), std::string::npos);
}

TEST_F(SessionTest, DescribesTheTargetInChunks) {
    std::string xml;
    // The description is fetched in pieces of at most 0x100 bytes, starting at offset 0, until a
    // reply is marked as the last one.
    for (std::uint32_t offset = 0;;) {
        char request[64];
        std::snprintf(request, sizeof request, "qXfer:features:read:target.xml:%x,100", offset);
        const std::string chunk = reply(request);
        // An empty reply would make substr(1) throw and leave no marker to read at chunk[0].
        ASSERT_FALSE(chunk.empty());
        const auto data = unescapeBinary(std::string_view(chunk).substr(1));
        ASSERT_TRUE(data);
        xml += *data;
        // The offset moves on by the decoded size, because escapes can make the reply longer than
        // the data it stands for.
        offset += static_cast<std::uint32_t>(data->size());
        // 'l' marks the last piece and 'm' says that more follows. The last piece may hold data
        // too, so it is appended before the loop ends.
        if (chunk[0] == 'l') break;
        ASSERT_EQ(chunk[0], 'm');
    }
    EXPECT_EQ(xml, targetDescriptionXml());
    EXPECT_NE(xml.find("org.gnu.gdb.arm.core"), std::string::npos);
    EXPECT_NE(xml.find("<reg name=\"spsr_und\" bitsize=\"32\" type=\"uint32\" regnum=\"43\""),
              std::string::npos);
}

TEST_F(SessionTest, BreakpointStopsTheBoardBeforeTheInstruction) {
    const std::uint32_t thumbFunction = symbol("thumb_accumulate");
    char request[32];
    // The 2 is the length of a Thumb instruction, given to the breakpoint as its kind.
    std::snprintf(request, sizeof request, "Z0,%x,2", thumbFunction);
    EXPECT_EQ(reply(request), "OK");
    // Requested means that the breakpoint ended the run; Time would mean that the whole second had
    // passed without reaching the function.
    EXPECT_EQ(board.runFor(1.0), board::Board::Stop::Requested);
    ASSERT_TRUE(session->stopPending());
    // The program counter is still on the function's first instruction, so that instruction has
    // not been executed.
    EXPECT_EQ(board.cpu().reg(15), thumbFunction);
    EXPECT_TRUE(board.cpu().thumb());
    session->takeStop();
    EXPECT_EQ(session->stopReply(), "T05thread:1;");

    // A step executes exactly one Thumb instruction.
    session->step();
    // The breakpoint is still set at the function's start, yet the step gets past it, by the two
    // bytes of one instruction.
    EXPECT_EQ(board.cpu().reg(15), thumbFunction + 2);
}

TEST_F(SessionTest, WatchpointsStopOnTheWatchedAccessesOnly) {
    // Z2 watches writes and Z3 watches reads. The accesses below go straight to the board's
    // memory, without the CPU executing anything.
    EXPECT_EQ(reply("Z2,0c200002,2"), "OK");
    EXPECT_EQ(reply("Z3,0c200010,4"), "OK");
    // Two bytes from 0x0c200000 end at 0x0c200001, just short of the watched range.
    board.memory().write(0x0C200000, 0x1, 2, cpu::AccessKind::NonSequential);   // beside it
    board.memory().read(0x0C200002, 2, cpu::AccessKind::NonSequential, false);  // a read
    EXPECT_FALSE(session->stopPending());
    board.memory().write(0x0C200000, 0x12345678, 4, cpu::AccessKind::NonSequential);  // covers it
    ASSERT_TRUE(session->stopPending());
    session->takeStop();
    // The reply names the watched address, 0x0c200002, and not 0x0c200000, where the write began.
    EXPECT_EQ(session->stopReply(), "T05watch:0c200002;thread:1;");
    // One byte inside the four watched is enough to trigger.
    board.memory().read(0x0C200010, 1, cpu::AccessKind::NonSequential, false);
    session->takeStop();
    EXPECT_EQ(session->stopReply(), "T05rwatch:0c200010;thread:1;");

    EXPECT_EQ(reply("z2,0c200002,2"), "OK");
    board.memory().write(0x0C200002, 0x1, 2, cpu::AccessKind::NonSequential);
    EXPECT_FALSE(session->stopPending());
}

// Tens of thousands of breakpoints, some sharing the function's 4 KB page: removing its
// neighbours leaves it working, removing it lets the board run free.
TEST_F(SessionTest, ManyBreakpointsInsertAndRemoveOneByOne) {
    const std::uint32_t thumbFunction = symbol("thumb_accumulate");
    auto point = [](char op, std::uint32_t address) {
        char request[32];
        std::snprintf(request, sizeof request, "%c0,%x,2", op, address);
        return std::string(request);
    };
    constexpr std::uint32_t kFar = 0x0C400000;  // SDRAM the image never runs
    // Asserted so that a failure ends the test at once instead of reporting up to 40000 times. The
    // last address is 0x0c400000 + 79998, or 0x0c41387e.
    for (std::uint32_t i = 0; i < 40000; ++i) ASSERT_EQ(reply(point('Z', kFar + 2 * i)), "OK");
    ASSERT_EQ(reply(point('Z', thumbFunction + 2)), "OK");
    ASSERT_EQ(reply(point('Z', thumbFunction)), "OK");
    // The neighbour two bytes on goes while the function's own breakpoint stays, so the page they
    // share must not be treated as free of breakpoints.
    ASSERT_EQ(reply(point('z', thumbFunction + 2)), "OK");
    for (std::uint32_t i = 0; i < 40000; ++i) ASSERT_EQ(reply(point('z', kFar + 2 * i)), "OK");

    EXPECT_EQ(board.runFor(1.0), board::Board::Stop::Requested);
    EXPECT_EQ(board.cpu().reg(15), thumbFunction);
    session->takeStop();
    EXPECT_EQ(reply(point('z', thumbFunction)), "OK");
    const double before = board.seconds();
    // With the last breakpoint gone, the board starts from the function's own address and uses up
    // its whole time.
    EXPECT_EQ(board.runFor(0.05), board::Board::Stop::Time);
    EXPECT_FALSE(session->stopPending());
    EXPECT_GT(board.seconds(), before);
}

TEST_F(SessionTest, AWriteIntoTheFlashIsAnError) {
    // The contents are read first and compared afterwards, so the test does not depend on what the
    // image holds there.
    const std::string before = reply("m100,8");
    EXPECT_EQ(reply("M100,4:01020304"), "E03");
    EXPECT_EQ(reply("X100,2:ab"), "E03");
    EXPECT_EQ(reply("m100,8"), before);
}

// Seeded fuzz: random and mutated packets, through the parser and into the session; every
// reply must be a well-formed packet of at most the advertised size.
TEST_F(SessionTest, SurvivesRandomAndMutatedPackets) {
    // A fixed seed makes a failure repeatable. The numbers are reduced with % because the standard
    // fixes the generator's output but not that of the library's distributions.
    std::mt19937 random(20240611);
    const std::vector<std::string> corpus{
        "g",
        "G" + std::string(8 * 44, '0'),
        "p10",
        "P0=00000000",
        "m0c100000,40",
        "m0,4",
        "M0c200000,4:01020304",
        "X0c200000,4:abcd",
        "Z0,0c100000,4",
        "z0,0c100000,4",
        "Z2,0c200000,4",
        "z2,0c200000,4",
        "Z3,0c200000,1",
        "Z4,01d00000,4",
        "z4,01d00000,4",
        "qSupported:multiprocess+;swbreak+",
        "qXfer:features:read:target.xml:0,fff",
        "qRcmd,74696d65",
        "vCont?",
        "vCont;s:1;c",
        "c",
        "s",
        "C05;0c100000",
        "?",
        "qAttached",
        "Hg0",
        "T1",
        "D",
        "QStartNoAckMode",
        "m01d00000,30",
        "M01e00000,8:0000000000000000",
        "qfThreadInfo",
        "vMustReplyEmpty",
    };
    // Characters with a meaning in the protocol, including those that frame and escape packets, so
    // that random input often gets past the first check.
    const std::string alphabet = "0123456789abcdefABCDEFgmMXZzpPqQvcsCSDk?,:;=$#}*-+\x03 ";
    // One parser serves all the rounds, so a packet cut short in one round is still half-read when
    // the next arrives. Replies have a parser of their own and do not meet that leftover.
    PacketParser parser;
    PacketParser replyParser;
    std::vector<PacketEvent> events;
    unsigned packets = 0;
    for (int round = 0; round < 100000; ++round) {
        std::string payload;
        // About a quarter of the rounds use random bytes, up to 63 of them; the others take a
        // well-formed packet and change it one to four times.
        if (random() % 4 == 0) {
            const std::size_t length = random() % 64;
            for (std::size_t i = 0; i < length; ++i) {
                payload.push_back(random() % 2 ? alphabet[random() % alphabet.size()]
                                               : static_cast<char>(random() % 256));
            }
        } else {
            payload = corpus[random() % corpus.size()];
            const unsigned mutations = 1 + random() % 4;
            // Erasing or truncating can empty the payload, and the position below is taken modulo
            // its size, so the loop has to stop there.
            for (unsigned m = 0; m < mutations && !payload.empty(); ++m) {
                const std::size_t at = random() % payload.size();
                switch (random() % 4) {
                    case 0:
                        payload[at] = alphabet[random() % alphabet.size()];
                        break;
                    case 1:
                        payload.insert(at, 1, alphabet[random() % alphabet.size()]);
                        break;
                    case 2:
                        payload.erase(at, 1);
                        break;
                    case 3:
                        payload.resize(at);
                        break;
                }
            }
        }
        std::string bytes = encodePacket(payload);
        if (random() % 16 == 0) bytes[bytes.size() - 1] ^= 1;           // a wrong checksum
        // Even an empty payload encodes to the four bytes "$#00", so the modulus is not zero. The
        // new length is below the old one, so at least one byte is lost.
        if (random() % 32 == 0) bytes.resize(random() % bytes.size());  // cut short
        events.clear();
        parser.push(bytes, events);
        for (const PacketEvent& event : events) {
            // Damaged bytes may give no events or several; only complete packets go to the
            // session.
            if (event.kind != Kind::Packet) continue;
            ++packets;
            const SessionReply answer = session->handle(event.payload);
            if (!answer.packet) continue;
            ASSERT_LE(answer.packet->size(), PacketParser::kMaxPayload) << event.payload;
            std::vector<PacketEvent> echoed;
            replyParser.push(encodePacket(*answer.packet), echoed);
            // A reply with a stray framing character in it would not come back as one event with
            // the same payload.
            ASSERT_EQ(echoed.size(), 1u) << event.payload;
            ASSERT_EQ(echoed[0].payload, *answer.packet) << event.payload;
        }
    }
    // Guards against a test that passes because hardly anything reached the session: more than
    // half as many packets as there were rounds must have been handled.
    EXPECT_GT(packets, 50000u);
}

}  // namespace
}  // namespace emu::gdb
