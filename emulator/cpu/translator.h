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
#include <vector>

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
    // inside the CPU's code window [windowBase, windowBase + windowLimit)) when there is one
    // and the run's limit lets it start; true when it executed at least one instruction.
    // Rethrows what an interpreted instruction threw. A translated block is found and
    // entered here, inline; everything else (counting entries, translating) is out of line.
    bool run(std::uint32_t address, bool thumb, std::uint32_t windowBase,
             std::uint32_t windowLimit) {
        if (!flushPending_ && !table_.empty()) {
            Entry& entry = table_[(address >> 1) & (kTableSize - 1)];
            const std::uint32_t offset = address - windowBase;
            if (entry.address == address && entry.thumb == thumb && entry.code != nullptr &&
                offset < windowLimit && windowLimit - offset >= entry.bytes) {
                return finish(entry, entry.code(&cpu_));
            }
        }
        return runSlow(address, thumb, windowBase, windowLimit);
    }

    // Forgets every translation before the next run() (the fast regions moved: translated
    // code holds host addresses). Safe to call from inside translated code.
    void flush() { flushPending_ = true; }

    // For translated code: an interpreted instruction's exception, kept until run() returns.
    void keepException(std::exception_ptr error) { pendingError_ = std::move(error); }
    // For translated code: fast-forward's look at the backward branch just taken at
    // `branchAddress` (as the interpreter's B handler calls it); 0 when it threw.
    static std::uint32_t arriveAtLoop(Arm7tdmi* cpu, std::uint32_t branchAddress,
                                      Translator* translator) noexcept;

private:
    struct Code;  // the host code buffer (translator_x64.cpp)
    using BlockCode = std::uint32_t (*)(Arm7tdmi* cpu);
    // What a block returns: bit 0, it executed an instruction; bit 1, an instruction's word
    // no longer matched its translation (the block is stale).
    static constexpr std::uint32_t kRan = 1;
    static constexpr std::uint32_t kStale = 2;
    static constexpr std::uint32_t kTableSize = 4096;  // direct-mapped by address

    struct Entry {
        std::uint32_t address = 1;  // never an instruction's address
        std::uint32_t hits = 0;
        std::uint32_t bytes = 0;  // of guest code
        bool thumb = false;
        bool untranslatable = false;
        BlockCode code = nullptr;
    };

    bool finish(Entry& entry, std::uint32_t result) {
        if ((result & kStale) != 0) entry = Entry{};
        if (pendingError_) rethrow();
        return (result & kRan) != 0;
    }
    [[noreturn]] void rethrow();
    bool runSlow(std::uint32_t address, bool thumb, std::uint32_t windowBase,
                 std::uint32_t windowLimit);
    void clear();

    Arm7tdmi& cpu_;
    std::unique_ptr<Code> code_;
    std::vector<Entry> table_;  // made at the first run()
    bool flushPending_ = false;
    std::exception_ptr pendingError_;
};

}  // namespace emu::cpu
