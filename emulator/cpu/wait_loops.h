// Exact fast-forward of loops that only wait (part of the CPU core, ARM state).
//
// A loop that counts a register or a memory word down (or up) to a bound, or polls memory or
// a device register whose value cannot change before the next board event, is executed for
// one iteration as usual and then advanced in one step over as many further iterations as
// provably repeat it, ending on the same instruction boundary, with the same registers,
// flags, memory, cycle count and instruction count as executing them one by one.
//
// How a loop is proven, at a taken backward branch (the loop's head H is its target):
// 1. The body is interpreted once from the current state along the path it takes until the
//    same branch goes back to H. Only part of the instruction set is understood (data
//    processing, word and byte loads and stores, LDM/STM, B, BL, BX to ARM code); anything
//    else, a store outside plain memory, a read with a side effect or that a bus watch sees
//    (the bus's steadyRead), a path of more than kMaxPath instructions, or a breakpoint on
//    the path ends the attempt. This gives the state at the next arrival at H, and so the
//    change d of every register and stored word per iteration.
// 2. With every input v taken as v + n·d (n iterations from now), the body is interpreted
//    again. Values with d != 0 may only be moved, added, subtracted, stored and loaded as
//    words, and compared against a value with d = 0; addresses, shift amounts and branch
//    targets must not move. The state after the body must again be input + d, so the body
//    maps iteration n to n + 1. A compare of a moving value x bounds n to the iterations in
//    which x stays inside one interval where the compare's four flags are constant: within
//    that bound every iteration takes the same path with the same flags.
// 3. The CPU executes the next iteration itself; at the following arrival its state must be
//    the one step 1 predicted, which checks the interpretation against the real core. The
//    cycles c and instructions L that iteration took are then those of every further one
//    (same path, same addresses, same fetch state at H), and m iterations are applied at
//    once: registers and stored words += m·d, cycles += m·c, instructions += m·L. m is
//    bounded by step 2, by the run's limit (the board's next event, which so comes at the
//    same instruction boundary as without fast-forward) and by how long every device value
//    read stays valid.
// Nothing is skipped while anything needs the CPU's attention between instructions (an
// interrupt line, an instruction observer such as a trace), nor by a single step. A loop
// that fails is retried after exponentially more arrivals, so that loops that do work cost
// one table look-up per backward branch.
#pragma once

#include <array>
#include <cstdint>

namespace emu::cpu {

class Arm7tdmi;

class WaitLoopSkipper {
public:
    explicit WaitLoopSkipper(Arm7tdmi& cpu) : cpu_(cpu) {}
    WaitLoopSkipper(const WaitLoopSkipper&) = delete;
    WaitLoopSkipper& operator=(const WaitLoopSkipper&) = delete;

    // Right after the taken branch at `branchAddress` back to the CPU's next instruction.
    void afterBackwardBranch(std::uint32_t branchAddress);
    // Drops the prediction in progress: the world outside the CPU may have moved on.
    void forget() { plan_.valid = false; }

    // Iterations applied without executing them, since construction.
    std::uint64_t skippedIterations() const { return skippedIterations_; }

    // For translated code, which counts an arrival at the branch itself where that is all
    // afterBackwardBranch would do: no plan is in progress, the retry slot is the branch's
    // and it is waiting out its retries (*wait != 0): then an arrival only counts *wait down.
    struct QuietArrival {
        const bool* planInProgress;
        const std::uint32_t* branch;
        std::uint32_t* wait;
    };
    QuietArrival quietArrival(std::uint32_t branchAddress) {
        Retry& retry = retries_[(branchAddress >> 2) % retries_.size()];
        return {&plan_.valid, &retry.branch, &retry.wait};
    }

    static constexpr unsigned kMaxPath = 64;
    static constexpr unsigned kMaxCells = 16;

    // A value in iteration n from now: base + n·step (modulo 2^32).
    struct Value {
        std::uint32_t base = 0;
        std::uint32_t step = 0;
    };
    // A memory location or device register the body reads or writes.
    struct Cell {
        std::uint32_t address = 0;
        unsigned size = 0;
        std::uint8_t* host = nullptr;  // plain memory; nullptr: read through steadyRead
        Value in;                      // at the head
        Value now;                     // as the interpretation goes on
        bool stored = false;
    };
    // One interpretation of the body.
    struct Body {
        std::array<Value, 16> regs{};
        std::uint32_t cpsr = 0;
        std::array<Cell, kMaxCells> cells{};
        unsigned cellCount = 0;
        std::uint64_t iterations = ~std::uint64_t{0};  // further iterations proven alike
        std::uint64_t horizon = ~std::uint64_t{0};     // first cycle a device value may change
        std::array<std::uint32_t, kMaxPath> path{};
        unsigned length = 0;
    };

private:
    struct Plan {
        bool valid = false;
        std::uint32_t branch = 0;
        std::uint64_t instructions = 0;  // at the arrival the plan was made
        std::uint64_t cycles = 0;
        Body next;  // predicted state at the next arrival (bases), with the steps
    };
    struct Retry {
        std::uint32_t branch = 1;  // never a branch address (they are word-aligned)
        std::uint32_t wait = 0;    // arrivals to let pass before the next attempt
        unsigned failures = 0;
    };

    bool prove(std::uint32_t head, std::uint32_t branchAddress, Body& result);
    bool interpret(Body& body, std::uint32_t head, std::uint32_t branchAddress,
                   const Body* firstPass);
    // Checks the iteration just executed against the plan and applies what it allows.
    enum class Applied { Mismatch, Nothing, Skipped };
    Applied applyPlan();
    void failed(Retry& retry);

    Arm7tdmi& cpu_;
    Plan plan_;
    std::array<Retry, 16> retries_{};
    std::uint64_t skippedIterations_ = 0;
};

}  // namespace emu::cpu
