// ARM7TDMI (ARMv4T) processor core: the register file with its banked copies, ARM and
// Thumb execution, the seven exceptions and the processor's cycle counts.
//
// The core talks to the outside world through cpu/bus.h only, plus two level inputs (nIRQ,
// nFIQ). Execution is interpretive with decode tables generated at compile time (ARM indexed
// by opcode bits 27-20 and 7-4, Thumb by bits 15-6) and a direct path to plain RAM through the
// bus's fast regions.
//
// Choices where the processor is unpredictable or the documentation leaves room (the full
// list, with the reason for each, is emulator/cpu/README.md):
// - A write of an invalid mode value (through MSR, setCpsr or an exception return) changes
//   every other CPSR bit but leaves the mode field (and so the register bank) as it was.
// - MSR CPSR writes the T bit in privileged modes; in user mode it changes the flags only.
//   MSR SPSR may change any bit. PSR bits 27-8 are reserved: they read as zero and ignore
//   writes.
// - MRS SPSR in user or system mode reads the CPSR; MSR SPSR there is ignored; a data
//   processing instruction with S and PC as destination there does not touch the CPSR.
//   TST/TEQ/CMP/CMN with Rd = 15 copy the SPSR into the CPSR and do not branch.
// - Every write of R15 (base write-back and MRS included) is a branch; bits 1-0 (ARM) or
//   bit 0 (Thumb) are dropped. LDR/LDM to PC do not interwork (ARMv4T).
// - LDM/STM with ^ (user bank) write the base back into the user bank.
// - Data aborts follow the ARM7TDMI's "base updated" model: the base write-back of the
//   aborted instruction happens; a load does not write its destination (an LDM stops loading
//   at the aborting transfer, and never loads the PC); a store after the aborting transfer
//   is not performed.
// - MUL/MLA/MULL with S set N and Z and leave C and V unchanged.
// - Unaligned LDRH reads the halfword and rotates it by 8, LDRSH at an odd address loads a
//   sign-extended byte (ARM7TDMI behaviour); STRH/STR write to the aligned address.
// - Instructions are fetched when they execute (no prefetch buffer); IRQ/FIQ are sampled
//   between instructions.
// - Bus timing: see "Cycle model" in arm7tdmi.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "common/state_archive.h"
#include "cpu/bus.h"
#include "cpu/mode.h"
#include "cpu/translator.h"
#include "cpu/wait_loops.h"

namespace emu::cpu {

enum class StopReason { CycleLimit, EndRequested, Breakpoint, Halted };

// CPSR bits.
inline constexpr std::uint32_t kFlagN = 1u << 31;
inline constexpr std::uint32_t kFlagZ = 1u << 30;
inline constexpr std::uint32_t kFlagC = 1u << 29;
inline constexpr std::uint32_t kFlagV = 1u << 28;
inline constexpr std::uint32_t kIrqDisable = 1u << 7;
inline constexpr std::uint32_t kFiqDisable = 1u << 6;
inline constexpr std::uint32_t kThumbBit = 1u << 5;
inline constexpr std::uint32_t kModeMask = 0x1F;

class Arm7tdmi {
public:
    explicit Arm7tdmi(Bus& bus);
    Arm7tdmi(const Arm7tdmi&) = delete;
    Arm7tdmi& operator=(const Arm7tdmi&) = delete;

    // The reset exception: SVC mode, I = F = 1, ARM state, PC = 0.
    void reset();
    // Saves or restores the processor's state for a board snapshot: registers of every
    // mode, the next instruction, cycle and instruction counts, the interrupt inputs and
    // whether it is halted (breakpoints and observers belong to whoever set them).
    void state(StateArchive& archive);
    // Executes until cycles() >= untilCycle, endRun() is called, or the next instruction's
    // address is a breakpoint (not at the address where run() starts). IRQ/FIQ are sampled
    // between instructions.
    StopReason run(std::uint64_t untilCycle);
    // Exactly one instruction (or one exception entry). Does nothing while halted with no
    // interrupt line asserted.
    void step();
    // Ends run() after the current instruction; callable from inside a bus access.
    void endRun();
    // Lowers (or raises) the current run's limit, also from inside a bus access.
    void setRunLimit(std::uint64_t untilCycle) {
        runLimit_ = untilCycle;
        refreshFastLimit();
    }

    const std::uint64_t& cycles() const { return cycles_; }
    void addCycles(std::uint64_t n) { cycles_ += n; }
    std::uint64_t instructions() const { return instructions_; }

    void setIrq(bool asserted);
    void setFiq(bool asserted);
    bool irqLine() const { return irqLine_; }
    bool fiqLine() const { return fiqLine_; }

    // While halted, run() lets time pass to its limit without executing and returns
    // StopReason::Halted; asserting IRQ or FIQ ends the halt whatever the I/F bits (halting
    // while a line is asserted lasts until the next instruction boundary run() reaches).
    void setHalted(bool halted);
    bool halted() const { return halted_; }

    // r0-r15 of the current mode; r15 is the address of the next instruction to execute.
    std::uint32_t reg(unsigned n) const { return n == 15 ? pcNext_ : regs_[n & 15]; }
    void setReg(unsigned n, std::uint32_t value);
    std::uint32_t cpsr() const { return cpsr_; }
    void setCpsr(std::uint32_t value);  // switches register banks as needed
    std::uint32_t spsr() const;         // of the current mode (0 in usr/sys)
    void setSpsr(std::uint32_t value);  // ignored in usr/sys
    // r8-r14 as seen in `mode` (other numbers read the shared registers).
    std::uint32_t bankedReg(Mode mode, unsigned n) const;
    void setBankedReg(Mode mode, unsigned n, std::uint32_t value);
    std::uint32_t bankedSpsr(Mode mode) const;
    void setBankedSpsr(Mode mode, std::uint32_t value);
    Mode mode() const { return static_cast<Mode>(cpsr_ & kModeMask); }
    bool thumb() const { return (cpsr_ & kThumbBit) != 0; }
    // Address of the instruction being executed (valid during bus accesses).
    std::uint32_t currentInstructionAddress() const { return currentAddress_; }

    void addBreakpoint(std::uint32_t address);
    void removeBreakpoint(std::uint32_t address);
    void clearBreakpoints();

    // Called on every exception entry with the kind and the address of the instruction that
    // caused it (IRQ/FIQ: the next instruction's address), before the PC moves to the vector.
    void onException(std::function<void(Exception, std::uint32_t address)> observer);
    // Called before every instruction executes.
    void onInstruction(
        std::function<void(std::uint32_t address, std::uint32_t opcode, bool thumb)> observer);

    // Forgets the cached fast regions (the next access asks the bus again).
    void invalidateFastRegions();

    // Fast-forward of waiting loops inside run() (see cpu/wait_loops.h); on by default. The
    // caller's part: nothing outside the CPU changes what the bus answers before the run's
    // limit other than as Bus::steadyRead announces (the board runs to its next event).
    void setFastForward(bool on) { fastForward_ = on; }
    bool fastForward() const { return fastForward_; }
    // Loop iterations fast-forward applied without executing them.
    std::uint64_t skippedIterations() const { return waitLoops_.skippedIterations(); }

    // Translation of hot ARM and Thumb code into host code inside run() (cpu/translator.h):
    // the same registers, memory, cycle and instruction counts as interpreting it, sooner. On
    // by default where the host has a translator (jitAvailable()); setJit(false) interprets.
    // Not to be called from inside run().
    void setJit(bool on);
    bool jit() const { return jit_; }
    static bool jitAvailable();
    // Blocks of code translated so far.
    std::uint64_t translatedBlocks() const { return translatedBlocks_; }

private:
    friend struct ArmInstructions;
    friend struct ThumbInstructions;
    friend struct InstructionHelpers;
    friend class WaitLoopSkipper;
    friend class Translator;

    // How the next instruction fetch is charged (see "Cycle model" in arm7tdmi.cpp). Not a
    // byte-sized type: stores to it would then alias every other member for the optimiser.
    enum class FetchCost : std::uint32_t { Sequential, NonSequential, Refill };

    // One address range as the bus described it. The hot paths test only `readLimit` or
    // `writeLimit`, which are zero unless the range is a fast region (writable, for stores).
    struct CachedRegion {
        std::uint8_t* host = nullptr;
        std::uint32_t base = 1;
        std::uint32_t limit = 0;       // offsets below limit are inside; 0 = empty
        std::uint32_t readLimit = 0;   // `limit` for a fast region, else 0
        std::uint32_t writeLimit = 0;  // `limit` for a writable fast region, else 0
        // Cycles of a fetch here for each FetchCost, and of a data access for each AccessKind.
        std::array<std::uint32_t, 3> fetchCycles{};
        std::array<std::uint32_t, 2> dataCycles{};
    };

    // Execution.
    StopReason runLoop();
    void executeOne();
    template <bool Traced>
    [[gnu::always_inline]] inline void executeArm();
    template <bool Traced>
    [[gnu::always_inline]] inline void executeThumb();
    // Executes back to back from codeWindow_ while cycles_ < fastLimit_.
    template <bool Thumb>
    void runInWindow();
    bool takePendingInterrupt();
    void updateAttention();
    // The run loop executes back to back while cycles_ < fastLimit_, which is runLimit_ when
    // nothing needs attention and the instruction set is unchanged, else 0.
    void refreshFastLimit() { fastLimit_ = attention_ || reselectLoop_ ? 0 : runLimit_; }
    // Ends the back-to-back loop after this instruction (the T bit may have changed).
    void leaveFastLoop() {
        reselectLoop_ = true;
        fastLimit_ = 0;
    }
    void setThumbState(bool thumb) {
        if (thumb == ((cpsr_ & kThumbBit) != 0)) return;
        cpsr_ ^= kThumbBit;
        leaveFastLoop();
    }

    // Register file.
    void switchBank(std::uint32_t fromMode, std::uint32_t toMode);
    void writeCpsr(std::uint32_t value);  // whole CPSR, banks switched; invalid modes kept
    std::uint32_t* spsrSlot();            // nullptr in usr/sys
    void writeReg(unsigned n, std::uint32_t value) {
        if (n == 15) {
            branchTo(value);
        } else {
            regs_[n] = value;
        }
    }
    void branchTo(std::uint32_t target) {
        pcNext_ = target & ((cpsr_ & kThumbBit) != 0 ? ~1u : ~3u);
        fetchCost_ = FetchCost::Refill;
    }
    // branchTo from an instruction that leaves the T bit as it is (`Thumb`).
    template <bool Thumb>
    void branchWithin(std::uint32_t target) {
        pcNext_ = target & (Thumb ? ~1u : ~3u);
        fetchCost_ = FetchCost::Refill;
    }
    // A data processing instruction with S writing the PC: CPSR := SPSR, then the branch.
    [[gnu::noinline]] void returnFromException(std::uint32_t target) {
        restoreCpsrFromSpsr();
        branchTo(target);
    }
    // CPSR := SPSR (exception return); no effect in usr/sys.
    void restoreCpsrFromSpsr();

    // Exceptions.
    void enterException(Exception kind, std::uint32_t causeAddress, std::uint32_t linkValue);
    void takeUndefined();
    void takeSwi();
    void takeDataAbort();

    // Memory. The inline forms handle the cached fast region; the rest is out of line.
    bool fetch32(std::uint32_t address, std::uint32_t& opcode);  // false: prefetch abort
    bool fetch16(std::uint32_t address, std::uint32_t& opcode);
    std::uint32_t load(std::uint32_t address, unsigned size, AccessKind kind);
    void store(std::uint32_t address, std::uint32_t value, unsigned size, AccessKind kind);
    [[gnu::noinline]] std::uint32_t fetchSlow(std::uint32_t address, unsigned size, bool& ok);
    [[gnu::noinline]] std::uint32_t loadSlow(std::uint32_t address, unsigned size, AccessKind kind);
    [[gnu::noinline]] void storeSlow(std::uint32_t address, std::uint32_t value, unsigned size,
                                     AccessKind kind);
    void internalCycles(std::uint32_t n) {
        cycles_ += n;
        fetchCost_ = FetchCost::Sequential;
    }
    const CachedRegion& regionFor(std::uint32_t address, CachedRegion& slot);
    // Sets codeWindow_ to the breakpoint-free pages of the cached code region around
    // `address`; false (and an empty window) where there are none.
    bool openCodeWindow(std::uint32_t address);
    void closeCodeWindow() { codeWindow_ = CodeWindow{}; }
    const CachedRegion& lookUpRegion(std::uint32_t address, CachedRegion& slot);
    void afterSlowAccess();
    void chargeFetch(std::uint32_t waitN, std::uint32_t waitS);

    Bus& bus_;
    std::array<std::uint32_t, 16> regs_{};  // live registers; r15 = instruction + 8 (+4 Thumb)
    std::uint32_t pcNext_ = 0;              // address of the next instruction
    std::uint32_t currentAddress_ = 0;
    std::uint32_t cpsr_ = static_cast<std::uint32_t>(Mode::Svc) | kIrqDisable | kFiqDisable;
    // Banked registers: index 0 usr/sys, 1 fiq, 2 irq, 3 svc, 4 abt, 5 und.
    std::array<std::uint32_t, 6> bankR13_{};
    std::array<std::uint32_t, 6> bankR14_{};
    std::array<std::uint32_t, 6> bankSpsr_{};
    std::array<std::uint32_t, 5> userR8to12_{};  // r8-r12 of every mode but FIQ
    std::array<std::uint32_t, 5> fiqR8to12_{};

    std::uint64_t cycles_ = 0;
    std::uint64_t instructions_ = 0;
    std::uint64_t runLimit_ = 0;
    std::uint64_t fastLimit_ = 0;
    FetchCost fetchCost_ = FetchCost::Refill;
    bool dataAborted_ = false;

    bool irqLine_ = false;
    bool fiqLine_ = false;
    bool halted_ = false;
    bool endRequested_ = false;
    bool attention_ = false;     // something the run loop must look at before each instruction
    bool reselectLoop_ = false;  // the back-to-back loop must end (see leaveFastLoop)

    // Ordered, so that inserting, removing and finding one costs log n even with tens of
    // thousands of them, and a page's bit can be recomputed from its neighbours alone.
    std::set<std::uint32_t> breakpoints_;
    // One bit per 4 KB page of the address space: set where a breakpoint lies, so that the
    // back-to-back loop pays one bit test per instruction and only code in those pages
    // takes the checked path (the board always keeps a breakpoint in the boot firmware).
    static constexpr unsigned kBreakpointPageShift = 12;
    std::vector<std::uint64_t> breakpointPages_ =
        std::vector<std::uint64_t>((std::size_t{1} << (32 - kBreakpointPageShift)) / 64);
    bool inBreakpointPage(std::uint32_t address) const {
        const std::uint32_t page = address >> kBreakpointPageShift;
        return ((breakpointPages_[page / 64] >> (page % 64)) & 1u) != 0;
    }
    void updateBreakpointPage(std::uint32_t address);
    std::function<void(Exception, std::uint32_t)> exceptionObserver_;
    std::function<void(std::uint32_t, std::uint32_t, bool)> instructionObserver_;

    bool fastForward_ = true;
    bool jit_ = false;
    std::uint64_t translatedBlocks_ = 0;      // counted by the translator
    std::unique_ptr<Translator> translator_;  // while jit_
    bool waitLoopsArmed_ = false;             // inside run() with fast-forward on
    WaitLoopSkipper waitLoops_{*this};

    CachedRegion codeRegion_;
    CachedRegion dataRegion_;
    // A part of codeRegion_ that holds no breakpoint page: the back-to-back loop fetches
    // from it with one range test that also stands for the breakpoint check. Emptied
    // whenever codeRegion_ or the breakpoints change.
    struct CodeWindow {
        const std::uint8_t* host = nullptr;  // host byte of guest address `base`
        std::uint32_t base = 1;
        std::uint32_t limit = 0;  // offsets below limit are inside; 0 = empty
    };
    CodeWindow codeWindow_;
    std::uint64_t regionsGeneration_ = 0;
};

}  // namespace emu::cpu
