// Fault reports for a front end's log: when the CPU takes an abort or an undefined
// instruction, one line names the kind, the board time, the address and where it is in
// the image's source:
//
//   s3cev40-emu: 0.001234 s: data abort at 0x0c100a3c in poke_nowhere() at /src/main.cpp:41
//
// Only the first kMaxReports faults are reported (a fault loop would flood the log).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cpu/arm7tdmi.h"

namespace emu::board {
class Board;
}

namespace emu::gdb {

class SourceLines;

class FaultReporter {
public:
    static constexpr unsigned kMaxReports = 10;

    // `lines` may be null (addresses only); `log` not owned.
    FaultReporter(const board::Board& board, const SourceLines* lines, std::FILE* log)
        : board_(board), lines_(lines), log_(log) {}

    // The CPU's exception observer (interrupts and software interrupts are not faults).
    void exceptionTaken(cpu::Exception kind, std::uint32_t address);
    // The text of a report, without the program's name and the newline.
    std::string describe(cpu::Exception kind, std::uint32_t address) const;
    unsigned reported() const { return reported_; }

private:
    const board::Board& board_;
    const SourceLines* lines_;
    std::FILE* log_;
    unsigned reported_ = 0;
};

}  // namespace emu::gdb
