/*
 * Answers the debugger's packets by reading and changing the board, and turns events on the board
 * into stop reports. handle() dispatches on the first letter of a payload; for continue and step
 * it executes nothing but leaves a request in the SessionReply for its caller. Breakpoint hooks,
 * memory watches and the exception observers all go through raiseStop(), which fills pending_.
 * takeStop() moves that into current_, which stopReply() formats, so takeStop() has to come
 * between a run and its stop reply. Monitor commands arrive hex-coded in qRcmd and are looked up
 * in one table.
 */
#include "gdb/session.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "board/board.h"
#include "board/snapshot.h"
#include "common/hex.h"
#include "gdb/packet.h"
#include "gdb/source_lines.h"
#include "gdb/target_description.h"
#include "soc/device.h"

namespace emu::gdb {

namespace {

// Error replies (the numbers mean nothing to gdb beyond "failed").
constexpr const char* kMalformed = "E01";
constexpr const char* kBadHex = "E02";
constexpr const char* kNoMemory = "E03";

// Longest memory read answered in one reply (two hex digits per byte).
constexpr std::uint32_t kMaxRead = PacketParser::kMaxPayload / 2 - 16;
// How long a step of an idle CPU waits for the interrupt that wakes it (board seconds).
constexpr double kIdleStepLimit = 10.0;

// Splits "a,b" (or "a,b:rest" when `rest` is given) into numbers.
bool parseAddressLength(std::string_view args, std::uint32_t& address, std::uint32_t& length,
                        std::string_view* rest = nullptr) {
    // With `rest`, the first colon ends the numbers: "c000000,4:00112233" gives 0xc000000, 4 and
    // "00112233". Binary data may hold colons and commas of its own, so the comma is searched in
    // the part before that colon.
    std::string_view numbers = args;
    if (rest != nullptr) {
        const std::size_t colon = args.find(':');
        if (colon == std::string_view::npos) return false;
        numbers = args.substr(0, colon);
        *rest = args.substr(colon + 1);
    }
    const std::size_t comma = numbers.find(',');
    if (comma == std::string_view::npos) return false;
    const auto a = parseHexNumber(numbers.substr(0, comma));
    const auto l = parseHexNumber(numbers.substr(comma + 1));
    if (!a || !l) return false;
    // The outputs are stored after both numbers have parsed, so a caller's values survive a
    // failure.
    address = *a;
    length = *l;
    return true;
}

// A Z/z packet's "type,address,kind[;conditions]": conditions are ignored; breakpoint
// addresses are halfword-aligned.
struct PointArgs {
    // The digit as received, possibly outside 0 to 4: insertPoint() and removePoint() refuse what
    // they do not handle.
    int type;
    std::uint32_t address;
    // The number of bytes watched; for breakpoints the field carries gdb's kind, which is not
    // used.
    std::uint32_t length;
};

std::optional<PointArgs> parsePointArgs(std::string_view args) {
    // Without a ';' find() gives npos and the whole text is kept.
    args = args.substr(0, args.find(';'));
    if (args.size() < 2 || args[1] != ',') return std::nullopt;
    PointArgs point{args[0] - '0', 0, 0};
    if (!parseAddressLength(args.substr(2), point.address, point.length)) return std::nullopt;
    // Insertion and removal both come through here, so an address with bit 0 set, as Thumb code
    // pointers have, leads to the same breakpoint key as the even one.
    if (point.type == 0 || point.type == 1) point.address &= ~1u;
    return point;
}

// Access size for the next piece of a debugger access: the widest aligned one that fits, so
// that device registers see the accesses firmware would make.
unsigned accessSize(std::uint32_t address, std::uint32_t remaining) {
    // Called again for each piece: 7 bytes at 0x1001 go as 1 byte at 0x1001, 2 at 0x1002 and 4 at
    // 0x1004. The result also never crosses a word boundary.
    if (address % 4 == 0 && remaining >= 4) return 4;
    if (address % 2 == 0 && remaining >= 2) return 2;
    return 1;
}

// The signal gdb is told for an exception: SIGILL undefined, SIGSEGV aborts, else SIGTRAP.
int signalFor(cpu::Exception kind) {
    switch (kind) {
        case cpu::Exception::Undefined:
            return kSigIll;
        case cpu::Exception::PrefetchAbort:
        case cpu::Exception::DataAbort:
            return kSigSegv;
        default:
            return kSigTrap;
    }
}

// A boot-firmware report kind is the handler slot: slots 0..7 are the exception vectors.
int signalForBootKind(unsigned kind) {
    for (cpu::Exception exception :
         {cpu::Exception::Undefined, cpu::Exception::PrefetchAbort, cpu::Exception::DataAbort}) {
        // Vectors are four bytes apart, so kind 4 means vector 0x10, the data abort, and gives
        // SIGSEGV. Kinds that match none of the three are reported as SIGTRAP.
        if (4 * kind == cpu::exceptionVector(exception)) return signalFor(exception);
    }
    return kSigTrap;
}

}  // namespace

Session::Session(board::Board& board, const SourceLines* lines) : board_(board), lines_(lines) {}

// The hooks and watches registered with the board capture this session, so they must be gone
// before it is.
Session::~Session() {
    removeAll();
}

// Takes everything this session planted out of the board; used at the end of the session and on
// detach, where the board may go on running without a debugger.
void Session::removeAll() {
    for (const auto& [key, hook] : breakpoints_) board_.removeHook(hook);
    breakpoints_.clear();
    for (const Watchpoint& watchpoint : watchpoints_) {
        // A watchpoint of type 4 holds two ids, one for writes and one for reads.
        for (int id : watchpoint.watchIds) board_.memory().removeWatch(id);
    }
    watchpoints_.clear();
}

std::string Session::describeAddress(std::uint32_t address) const {
    // Source lines are optional: without them the plain address is shown.
    return lines_ != nullptr ? lines_->describe(address) : hex(address);
}

// --- run control -------------------------------------------------------------------------

void Session::raiseStop(StopInfo stop) {
    // The first cause wins. If one instruction hits a watchpoint and then runs into another stop,
    // the debugger hears of the first, and the later one is dropped until takeStop() has emptied
    // the slot. The board is asked to stop in either case.
    if (!pending_) pending_ = std::move(stop);
    board_.requestStop();
}

StopInfo Session::takeStop() {
    // A run that ended without a recorded cause yields a default StopInfo. The result stays in
    // current_, so that '?' can repeat it at any later time.
    current_ = pending_.value_or(StopInfo{});
    pending_.reset();
    return current_;
}

// Builds a 'T' reply from current_ and changes nothing. A write watchpoint with signal 5 hit at
// 0x0c001000 gives "T05watch:0c001000;thread:1;"; a plain stop has no watch part.
std::string Session::stopReply() const {
    char head[8];
    // The mask keeps the signal to two digits, as the packet format requires.
    std::snprintf(head, sizeof head, "T%02x", static_cast<unsigned>(current_.signal) & 0xFF);
    std::string reply = head;
    switch (current_.watch) {
        case StopInfo::Watch::None:
            break;
        case StopInfo::Watch::Write:
            reply += "watch:";
            break;
        case StopInfo::Watch::Read:
            reply += "rwatch:";
            break;
        case StopInfo::Watch::Access:
            reply += "awatch:";
            break;
    }
    if (current_.watch != StopInfo::Watch::None) {
        char address[16];
        std::snprintf(address, sizeof address, "%08x;", current_.watchAddress);
        reply += address;
    }
    return reply + "thread:1;";
}

// Decides whether an exception is worth a stop. An exception that the image handles itself must
// pass unnoticed, since software interrupts and even aborts can be part of its normal work.
void Session::exceptionTaken(cpu::Exception kind, std::uint32_t address) {
    switch (kind) {
        case cpu::Exception::Undefined:
        case cpu::Exception::Swi:
        case cpu::Exception::PrefetchAbort:
        case cpu::Exception::DataAbort:
            break;
        default:
            return;  // interrupts: the boot firmware reports the source, if unhandled
    }
    // The handler table has one word per vector: the software interrupt's vector 8 is slot 2, at
    // offset 8 of the table.
    const unsigned slot = cpu::exceptionVector(kind) / 4;
    const int signal = signalFor(kind);
    const char* name = cpu::exceptionName(kind);
    // A slot that still points into the flash holds the boot firmware's default handler:
    // nothing of the image's will handle this exception. Stop at its vector, with every
    // register as the exception entry left it.
    std::uint32_t handler = 0;
    // If the table cannot be read, nothing is known about the handler and the board runs on.
    if (!board_.memory().peek(board::boot_info::kHandlerTable + 4 * slot, 4, handler)) return;
    // A handler at or beyond the end of the flash was installed by the image, which then deals
    // with the exception.
    if (handler >= board::Board::kFlashBase + board::Board::kFlashSize) return;
    raiseStop({signal, StopInfo::Watch::None, 0,
               std::string(name) + " at " + describeAddress(address) +
                   ", which no handler of the image's takes; stopped at its vector\n"});
}

// Covers what exceptionTaken() leaves alone, such as interrupts without a handler. If a stop is
// already pending, that one is kept and this text is dropped.
void Session::bootHandlerReported(const board::BootHandlerReport& report) {
    raiseStop({signalForBootKind(report.kind), StopInfo::Watch::None, 0,
               "boot firmware default handler entered: " + report.name + " at " +
                   describeAddress(report.address) + "\n"});
}

// Executes one step and guarantees that a stop is pending afterwards, so the caller can go
// straight on to takeStop().
void Session::step() {
    cpu::Arm7tdmi& cpu = board_.cpu();
    if (cpu.halted()) {
        // Idle mode: nothing executes until an interrupt wakes the CPU, so let board time run
        // to it and stop at the first instruction after.
        const std::uint64_t before = cpu.instructions();
        // The instruction counter shows that the CPU has woken up. The test of pending_ ends the
        // wait when something else raises a stop first, and the time limit ends it when no
        // interrupt comes at all.
        board_.runUntil([&] { return cpu.instructions() != before || pending_.has_value(); },
                        kIdleStepLimit, 1e-4);
    } else {
        board_.stepHoldingInterrupts();
    }
    // A breakpoint, watchpoint or exception met during the step keeps its own report; otherwise
    // this is a plain stop.
    if (!pending_) pending_ = StopInfo{};
}

// --- packets -----------------------------------------------------------------------------

SessionReply Session::handle(std::string_view payload) {
    // An unset packet means that no answer is sent now, while an empty one is the protocol's way
    // of saying "not supported". The branches below depend on that difference.
    SessionReply reply;
    if (payload.empty()) {
        reply.packet = "";
        return reply;
    }
    const char command = payload.front();
    const std::string_view args = payload.substr(1);
    switch (command) {
        case '?':
            reply.packet = stopReply();
            break;
        case 'g':
            reply.packet = readRegisters();
            break;
        case 'G':
            reply.packet = writeRegisters(args);
            break;
        case 'p':
            reply.packet = readRegister(args);
            break;
        case 'P':
            reply.packet = writeRegister(args);
            break;
        case 'm':
            reply.packet = readMemory(args);
            break;
        case 'M':
            reply.packet = writeMemory(args, false);
            break;
        case 'X':
            reply.packet = writeMemory(args, true);
            break;
        case 'Z':
            reply.packet = insertPoint(args);
            break;
        case 'z':
            reply.packet = removePoint(args);
            break;
        case 'c':
        case 's':
        case 'C':
        case 'S': {
            // c[addr], s[addr], Csig[;addr], Ssig[;addr]: the signal is not delivered (there
            // is nothing to deliver it to); an address resumes there.
            std::string_view address = args;
            if (command == 'C' || command == 'S') {
                const std::size_t semicolon = args.find(';');
                // "C05;c000000" resumes at 0xc000000, and "C05" resumes where the CPU stands.
                address = semicolon == std::string_view::npos ? std::string_view()
                                                              : args.substr(semicolon + 1);
            }
            if (!address.empty()) {
                const auto value = parseHexNumber(address);
                if (!value) {
                    // The break leaves the switch before `resume` is set, so a bad address gets an
                    // error reply and the CPU stays stopped.
                    reply.packet = kMalformed;
                    break;
                }
                // Register 15 is the program counter; it is set now, before the caller acts on the
                // resume request.
                board_.cpu().setReg(15, *value);
            }
            // No packet is set here: the answer to these commands is the stop reply sent after the
            // run.
            reply.resume = (command == 'c' || command == 'C') ? Resume::Continue : Resume::Step;
            break;
        }
        case 'H':
        case 'T':
            reply.packet = "OK";
            break;  // one thread, always alive
        case 'k':
            // The protocol expects no answer to 'k', so just the flag is passed on.
            reply.kill = true;
            break;
        case 'D':
            // Done before the caller learns of the detach, so that no hook can stop a board nobody
            // is watching.
            removeAll();
            reply.packet = "OK";
            reply.detach = true;
            break;
        case 'q':
            reply.packet = handleQuery(payload, reply);
            break;
        case 'Q':
            if (payload == "QStartNoAckMode") {
                // The mode is just recorded here, and the request itself is still answered.
                noAck_ = true;
                reply.packet = "OK";
            } else {
                reply.packet = "";
            }
            break;
        case 'v':
            reply.packet = handleV(payload, reply);
            // handleV() returns an empty string for a resume, which would otherwise be sent as
            // "not supported". Its error replies leave `resume` at None and are kept.
            if (reply.resume != Resume::None) reply.packet.reset();  // the stop reply follows
            break;
        default:
            reply.packet = "";
            break;  // unsupported
    }
    return reply;
}

std::string Session::handleQuery(std::string_view payload, SessionReply& reply) {
    // A prefix test, because gdb appends the list of its own features.
    if (payload.starts_with("qSupported")) {
        char features[128];
        // The size is written in hexadecimal, as gdb reads it: 16384 becomes "4000".
        std::snprintf(features, sizeof features,
                      "PacketSize=%zx;qXfer:features:read+;QStartNoAckMode+",
                      PacketParser::kMaxPayload);
        return features;
    }
    // "1" says that gdb attached to something already running, so that quitting gdb detaches
    // instead of killing it.
    if (payload == "qAttached") return "1";
    if (payload == "qC") return "QC1";
    // gdb asks for the thread list in pieces: the first answer names thread 1 and the next one,
    // "l", ends the list.
    if (payload == "qfThreadInfo") return "m1";
    if (payload == "qsThreadInfo") return "l";
    if (payload == "qSymbol::") return "OK";
    // 20 is the length of the prefix, so what remains starts with the document's name; the offsets
    // in the next two lines skip their prefixes in the same way.
    if (payload.starts_with("qXfer:features:read:")) return readFeatures(payload.substr(20));
    if (payload.starts_with("qRcmd,")) return monitor(payload.substr(6), reply);
    if (payload.starts_with("qCRC:")) return crc(payload.substr(5));
    return "";
}

// Handles the multi-letter commands. A resume is returned through `reply`, with an empty string
// that handle() discards.
std::string Session::handleV(std::string_view payload, SessionReply& reply) {
    // gdb uses vCont for stepping when the list names both the plain forms and those with a
    // signal; the signal itself is ignored below.
    if (payload == "vCont?") return "vCont;c;C;s;S";
    if (payload.starts_with("vKill")) {
        reply.kill = true;
        return "OK";
    }
    if (payload.starts_with("vCont;")) {
        // The first action that applies to our one thread decides.
        std::string_view actions = payload.substr(6);
        // In "vCont;s:1;c" the first action names thread 1, so the result is a step, and the "c"
        // meant for the other threads is not looked at.
        while (!actions.empty()) {
            const std::size_t semicolon = actions.find(';');
            const std::string_view action = actions.substr(0, semicolon);
            actions = semicolon == std::string_view::npos ? std::string_view()
                                                          : actions.substr(semicolon + 1);
            const std::size_t colon = action.find(':');
            const std::string_view thread =
                colon == std::string_view::npos ? "" : action.substr(colon + 1);
            // An action without a thread applies to all of them, as does -1; the last two forms
            // are the multiprocess spelling with process 1.
            if (!thread.empty() && thread != "-1" && thread != "1" && thread != "01" &&
                thread != "p1.1" && thread != "p1.-1") {
                continue;
            }
            // Reached for an empty action such as the first one in "vCont;;c"; front() below needs
            // at least one character.
            if (action.empty()) return kMalformed;
            switch (action.front()) {
                case 'c':
                case 'C':
                    reply.resume = Resume::Continue;
                    return {};
                case 's':
                case 'S':
                    reply.resume = Resume::Step;
                    return {};
                default:
                    return kMalformed;
            }
        }
        // The list was empty, or none of its actions was for our thread.
        return kMalformed;
    }
    return "";
}

std::string Session::readRegisters() const {
    std::string hex;
    // The order of registers() is the order of the reply, and each register takes 8 digits. The
    // qualified name is needed because the member readRegister() hides the free function.
    for (const RegisterInfo& info : registers())
        hex += wordToHexLittleEndian(gdb::readRegister(board_.cpu(), info));
    return hex;
}

std::string Session::writeRegisters(std::string_view hex) {
    const auto all = registers();
    // A shorter list is accepted and sets the first registers; a longer one would index past the
    // table.
    if (hex.empty() || hex.size() % 8 != 0 || hex.size() / 8 > all.size()) return kMalformed;
    // Decoded completely before anything is written: one bad word refuses the packet and leaves
    // the CPU as it was.
    std::vector<std::uint32_t> values;
    for (std::size_t i = 0; i < hex.size(); i += 8) {
        const auto value = wordFromHexLittleEndian(hex.substr(i, 8));
        if (!value) return kBadHex;
        values.push_back(*value);
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        gdb::writeRegister(board_.cpu(), all[i], values[i]);
    return "OK";
}

std::string Session::readRegister(std::string_view args) const {
    const auto number = parseHexNumber(args);
    // The number indexes the same table that defines the order of the 'g' packet, so both address
    // a register alike.
    if (!number || *number >= registers().size()) return kMalformed;
    return wordToHexLittleEndian(gdb::readRegister(board_.cpu(), registers()[*number]));
}

// "f=0000100c" sets register number 15 to 0x0c100000: the number is plain hexadecimal, while the
// value comes in target byte order.
std::string Session::writeRegister(std::string_view args) {
    const std::size_t equals = args.find('=');
    if (equals == std::string_view::npos) return kMalformed;
    const auto number = parseHexNumber(args.substr(0, equals));
    if (!number || *number >= registers().size()) return kMalformed;
    const auto value = wordFromHexLittleEndian(args.substr(equals + 1));
    if (!value) return kBadHex;
    gdb::writeRegister(board_.cpu(), registers()[*number], *value);
    return "OK";
}

std::string Session::readMemory(std::string_view args) {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    if (!parseAddressLength(args, address, length)) return kMalformed;
    // A longer request gets a shorter answer, which gdb follows with another read. The limit is
    // 16384 / 2 - 16 = 8176 bytes, or 16352 digits, within the packet size.
    length = std::min(length, kMaxRead);
    std::string bytes;
    while (bytes.size() < length) {
        const std::uint32_t remaining = length - static_cast<std::uint32_t>(bytes.size());
        const unsigned size = accessSize(address, remaining);
        std::uint32_t value = 0;
        // The first piece that cannot be read ends the loop; what was collected before it is still
        // sent.
        if (!board_.memory().peek(address, size, value)) break;
        // The lowest byte of the value belongs to the lowest address.
        for (unsigned i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        // After a word at 0xFFFFFFFC the address would wrap to 0 and the read would go on at the
        // bottom of memory.
        if (address > 0xFFFFFFFFu - size) break;  // the top of the address space
        address += size;
    }
    // A partial read is answered with what was read; nothing answering at all is an error.
    if (bytes.empty() && length > 0) return kNoMemory;
    return toHex(bytes);
}

// Serves both M (hexadecimal data) and X (escaped binary data). Everything about the packet is
// checked before the first byte is stored.
std::string Session::writeMemory(std::string_view args, bool binary) {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::string_view data;
    if (!parseAddressLength(args, address, length, &data)) return kMalformed;
    const auto bytes = binary ? unescapeBinary(data) : fromHex(data);
    if (!bytes) return kBadHex;
    // Compared after decoding, since escapes make the text of an X packet longer than the data it
    // carries.
    if (bytes->size() != length) return kMalformed;
    // Computed in 64 bits, so that the sum cannot wrap. A range that ends exactly at the top, such
    // as 4 bytes at 0xFFFFFFFC, is still allowed.
    if (length > 0 && std::uint64_t{address} + length > 0x100000000ull) return kNoMemory;
    // The flash takes no stores (on the board it needs its programming sequence): a write
    // there is refused as a whole rather than answered OK and dropped.
    if (length > 0 && (board_.memory().readOnlyMemory(address) ||
                       board_.memory().readOnlyMemory(address + length - 1))) {
        return kNoMemory;
    }
    std::uint32_t done = 0;
    // A length of 0 skips the loop and gets OK; gdb sends such an X packet to find out whether the
    // command is supported.
    while (done < length) {
        const unsigned size = accessSize(address + done, length - done);
        std::uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value |= std::uint32_t{static_cast<std::uint8_t>((*bytes)[done + i])} << (8 * i);
        // Pieces stored before a failing one stay stored, so an error reply does not mean that
        // memory is unchanged.
        if (!board_.memory().poke(address + done, value, size)) return kNoMemory;
        done += size;
    }
    return "OK";
}

std::string Session::insertPoint(std::string_view args) {
    const auto point = parsePointArgs(args);
    if (!point) return kMalformed;
    const int type = point->type;
    const std::uint32_t address = point->address;
    const std::uint32_t length = point->length;
    if (type == 0 || type == 1) {
        // Breakpoints stop before the instruction at the address runs; no memory is
        // patched, so they work in flash and survive the image rewriting itself.
        if (!breakpoints_.contains({address, type})) {
            // An address already in the map is left alone, so a repeated Z packet adds no second
            // hook that a single z would leave behind. The type is part of the key: a software and
            // a hardware breakpoint at one address are separate, and removing one keeps the other.
            breakpoints_.emplace(BreakpointKey{address, type},
                                 board_.addHook(address, [this] { raiseStop(StopInfo{}); }));
        }
        return "OK";
    }
    // An empty reply tells gdb that this kind of point is not available, whereas an error would
    // mean that the insertion failed.
    if (type < 2 || type > 4) return "";  // unsupported kind
    if (length == 0 || std::uint64_t{address} + length > 0x100000000ull) return kMalformed;
    const std::uint32_t end = address + length;  // wraps to 0 only at the very top
    // The watched range is given by its exclusive end, and 0 cannot express the top: 4 bytes at
    // 0xFFFFFFFC pass the test above and are refused here.
    if (end == 0) return kMalformed;
    Watchpoint watchpoint{address, length, type, {}};
    auto watchKind = type == 2   ? StopInfo::Watch::Write
                     : type == 3 ? StopInfo::Watch::Read
                                 : StopInfo::Watch::Access;
    // Address and kind are captured by value, because the callback outlives this call.
    auto callback = [this, address, watchKind](std::uint32_t at, unsigned, std::uint32_t,
                                               std::uint32_t) {
        // An access that starts below the range is reported at the start of the range: a word
        // store at 0x1000 that touches a watch on 0x1002 gives 0x1002, an address gdb can match to
        // its watchpoint.
        raiseStop({kSigTrap, watchKind, std::max(at, address), {}});
    };
    // An access watchpoint registers in both lists, and both ids are kept so that removal finds
    // them.
    if (type == 2 || type == 4)
        watchpoint.watchIds.push_back(board_.memory().watchWrites(address, end, callback));
    if (type == 3 || type == 4)
        watchpoint.watchIds.push_back(board_.memory().watchReads(address, end, callback));
    watchpoints_.push_back(std::move(watchpoint));
    return "OK";
}

std::string Session::removePoint(std::string_view args) {
    const auto point = parsePointArgs(args);
    if (!point) return kMalformed;
    const int type = point->type;
    const std::uint32_t address = point->address;
    const std::uint32_t length = point->length;
    if (type == 0 || type == 1) {
        // Removing a point that is not there is also answered with OK, so a repeated z packet does
        // no harm.
        auto it = breakpoints_.find({address, type});
        if (it != breakpoints_.end()) {
            // The hook id lives in the map entry, so it has to be used before the entry is erased.
            board_.removeHook(it->second);
            breakpoints_.erase(it);
        }
        return "OK";
    }
    if (type < 2 || type > 4) return "";
    auto it = std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint& w) {
        // gdb repeats the address, length and type of the insertion, and all three must agree: a
        // read and a write watchpoint on the same word are different entries.
        return w.address == address && w.length == length && w.type == type;
    });
    if (it != watchpoints_.end()) {
        // The board's watches go first, since erasing the entry loses their ids.
        for (int id : it->watchIds) board_.memory().removeWatch(id);
        watchpoints_.erase(it);
    }
    return "OK";
}

// Sends the target description in chunks: gdb asks again with a higher offset until the answer
// starts with 'l'.
std::string Session::readFeatures(std::string_view args) const {
    // target.xml:offset,length
    const std::size_t colon = args.find(':');
    if (colon == std::string_view::npos) return kMalformed;
    // This is the one document offered; gdb takes E00 as the answer for an unknown name.
    if (args.substr(0, colon) != "target.xml") return "E00";
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    if (!parseAddressLength(args.substr(colon + 1), offset, length)) return kMalformed;
    const std::string& xml = targetDescriptionXml();
    // An offset equal to the size is valid and gives an empty last chunk; beyond it substr() below
    // would throw.
    if (offset > xml.size()) return kMalformed;
    // Escaping may double the chunk; keep the reply within the packet size.
    length = std::min<std::uint32_t>(length, PacketParser::kMaxPayload / 2 - 16);
    const std::string chunk = xml.substr(offset, length);
    // For a document of 10000 bytes, a request for 0x4000 bytes at offset 0 is cut to 8176 and
    // answered with 'm'; the next one, at offset 8176, gets the remaining 1824 bytes with 'l'. The
    // offset counts bytes before escaping.
    return (offset + chunk.size() >= xml.size() ? "l" : "m") + escapeBinary(chunk);
}

std::string Session::crc(std::string_view args) {
    // qCRC:addr,length: the CRC-32 gdb's compare-sections computes (polynomial 0x04C11DB7,
    // most significant bit first, initial value 0xFFFFFFFF, no final inversion).
    std::uint32_t address = 0;
    // gdb compares the result with a checksum of its own copy of a section, which spares it from
    // reading the memory back.
    std::uint32_t length = 0;
    if (!parseAddressLength(args, address, length)) return kMalformed;
    if (length > 0 && std::uint64_t{address} + length > 0x100000000ull) return kNoMemory;
    // The table is built at compile time. Entry i is what the byte i in the top position leaves
    // after eight shifts: for i = 1 the bit reaches the top after seven, and the eighth leaves
    // 0x04C11DB7.
    static constexpr auto kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            table[i] = c;
        }
        return table;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    std::uint32_t done = 0;
    while (done < length) {
        const unsigned size = accessSize(address + done, length - done);
        std::uint32_t value = 0;
        // Unlike in readMemory(), a single unreadable piece fails the request, since a checksum
        // over part of the range would compare as wrong data.
        if (!board_.memory().peek(address + done, size, value)) return kNoMemory;
        for (unsigned i = 0; i < size; ++i) {
            // Bytes enter in address order, lowest first, however wide the access was.
            const std::uint32_t byte = (value >> (8 * i)) & 0xFF;
            // The top byte of the checksum selects the table entry and is shifted out, which
            // handles eight bits at once.
            crc = (crc << 8) ^ kTable[((crc >> 24) ^ byte) & 0xFF];
        }
        done += size;
    }
    char reply[16];
    // Eight digits with leading zeros; a length of 0 gives "Cffffffff", the initial value.
    std::snprintf(reply, sizeof reply, "C%08x", crc);
    return reply;
}

// --- monitor commands --------------------------------------------------------------------
//
// Besides the emulator's own (`time`), the commands a JTAG gdb server such as OpenOCD
// offers and that loading scripts use (`halt`, `resume`, `reset init`, `reset halt`, `reg`),
// with the same names, arguments and a similar wording of their answers.

struct Session::MonitorCommand {
    // May contain a space, as "reset init" does. The typed command has to equal it or continue
    // with a space.
    std::string_view name;
    // The text monitorHelp() prints after "monitor"; it is not used for parsing.
    std::string_view usage;
    std::string_view help;
    // Receives the arguments with the spaces around them removed, and returns the text for the
    // user, not yet hex-coded.
    std::string (Session::*run)(std::string_view, SessionReply&);
};

namespace {

// Strips spaces alone, not tabs or line ends. The result is a view into the caller's text and must
// not outlive it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// A 32-bit number as OpenOCD takes it: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint32_t> parseNumber(std::string_view text) {
    try {
        // parseAddress() reports bad text by throwing; here it becomes nullopt, so that each
        // command can phrase its own message.
        return board::parseAddress(std::string(text));
    } catch (const std::exception&) {  // invalid_argument, out_of_range
        return std::nullopt;
    }
}

const char* modeName(std::uint32_t cpsr) {
    // The mode is in the low five bits of the CPSR; patterns that are no ARM mode fall out of the
    // switch to "invalid".
    switch (static_cast<cpu::Mode>(cpsr & 0x1F)) {
        case cpu::Mode::Usr:
            return "User";
        case cpu::Mode::Fiq:
            return "FIQ";
        case cpu::Mode::Irq:
            return "IRQ";
        case cpu::Mode::Svc:
            return "Supervisor";
        case cpu::Mode::Abt:
            return "Abort";
        case cpu::Mode::Und:
            return "Undefined";
        case cpu::Mode::Sys:
            return "System";
    }
    return "invalid";
}

bool sameName(std::string_view a, std::string_view b) {
    // The form with both ends also compares the lengths, so a prefix does not match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // tolower() is undefined for negative values, which a plain char can have.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// A device register found by name, with the address it answers at.
struct DeviceRegister {
    soc::Device* device;
    const soc::Device::Register* reg;
    std::uint32_t address;
};

// Searches the devices in the board's order and returns the first match, ignoring case, so "wtcon"
// finds WTCON.
std::optional<DeviceRegister> findDeviceRegister(const board::Board& board, std::string_view name) {
    for (const board::Board::MappedDevice& mapped : board.devices()) {
        for (const soc::Device::Register& reg : mapped.device->registers()) {
            if (sameName(reg.name, name))
                return DeviceRegister{mapped.device, &reg, mapped.base + reg.offset};
        }
    }
    return std::nullopt;
}

}  // namespace

// Describes the CPU as it is at the moment of the call, so the reset commands call it after the
// reset. The reason given is fixed, whatever really stopped the CPU.
std::string Session::haltedState() const {
    const cpu::Arm7tdmi& cpu = board_.cpu();
    char text[160];
    std::snprintf(text, sizeof text,
                  "target halted in %s state due to debug-request, current mode: %s\n"
                  "cpsr: 0x%08x pc: 0x%08x\n",
                  cpu.thumb() ? "Thumb" : "ARM", modeName(cpu.cpsr()), cpu.cpsr(), cpu.reg(15));
    return text;
}

std::string Session::monitorTime(std::string_view, SessionReply&) {
    char line[160];
    std::snprintf(line, sizeof line, "board time %.9f s, cycle %llu, %llu instructions executed\n",
                  board_.seconds(), static_cast<unsigned long long>(board_.cycles()),
                  static_cast<unsigned long long>(board_.instructions()));
    return line;
}

std::string Session::monitorHalt(std::string_view, SessionReply& reply) {
    // The command does not stop the board itself: the request goes back to the caller, which
    // controls whether the board runs.
    reply.monitorRun = SessionReply::Monitor::Halt;
    return haltedState();
}

std::string Session::monitorResume(std::string_view args, SessionReply& reply) {
    if (!args.empty()) {
        const auto address = parseNumber(args);
        // Returns before the resume request is set, so a mistyped address leaves the CPU where it
        // was.
        if (!address) return "resume: '" + std::string(args) + "' is not an address\n";
        board_.cpu().setReg(15, *address);
    }
    reply.monitorRun = SessionReply::Monitor::Resume;
    // Nothing to tell the user; monitor() turns the empty text into "OK".
    return "";
}

std::string Session::monitorResetInit(std::string_view, SessionReply& reply) {
    // Comes before haltedState(), so that the text shows the registers after the reset.
    board_.resetInit();
    reply.monitorRun = SessionReply::Monitor::Halt;
    return haltedState();
}

std::string Session::monitorResetHalt(std::string_view, SessionReply& reply) {
    board_.reset();
    reply.monitorRun = SessionReply::Monitor::Halt;
    return haltedState();
}

std::string Session::monitorReset(std::string_view args, SessionReply& reply) {
    // "reset init" and "reset halt" have entries of their own, so any other word after "reset"
    // ends up here and is answered like an unknown command.
    if (!args.empty())
        return "unknown monitor command 'reset " + std::string(args) + "' (try: monitor help)\n";
    try {
        // Loading the files again can fail and throw. The function then returns without a halt
        // request and keeps the recorded stop.
        board_.powerCycle();
    } catch (const std::exception& error) {
        return std::string("reset failed: ") + error.what() + "\n";
    }
    // Whatever stopped the board before is over.
    pending_.reset();
    // A later '?' then reports a plain stop instead of, say, a watchpoint hit from before the
    // power cycle.
    current_ = StopInfo{};
    reply.monitorRun = SessionReply::Monitor::Halt;
    char line[240];
    std::snprintf(line, sizeof line,
                  "board switched off and on at board time %.9f s; gdb shows the new registers "
                  "after: maintenance flush register-cache (board/s3cev40-gdb.py does it after "
                  "every monitor command)\n",
                  board_.seconds());
    return line + haltedState();
}

std::string Session::monitorRegister(std::string_view args, SessionReply&) {
    const auto all = registers();
    // Formats one register, reading it at the moment of the call. The names are string views, so
    // they are printed with an explicit length.
    const auto line = [this](std::size_t number, const RegisterInfo& info, bool numbered) {
        char text[80];
        const std::uint32_t value = gdb::readRegister(board_.cpu(), info);
        if (numbered) {
            std::snprintf(text, sizeof text, "(%zu) %.*s (/32): 0x%08x\n", number,
                          static_cast<int>(info.name.size()), info.name.data(), value);
        } else {
            std::snprintf(text, sizeof text, "%.*s (/32): 0x%08x\n",
                          static_cast<int>(info.name.size()), info.name.data(), value);
        }
        return std::string(text);
    };
    if (args.empty()) {
        std::string text = "===== arm v4/5 registers\n";
        for (std::size_t i = 0; i < all.size(); ++i) text += line(i, all[i], true);
        return text;
    }
    const std::size_t space = args.find(' ');
    // Without a space find() gives npos, and the whole text is the name.
    const std::string_view name = args.substr(0, space);
    const std::string_view text =
        space == std::string_view::npos ? std::string_view() : trim(args.substr(space));
    // The table's size stands for "not a CPU register" until a search succeeds.
    std::size_t number = all.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // CPU names must match exactly, while those of device registers are compared without
        // regard to case.
        if (all[i].name == name) number = i;
    }
    if (number == all.size()) {
        // Tried after the names, so that "reg 15" reaches the sixteenth entry of the list that a
        // plain "reg" prints.
        const auto index = parseNumber(name);
        if (index && *index < all.size()) number = *index;
    }
    // Otherwise a device register, read without side effects and written as a store would.
    const auto found =
        number == all.size() ? findDeviceRegister(board_, name) : std::optional<DeviceRegister>();
    if (number == all.size() && !found) {
        return "no register named '" + std::string(name) +
               "' (monitor reg lists the CPU's, monitor regs a device's)\n";
    }
    const bool writing = !text.empty();
    std::uint32_t value = 0;
    if (writing) {
        const auto parsed = parseNumber(text);
        // Parsed before anything is stored, so a bad value changes no register.
        if (!parsed) return "reg: '" + std::string(text) + "' is not a 32-bit number\n";
        value = *parsed;
    }
    if (found) {
        if (writing) board_.memory().poke(found->address, value, 4);
        // Read back after the store, so the answer shows what the register now holds, which may
        // differ from the value given.
        return found->reg->name + " (/32): " + hex(found->device->peek(*found->reg)) + "\n";
    }
    if (writing) gdb::writeRegister(board_.cpu(), all[number], value);
    // For a CPU register too, the line is built after the write and shows the new content.
    return line(number, all[number], false);
}

// Two levels: without an argument a line for each device, with a name that device's registers.
std::string Session::monitorDeviceRegisters(std::string_view args, SessionReply&) {
    const auto& devices = board_.devices();
    if (args.empty()) {
        std::string text = "devices (monitor regs DEVICE lists one's registers):\n";
        for (const board::Board::MappedDevice& mapped : devices) {
            char line[96];
            std::snprintf(line, sizeof line, "  %-22.*s %s  %zu registers\n",
                          static_cast<int>(mapped.device->name().size()),
                          mapped.device->name().data(), hex(mapped.base).c_str(),
                          mapped.device->registers().size());
            text += line;
        }
        return text;
    }
    const auto found =
        std::find_if(devices.begin(), devices.end(), [&](const board::Board::MappedDevice& mapped) {
            // Ignores case, as the search for a register by name does.
            return sameName(mapped.device->name(), args);
        });
    if (found == devices.end())
        return "no device named '" + std::string(args) + "' (monitor regs lists them)\n";
    std::string text;
    for (const soc::Device::Register& reg : found->device->registers()) {
        char line[96];
        // The address shown is the device's base plus the register's offset, the same sum that
        // findDeviceRegister() uses.
        std::snprintf(line, sizeof line, "%-10s %s  %s\n", reg.name.c_str(),
                      hex(found->base + reg.offset).c_str(), hex(found->device->peek(reg)).c_str());
        text += line;
    }
    return text;
}

std::string Session::monitorSave(std::string_view args, SessionReply&) {
    if (args.empty()) return "monitor save needs a FILE\n";
    try {
        // All of the arguments form the file name, so a name with spaces needs no quotes.
        board::saveSnapshot(board_, std::string(args));
    } catch (const board::SnapshotError& error) {
        // A failed save is answered with its reason as ordinary text, so the debugging session
        // goes on.
        return std::string(error.what()) + "\n";
    }
    return "board saved in " + std::string(args) + "\n";
}

std::string Session::monitorRestore(std::string_view args, SessionReply&) {
    if (args.empty()) return "monitor restore needs a FILE\n";
    try {
        // Breakpoints and watchpoints belong to the session's own lists, which this does not
        // touch.
        board::restoreSnapshot(board_, std::string(args));
    } catch (const board::SnapshotError& error) {
        return std::string(error.what()) + "\n";
    }
    char line[96];
    // The time and pc are read after the restore and so come from the snapshot.
    std::snprintf(line, sizeof line, "board restored at %.9f s, pc %s\n", board_.seconds(),
                  hex(board_.cpu().reg(15)).c_str());
    return line;
}

std::string Session::monitorEvents(std::string_view, SessionReply&) {
    const bus::Clock& clock = board_.clock();
    std::string text;
    for (const bus::Clock::Pending& event : clock.pendingEvents()) {
        char line[64];
        // The due cycle is also given in seconds, converted by the clock itself, so that it can be
        // compared with what `monitor time` prints.
        std::snprintf(line, sizeof line, "%12llu %.9f s  ",
                      static_cast<unsigned long long>(event.due), clock.secondsAt(event.due));
        text += line + event.name + "\n";
    }
    // An empty text would reach the user as a bare "OK".
    return text.empty() ? "no pending events\n" : text;
}

std::span<const Session::MonitorCommand> Session::monitorCommands() {
    // Longer names first: "reset init" must win over a plain "reset".
    static constexpr std::array<MonitorCommand, 12> kCommands{{
        {"reset init", "reset init",
         "reset the chip, stop the watchdog and program the memory controller for the SDRAM "
         "(as the boot firmware does); the CPU halts at the reset vector",
         &Session::monitorResetInit},
        {"reset halt", "reset halt", "reset the chip; the CPU halts at the reset vector",
         &Session::monitorResetHalt},
        {"reset", "reset",
         "switch the board off and on: SDRAM cleared, the image, album and files loaded again "
         "from their files, the CPU halted at the reset vector; breakpoints stay (continue runs "
         "the boot again)",
         &Session::monitorReset},
        {"resume", "resume [ADDRESS]",
         "let the CPU run (from ADDRESS if given) while gdb stays attached; detach then leaves "
         "it running",
         &Session::monitorResume},
        {"halt", "halt", "stop the CPU and show its state", &Session::monitorHalt},
        {"help", "help", "these commands", &Session::monitorHelp},
        {"time", "time", "board time, cycle count and instructions executed so far",
         &Session::monitorTime},
        {"events", "events",
         "the board's pending events, earliest first: due cycle, due board time and name",
         &Session::monitorEvents},
        {"save", "save FILE", "save a snapshot of the whole board in FILE", &Session::monitorSave},
        {"restore", "restore FILE",
         "put the board back as FILE saved it (breakpoints stay; then tell gdb: maintenance "
         "flush register-cache)",
         &Session::monitorRestore},
        {"regs", "regs [DEVICE]",
         "list the chip's devices, or one device's registers with their addresses and values "
         "(read without side effects: nothing is popped or cleared)",
         &Session::monitorDeviceRegisters},
        {"reg", "reg [NAME|NUMBER [VALUE]]",
         "show every CPU register, or one (r0-r12, sp, lr, pc, cpsr and the banked ones: sp_irq, "
         "spsr_svc, r8_fiq ...) or a device register by its name (WTCON, PCONG, UTXH0 ...), "
         "setting it to VALUE if given (a device register as a store of the CPU would)",
         &Session::monitorRegister},
    }};
    // The table is static, so the span stays valid after the return.
    return kCommands;
}

std::string Session::monitorHelp(std::string_view, SessionReply&) {
    std::string text;
    // Generated from the table used for the lookup, so a new entry shows up in the help without
    // further work.
    for (const MonitorCommand& command : monitorCommands()) {
        text +=
            "monitor " + std::string(command.usage) + "\n    " + std::string(command.help) + "\n";
    }
    return text;
}

// The command comes as hex digits: "7265736574" is "reset". The answer goes back in the same
// coding.
std::string Session::monitor(std::string_view hexCommand, SessionReply& reply) {
    const auto decoded = fromHex(hexCommand);
    if (!decoded) return kBadHex;
    const std::string_view command = trim(*decoded);
    std::string text;
    if (command.empty()) {
        // A bare "monitor" shows the help.
        text = monitorHelp({}, reply);
    } else {
        const auto commands = monitorCommands();
        const auto found =
            std::find_if(commands.begin(), commands.end(), [&](const MonitorCommand& entry) {
                // The name must end where the command does or be followed by a space; this is why
                // "regs" does not match the entry "reg". When the index is used, the command is
                // longer than the name, so it is in range.
                return command == entry.name ||
                       (command.starts_with(entry.name) && command[entry.name.size()] == ' ');
            });
        if (found == commands.end()) {
            text = "unknown monitor command '" + std::string(command) + "' (try: monitor help)\n";
        } else {
            // For "reg  sp 0x0c7ff000" the entry is "reg", and its function gets "sp 0x0c7ff000".
            text = (this->*(found->run))(trim(command.substr(found->name.size())), reply);
        }
    }
    // An empty answer would tell gdb that monitor commands are not supported.
    return text.empty() ? "OK" : toHex(text);
}

}  // namespace emu::gdb
