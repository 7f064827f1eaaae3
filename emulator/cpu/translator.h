// Translation of hot ARM code into host code, behind the interpreter's back-to-back loop.
//
// A block is a straight run of ARM instructions in the code window (fast memory without
// breakpoints), ARM or Thumb, ended by its first branch or after 32 instructions. Data
// processing with an immediate or immediately shifted operand, B, BL, BX within the
// instruction set, and LDR/STR of words and bytes with an immediate or register offset are
// translated into host instructions (a Thumb instruction as the ARM instruction that does the
// same); every other instruction calls the interpreter's own handler from the translated
// code. The translated block does
// exactly what the interpreter would, instruction by instruction:
// - it compares every instruction's word with the one it was translated from right before
//   running it, so code written by anyone (a store of the block itself, DMA, the loader, a
//   debugger) takes effect at the same instruction as when interpreting;
// - it charges the same cycles and counts the same instructions, and runs a stretch of
//   instructions only when the run's limit cannot fall inside it (otherwise it leaves the
//   stretch to the interpreter, which stops at the exact instruction);
// - after every call into the interpreter it goes on only if the call neither moved the PC
//   nor asked the loop to stop (an interrupt, a limit, a closed code window);
// - loads and stores outside the cached fast data region, unaligned ones and every other
//   corner go through the interpreter's handler.
// Blocks are translated once they have been entered 8 times, so code that runs once costs
// nothing but a table lookup.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

namespace emu::cpu {

class Arm7tdmi;

class Translator {
public:
    explicit Translator(Arm7tdmi& cpu);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Whether this host has a translator (x86-64); elsewhere run() never runs anything.
    static bool available();

    // Runs the translated block at `address` (the next instruction, in Thumb or ARM state,
    // inside the CPU's code window) when there is one and the run's limit lets it start; true
    // when it executed at least one instruction. Rethrows what an interpreted instruction
    // threw.
    bool run(std::uint32_t address, bool thumb);

    // Forgets every translation before the next run() (the fast regions moved: translated
    // code holds host addresses). Safe to call from inside translated code.
    void flush() { flushPending_ = true; }

    std::uint64_t blocksTranslated() const { return blocksTranslated_; }

    // For translated code: an interpreted instruction's exception, kept until run() returns.
    void keepException(std::exception_ptr error) { pendingError_ = std::move(error); }

private:
    struct Code;  // the host code buffer and the block table (translator_x64.cpp)

    Arm7tdmi& cpu_;
    std::unique_ptr<Code> code_;
    bool flushPending_ = false;
    std::uint64_t blocksTranslated_ = 0;
    std::exception_ptr pendingError_;
};

}  // namespace emu::cpu
