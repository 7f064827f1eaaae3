// An instruction trace: one line per executed instruction with the board time, the
// address, the encoding, the disassembly (capstone) and the registers the instruction
// changed, plus a line for every exception entry. A range of addresses and a window of
// board time limit what is written, so that a trace of a long run stays readable:
//
//   0.000012375 0c100000 e92d4070  push {r4, r5, r6, lr}        sp=0c7ff0f0
//   0.000012750 0c100004 e3a04000  mov r4, #0                   r4=00000000
//   0.000340125 0c100ae8 --------  exception IRQ (return to 0c100ae8)
//
// The changes of an instruction are known when the next one starts: each line is written
// then (or at the exception entry that follows it, or when the trace ends).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "board/elf_file.h"
#include "cpu/arm7tdmi.h"

namespace emu::board {
class Board;
}

namespace emu::gdb {

class TraceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TraceOptions {
    std::uint32_t rangeBegin = 0;  // instructions at addresses in [begin, end]
    std::uint32_t rangeEnd = 0xFFFFFFFF;
    double windowBegin = 0;  // executed at board times in [begin, end)
    double windowEnd = std::numeric_limits<double>::infinity();
};

// "BEGIN:END" with addresses (0x.. or decimal), END inclusive, or the name of a function or
// object of `image` (its whole extent); BEGIN and END may be names too (from the start of
// one to the end of the other). Throws TraceError naming the text.
std::pair<std::uint32_t, std::uint32_t> parseAddressRange(const std::string& text,
                                                          const board::ElfFile* image = nullptr);
// "T0:T1" in board seconds (T1 may be empty: to the end); throws TraceError.
std::pair<double, double> parseTimeWindow(const std::string& text);

class InstructionTrace {
public:
    // Writes to `out` (not owned; must outlive the trace). Throws TraceError when the
    // disassembler cannot start.
    InstructionTrace(board::Board& board, std::FILE* out, TraceOptions options);
    ~InstructionTrace();  // writes the pending line
    InstructionTrace(const InstructionTrace&) = delete;
    InstructionTrace& operator=(const InstructionTrace&) = delete;

    // The CPU's observers, forwarded by the front end.
    void beforeInstruction(std::uint32_t address, std::uint32_t opcode, bool thumb);
    void exceptionTaken(cpu::Exception kind, std::uint32_t address);
    // Writes the pending line now.
    void flush();

    std::uint64_t lines() const { return lines_; }

private:
    struct Snapshot {
        std::array<std::uint32_t, 15> regs{};  // r0-r14
        std::uint32_t cpsr = 0;
    };
    struct Capstone;

    bool selected(std::uint32_t address) const;
    Snapshot snapshot() const;
    std::string disassemble(std::uint32_t address, std::uint32_t opcode, bool thumb);

    board::Board& board_;
    std::FILE* out_;
    TraceOptions options_;
    std::unique_ptr<Capstone> capstone_;
    // The instruction whose line waits for its register changes.
    bool pending_ = false;
    std::string pendingText_;
    Snapshot before_;
    std::uint64_t lines_ = 0;
};

}  // namespace emu::gdb
