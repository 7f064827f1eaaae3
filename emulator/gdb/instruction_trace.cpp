/*
 * Writes a line for each selected instruction with the registers it changed. The changes show only
 * after execution, so beforeInstruction() keeps the text and a register snapshot, and flush()
 * completes the line at the next instruction, at an exception or at the end. The parsers at the
 * top turn option texts into the address range and time window that selected() applies. Capstone
 * does the disassembly, with one handle for ARM and one for Thumb.
 */
#include "gdb/instruction_trace.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <cmath>

#include "board/board.h"
#include "common/seconds.h"

namespace emu::gdb {

namespace {

// Indexed by register number. There is no name for r15, so a snapshot must not hold more than
// these 15 registers.
constexpr std::array<const char*, 15> kRegisterNames{
    "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "sp", "lr"};

std::uint32_t parseAddress(const std::string& text, const std::string& whole) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        // Base 0 lets the prefix decide: "0x10" is 16, "010" is octal 8 and "10" is ten.
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoull accepts a sign and wraps negative numbers, and stops quietly at trailing text as in
    // "12x"; both are refused here, as is anything above 32 bits.
    if (text.empty() || used != text.size() || value > 0xFFFFFFFFull || text[0] == '-' ||
        text[0] == '+') {
        throw TraceError("--trace-range " + whole + ": '" + text + "' is not an address");
    }
    return static_cast<std::uint32_t>(value);
}

double parseTime(const std::string& text, const std::string& whole) {
    const std::optional<double> seconds = emu::parseSeconds(text);
    if (!seconds)
        throw TraceError("--trace-window " + whole + ": '" + text + "' is not a time in seconds");
    return *seconds;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> parseAddressRange(const std::string& text,
                                                          const board::ElfFile* image) {
    // A function or object of the image: its whole extent.
    const auto symbol = [&](const std::string& name) -> const board::ElfSymbol* {
        return image != nullptr && !name.empty() ? image->find(name) : nullptr;
    };
    const auto extent = [](const board::ElfSymbol& found) {
        // Both ends are inclusive: value 0x0c001001 with size 0x20 gives 0x0c001000 to 0x0c00101f.
        // A symbol of size 0 counts as one byte, since the end would otherwise lie before the
        // beginning.
        const std::uint32_t begin = found.value & ~1u;  // bit 0 marks Thumb code
        return std::pair{begin, begin + std::max<std::uint32_t>(found.size, 1) - 1};
    };
    // The whole text is tried as a name first, so a name with colons in it is not split.
    if (const board::ElfSymbol* found = symbol(text)) return extent(*found);
    // The colon between BEGIN and END (not one of a C++ name's "::").
    std::size_t colon = std::string::npos;
    // In "a::b:0x100" the pair at index 1 is skipped as a whole, and the single colon at index 4
    // is the separator.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ':') continue;
        if (i + 1 < text.size() && text[i + 1] == ':') {
            ++i;
            continue;
        }
        colon = i;
        break;
    }
    if (colon == std::string::npos) {
        throw TraceError("--trace-range " + text +
                         (image != nullptr ? ": no such function or object in the image, and not "
                                             "BEGIN:END"
                                           : ": expected BEGIN:END"));
    }
    const std::string beginText = text.substr(0, colon), endText = text.substr(colon + 1);
    const board::ElfSymbol* beginSymbol = symbol(beginText);
    const board::ElfSymbol* endSymbol = symbol(endText);
    // A symbol as BEGIN gives its first byte and one as END its last, so "f:g" covers both
    // functions entirely.
    const std::uint32_t begin =
        beginSymbol != nullptr ? extent(*beginSymbol).first : parseAddress(beginText, text);
    const std::uint32_t end =
        endSymbol != nullptr ? extent(*endSymbol).second : parseAddress(endText, text);
    if (end < begin)
        throw TraceError("--trace-range " + text + ": the end lies before the beginning");
    return {begin, end};
}

std::pair<double, double> parseTimeWindow(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) throw TraceError("--trace-window " + text + ": expected T0:T1");
    const double begin = parseTime(text.substr(0, colon), text);
    const std::string endText = text.substr(colon + 1);
    // An open end such as "0.5:" runs until the board stops.
    const double end =
        endText.empty() ? std::numeric_limits<double>::infinity() : parseTime(endText, text);
    // The end is exclusive, so equal times would select nothing.
    if (end <= begin) throw TraceError("--trace-window " + text + ": the window is empty");
    return {begin, end};
}

struct InstructionTrace::Capstone {
    csh arm = 0;
    csh thumb = 0;
    Capstone() {
        if (cs_open(CS_ARCH_ARM, CS_MODE_ARM, &arm) != CS_ERR_OK)
            throw TraceError("capstone: cannot open ARM mode");
        if (cs_open(CS_ARCH_ARM, CS_MODE_THUMB, &thumb) != CS_ERR_OK) {
            // The destructor does not run when the constructor throws, so the first handle is
            // closed by hand.
            cs_close(&arm);
            throw TraceError("capstone: cannot open Thumb mode");
        }
    }
    ~Capstone() {
        cs_close(&thumb);
        cs_close(&arm);
    }
    Capstone(const Capstone&) = delete;
    Capstone& operator=(const Capstone&) = delete;

    std::string disassemble(csh handle, const std::uint8_t* bytes, std::size_t size,
                            std::uint32_t address) const {
        cs_insn* insn = nullptr;
        const std::size_t count = cs_disasm(handle, bytes, size, address, 1, &insn);
        // Capstone allocates nothing when it decodes nothing, so there is nothing to free on this
        // path.
        if (count == 0) return "(undefined)";
        std::string text = insn[0].mnemonic;
        if (insn[0].op_str[0] != '\0') text += std::string(" ") + insn[0].op_str;
        cs_free(insn, count);
        return text;
    }
};

InstructionTrace::InstructionTrace(board::Board& board, std::FILE* out, TraceOptions options)
    : board_(board), out_(out), options_(options), capstone_(std::make_unique<Capstone>()) {}

InstructionTrace::~InstructionTrace() {
    // Reads the registers once more if a line is pending, so the board and the stream must still
    // exist here.
    flush();
    std::fflush(out_);
}

bool InstructionTrace::selected(std::uint32_t address) const {
    if (address < options_.rangeBegin || address > options_.rangeEnd) return false;
    // The board time is fetched only when the window restricts something, as this runs for every
    // instruction.
    if (options_.windowBegin > 0 || std::isfinite(options_.windowEnd)) {
        const double now = board_.seconds();
        if (now < options_.windowBegin || now >= options_.windowEnd) return false;
    }
    return true;
}

InstructionTrace::Snapshot InstructionTrace::snapshot() const {
    Snapshot state;
    const cpu::Arm7tdmi& cpu = board_.cpu();
    for (unsigned n = 0; n < state.regs.size(); ++n) state.regs[n] = cpu.reg(n);
    state.cpsr = cpu.cpsr();
    return state;
}

void InstructionTrace::flush() {
    // Makes repeated calls harmless: finish, the destructor and each new instruction may all
    // flush.
    if (!pending_) return;
    pending_ = false;
    const Snapshot after = snapshot();
    std::string changes;
    char item[24];
    for (unsigned n = 0; n < after.regs.size(); ++n) {
        // Values are compared, not writes: an instruction that stores the value a register already
        // had shows no change.
        if (after.regs[n] == before_.regs[n]) continue;
        std::snprintf(item, sizeof item, " %s=%08x", kRegisterNames[n], after.regs[n]);
        changes += item;
    }
    if (after.cpsr != before_.cpsr) {
        std::snprintf(item, sizeof item, " cpsr=%08x", after.cpsr);
        changes += item;
    }
    std::fprintf(out_, "%s%s\n", pendingText_.c_str(), changes.c_str());
    ++lines_;
}

std::string InstructionTrace::disassemble(std::uint32_t address, std::uint32_t opcode, bool thumb) {
    // Little-endian whatever the host: 0xE3A00001 becomes 01 00 A0 E3.
    std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(opcode), static_cast<std::uint8_t>(opcode >> 8),
        static_cast<std::uint8_t>(opcode >> 16), static_cast<std::uint8_t>(opcode >> 24)};
    if (!thumb) return capstone_->disassemble(capstone_->arm, bytes, 4, address);
    // ARMv4T Thumb is 16-bit only, except that BL is a pair of halfwords executed one after
    // the other: the first half is shown as the whole BL, the second as its completion.
    if ((opcode & 0xF800) == 0xF000) {
        std::uint32_t second = 0;
        // If the next halfword cannot be read or is no second half, the target is unknown and the
        // plain text below is used.
        if (board_.memory().peek(address + 2, 2, second) && (second & 0xF800) == 0xF800) {
            bytes[2] = static_cast<std::uint8_t>(second);
            bytes[3] = static_cast<std::uint8_t>(second >> 8);
            return capstone_->disassemble(capstone_->thumb, bytes, 4, address) + " (first half)";
        }
        return "bl (first half)";
    }
    if ((opcode & 0xF800) == 0xF800) return "bl (second half)";
    // Halfwords 0xE800 to 0xEFFF are undefined on ARMv4T, but Capstone also knows later Thumb
    // encodings, so it is not asked.
    if ((opcode & 0xF800) == 0xE800) return "(undefined)";
    return capstone_->disassemble(capstone_->thumb, bytes, 2, address);
}

void InstructionTrace::beforeInstruction(std::uint32_t address, std::uint32_t opcode, bool thumb) {
    // Comes before the selection test, so the last instruction inside the range gets its line when
    // execution leaves it.
    flush();
    if (!selected(address)) return;
    char head[64];
    if (thumb) {
        // Four digits and five spaces take the same nine columns as the ARM form's eight digits
        // and one space.
        std::snprintf(head, sizeof head, "%.9f %08x %04x     ", board_.seconds(), address,
                      opcode & 0xFFFF);
    } else {
        std::snprintf(head, sizeof head, "%.9f %08x %08x ", board_.seconds(), address, opcode);
    }
    std::string text = disassemble(address, opcode, thumb);
    // Pads short text so that the register changes line up; longer text is not cut.
    if (text.size() < 32) text.resize(32, ' ');
    pendingText_ = std::string(head) + " " + text;
    before_ = snapshot();
    pending_ = true;
}

void InstructionTrace::exceptionTaken(cpu::Exception kind, std::uint32_t address) {
    // The instruction before the exception gets its line first, which keeps the trace in order.
    flush();
    if (!selected(address)) return;
    const bool interrupt = kind == cpu::Exception::Irq || kind == cpu::Exception::Fiq;
    std::fprintf(out_, "%.9f %08x --------  exception %s (%s %08x)\n", board_.seconds(), address,
                 cpu::exceptionName(kind), interrupt ? "return to" : "at", address);
    ++lines_;
}

}  // namespace emu::gdb
