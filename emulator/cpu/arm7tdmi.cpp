// ARM7TDMI core: register banks, the run loop, exceptions and the fast-region cache.
//
// Cycle model. The ARM7TDMI data sheet (instruction cycle timings) gives each instruction as
// a count of S (sequential), N (non-sequential) and I (internal) cycles:
//
//   data processing            1S; +1I for a register-specified shift; +1S+1N if it writes PC
//   MRS, MSR                   1S
//   LDR                        1S+1N+1I; to PC 2S+2N+1I
//   STR                        2N
//   LDM (n registers)          nS+1N+1I; with PC (n+1)S+2N+1I
//   STM (n registers)          (n-1)S+2N
//   SWP                        1S+2N+1I
//   B, BL, BX, SWI, undefined  2S+1N (as is every exception entry)
//   MUL                        1S+mI;  MLA, (S/U)MULL 1S+(m+1)I;  (S/U)MLAL 1S+(m+2)I
//   condition failed           1S
//   Thumb                      as the ARM equivalent; BL (two halves) 3S+1N
//
// with m = 1-4 from the number of significant bytes of the multiplier Rs (all-ones top bytes
// count as insignificant for MUL, MLA, SMULL and SMLAL). The table's counts include the
// fetch that follows an instruction, whose kind the instruction decides. The core charges
// them the same way. A fetch stands for the S cycle in which an instruction executes (the
// ARM7TDMI fetches two instructions ahead meanwhile); it costs one cycle plus the wait states
// the bus reports for its kind. It is sequential unless the instruction before ended with a
// data access (then non-sequential) or moved the PC (then a pipeline refill: the N fetch of
// the target and the S fetch of the word after it come first, all charged with the target's
// wait states). Internal cycles cost one cycle each and make the next fetch sequential again
// (the ARM7TDMI puts the next fetch's address out during them). Data accesses are N, later
// words of LDM/STM S. An IRQ or FIQ entry costs the cycle of the discarded instruction plus
// the refill. The sums match the table for every class; on the slow bus path the refill's
// S fetches are charged with the wait states of its N fetch, since the core makes no fetch
// it does not execute.
#include "cpu/arm7tdmi.h"

#include <algorithm>

#include "cpu/arm7tdmi_inline.h"

namespace emu::cpu {

namespace {

// Bank index of a mode value: 0 usr/sys, 1 fiq, 2 irq, 3 svc, 4 abt, 5 und, -1 invalid.
constexpr std::array<std::int8_t, 32> kBankIndex = [] {
    std::array<std::int8_t, 32> table{};
    table.fill(-1);
    table[0x10] = 0;
    table[0x1F] = 0;
    table[0x11] = 1;
    table[0x12] = 2;
    table[0x13] = 3;
    table[0x17] = 4;
    table[0x1B] = 5;
    return table;
}();

int bankIndex(std::uint32_t mode) {
    return kBankIndex[mode & kModeMask];
}
bool validMode(std::uint32_t mode) {
    return bankIndex(mode) >= 0;
}

constexpr std::uint32_t kFiqMode = 0x11;
// Bits of the PSRs the ARMv4T defines; the others are reserved and read as zero.
constexpr std::uint32_t kPsrDefinedBits = 0xF00000FFu;

struct ExceptionEntry {
    std::uint32_t vector;
    Mode mode;
    bool disablesFiq;
};

ExceptionEntry entryFor(Exception kind) {
    const std::uint32_t vector = exceptionVector(kind);
    switch (kind) {
        case Exception::Reset:
        case Exception::Swi:
            return {vector, Mode::Svc, kind == Exception::Reset};
        case Exception::Undefined:
            return {vector, Mode::Und, false};
        case Exception::PrefetchAbort:
        case Exception::DataAbort:
            return {vector, Mode::Abt, false};
        case Exception::Irq:
            return {vector, Mode::Irq, false};
        case Exception::Fiq:
            return {vector, Mode::Fiq, true};
    }
    return {vector, Mode::Und, false};
}

}  // namespace

const char* exceptionName(Exception exception) {
    switch (exception) {
        case Exception::Reset:
            return "reset";
        case Exception::Undefined:
            return "undefined instruction";
        case Exception::Swi:
            return "software interrupt";
        case Exception::PrefetchAbort:
            return "prefetch abort";
        case Exception::DataAbort:
            return "data abort";
        case Exception::Irq:
            return "IRQ";
        case Exception::Fiq:
            return "FIQ";
    }
    return "exception";
}

Arm7tdmi::Arm7tdmi(Bus& bus) : bus_(bus) {
    setJit(true);
}

void Arm7tdmi::reset() {
    halted_ = false;
    dataAborted_ = false;
    enterException(Exception::Reset, pcNext_, pcNext_);
    updateAttention();
}

void Arm7tdmi::state(StateArchive& archive) {
    const StateArchive::Part part(archive, "cpu");
    archive.field("regs", regs_);
    archive.field("pcNext", pcNext_);
    archive.field("currentAddress", currentAddress_);
    archive.field("cpsr", cpsr_);
    archive.field("bankR13", bankR13_);
    archive.field("bankR14", bankR14_);
    archive.field("bankSpsr", bankSpsr_);
    archive.field("userR8to12", userR8to12_);
    archive.field("fiqR8to12", fiqR8to12_);
    archive.field("cycles", cycles_);
    archive.field("instructions", instructions_);
    archive.field("fetchCost", fetchCost_);
    archive.field("dataAborted", dataAborted_);
    archive.field("irqLine", irqLine_);
    archive.field("fiqLine", fiqLine_);
    archive.field("halted", halted_);
    if (archive.restoring()) {
        endRequested_ = false;
        reselectLoop_ = true;
        invalidateFastRegions();
        updateAttention();
    }
}

void Arm7tdmi::invalidateFastRegions() {
    codeRegion_ = CachedRegion{};
    dataRegion_ = CachedRegion{};
    closeCodeWindow();
    regionsGeneration_ = bus_.fastRegionsGeneration();
    if (translator_) translator_->flush();  // translated code holds host addresses
}

const Arm7tdmi::CachedRegion& Arm7tdmi::lookUpRegion(std::uint32_t address, CachedRegion& slot) {
    if (&slot == &codeRegion_) closeCodeWindow();
    // The other cache slot may already hold it (code and data in the same RAM).
    CachedRegion& other = &slot == &codeRegion_ ? dataRegion_ : codeRegion_;
    if (address - other.base < other.limit) {
        slot = other;
        return slot;
    }
    const FastRegion region = bus_.fastRegion(address);
    slot = CachedRegion{};
    const bool usable = region.host != nullptr && region.size != 0 && region.base % 4 == 0 &&
                        region.size % 4 == 0 && address - region.base < region.size;
    if (usable) {
        slot.host = region.host;
        slot.base = region.base;
        slot.limit = region.size;
        slot.readLimit = region.size;
        slot.writeLimit = region.writable ? region.size : 0;
        const std::uint32_t waitN = region.waitN;
        const std::uint32_t waitS = region.waitS;
        slot.fetchCycles = {1 + waitS, 1 + waitN, 3 + waitN + 2 * waitS};
        static_assert(static_cast<int>(AccessKind::NonSequential) == 0 &&
                      static_cast<int>(AccessKind::Sequential) == 1);
        slot.dataCycles = {1 + waitN, 1 + waitS};
    } else if (region.host == nullptr && region.size != 0 && address - region.base < region.size) {
        // The bus says no fast path exists anywhere in this range: remember it.
        slot.base = region.base;
        slot.limit = region.size;
    } else {
        slot.base = address;  // just this address, asked again next time elsewhere
        slot.limit = 1;
    }
    return slot;
}

bool Arm7tdmi::openCodeWindow(std::uint32_t address) {
    closeCodeWindow();
    const CachedRegion& region = codeRegion_;
    if (address - region.base >= region.readLimit || inBreakpointPage(address)) return false;
    // Whole pages from the page of `address` down and up to the nearest breakpoint page or
    // the region's end, skipping 64 pages at a time where the bitmap word is clear.
    const std::uint32_t firstPage = region.base >> kBreakpointPageShift;
    const auto end = std::uint64_t{region.base} + region.limit;
    const auto lastPage = static_cast<std::uint32_t>((end - 1) >> kBreakpointPageShift);
    std::uint32_t low = address >> kBreakpointPageShift;
    while (low > firstPage) {
        const std::uint32_t below = low - 1;
        if (below % 64 == 63 && below - 63 >= firstPage && breakpointPages_[below / 64] == 0) {
            low -= 64;
        } else if (inBreakpointPage(below << kBreakpointPageShift)) {
            break;
        } else {
            low = below;
        }
    }
    std::uint32_t high = address >> kBreakpointPageShift;
    while (high < lastPage) {
        const std::uint32_t above = high + 1;
        if (above % 64 == 0 && above + 63 <= lastPage && breakpointPages_[above / 64] == 0) {
            high += 64;
        } else if (inBreakpointPage(above << kBreakpointPageShift)) {
            break;
        } else {
            high = above;
        }
    }
    const std::uint32_t start = std::max(low << kBreakpointPageShift, region.base);
    const std::uint64_t stop = std::min((std::uint64_t{high} + 1) << kBreakpointPageShift, end);
    codeWindow_.host = region.host + (start - region.base);
    codeWindow_.base = start;
    codeWindow_.limit = static_cast<std::uint32_t>(stop - start);
    return true;
}

std::uint32_t Arm7tdmi::fetchSlow(std::uint32_t address, unsigned size, bool& ok) {
    const CachedRegion& region = regionFor(address, codeRegion_);
    if (region.readLimit != 0) {
        cycles_ += region.fetchCycles[static_cast<std::size_t>(fetchCost_)];
        fetchCost_ = FetchCost::Sequential;
        const std::uint8_t* p = region.host + (address - region.base);
        return size == 4 ? readHost32(p) : readHost16(p);
    }
    const AccessKind kind =
        fetchCost_ == FetchCost::Sequential ? AccessKind::Sequential : AccessKind::NonSequential;
    const BusResult result = bus_.read(address, size, kind, true);
    chargeFetch(result.waitStates, result.waitStates);
    ok = result.ok;
    afterSlowAccess();
    return size == 4 ? result.value : result.value & 0xFFFF;
}

std::uint32_t Arm7tdmi::loadSlow(std::uint32_t address, unsigned size, AccessKind kind) {
    const CachedRegion& region = regionFor(address, dataRegion_);
    if (region.readLimit != 0) {
        cycles_ += region.dataCycles[static_cast<std::size_t>(kind)];
        const std::uint8_t* p = region.host + (address - region.base);
        if (size == 4) return readHost32(p);
        if (size == 2) return readHost16(p);
        return *p;
    }
    const BusResult result = bus_.read(address, size, kind, false);
    cycles_ += 1u + result.waitStates;
    afterSlowAccess();
    if (!result.ok) {
        dataAborted_ = true;
        return 0;
    }
    return result.value;
}

void Arm7tdmi::storeSlow(std::uint32_t address, std::uint32_t value, unsigned size,
                         AccessKind kind) {
    const CachedRegion& region = regionFor(address, dataRegion_);
    if (region.writeLimit != 0) {
        store(address, value, size, kind);  // now the cached fast region
        return;
    }
    const BusResult result = bus_.write(address, value, size, kind);
    cycles_ += 1u + result.waitStates;
    afterSlowAccess();
    if (!result.ok) dataAborted_ = true;
}

void Arm7tdmi::updateAttention() {
    attention_ =
        halted_ || endRequested_ || irqLine_ || fiqLine_ || static_cast<bool>(instructionObserver_);
    refreshFastLimit();
}

void Arm7tdmi::endRun() {
    endRequested_ = true;
    attention_ = true;
    fastLimit_ = 0;
}

void Arm7tdmi::setIrq(bool asserted) {
    irqLine_ = asserted;
    if (asserted) halted_ = false;
    updateAttention();
}

void Arm7tdmi::setFiq(bool asserted) {
    fiqLine_ = asserted;
    if (asserted) halted_ = false;
    updateAttention();
}

void Arm7tdmi::setHalted(bool halted) {
    halted_ = halted;
    updateAttention();
}

StopReason Arm7tdmi::run(std::uint64_t untilCycle) {
    runLimit_ = untilCycle;
    endRequested_ = false;
    reselectLoop_ = false;
    updateAttention();
    if (bus_.fastRegionsGeneration() != regionsGeneration_) invalidateFastRegions();
    // What the bus promised for the last run holds no longer (events ran in between).
    waitLoops_.forget();
    waitLoopsArmed_ = fastForward_;
    const StopReason reason = runLoop();
    waitLoopsArmed_ = false;
    return reason;
}

StopReason Arm7tdmi::runLoop() {
    bool atStart = true;
    for (;;) {
        // Back to back while nothing needs attention: one loop per instruction set, left
        // when the T bit may have changed (see leaveFastLoop), fastLimit_ drops or the code
        // leaves the breakpoint-free window. Outside fast memory, one instruction at a time
        // (its fetch may bring a fast region into the cache, and with it a window).
        if (cycles_ < fastLimit_) {
            if (pcNext_ - codeWindow_.base < codeWindow_.limit || openCodeWindow(pcNext_)) {
                atStart = false;
                if ((cpsr_ & kThumbBit) != 0) {
                    runInWindow<true>();
                } else {
                    runInWindow<false>();
                }
                continue;
            }
            if (!inBreakpointPage(pcNext_)) {
                atStart = false;
                if ((cpsr_ & kThumbBit) != 0) {
                    executeThumb<false>();
                } else {
                    executeArm<false>();
                }
                continue;
            }
        }
        if (cycles_ >= runLimit_) break;
        if (!attention_ && (reselectLoop_ || !inBreakpointPage(pcNext_))) {
            reselectLoop_ = false;
            refreshFastLimit();
            continue;
        }
        if (endRequested_) {
            endRequested_ = false;
            updateAttention();
            return StopReason::EndRequested;
        }
        if (halted_) {
            if (!irqLine_ && !fiqLine_) {
                cycles_ = std::max(cycles_, runLimit_);
                return StopReason::Halted;
            }
            setHalted(false);
        }
        if (!atStart && !breakpoints_.empty() && breakpoints_.contains(pcNext_)) {
            return StopReason::Breakpoint;
        }
        atStart = false;
        if ((irqLine_ || fiqLine_) && takePendingInterrupt()) continue;
        if ((cpsr_ & kThumbBit) != 0) {
            executeThumb<true>();
        } else {
            executeArm<true>();
        }
    }
    if (endRequested_) {
        endRequested_ = false;
        updateAttention();
        return StopReason::EndRequested;
    }
    if (halted_ && !irqLine_ && !fiqLine_) return StopReason::Halted;
    return StopReason::CycleLimit;
}

void Arm7tdmi::step() {
    if (bus_.fastRegionsGeneration() != regionsGeneration_) invalidateFastRegions();
    if (halted_) {
        if (!irqLine_ && !fiqLine_) return;
        setHalted(false);
    }
    executeOne();
}

void Arm7tdmi::executeOne() {
    if ((irqLine_ || fiqLine_) && takePendingInterrupt()) return;
    if ((cpsr_ & kThumbBit) != 0) {
        executeThumb<true>();
    } else {
        executeArm<true>();
    }
}

bool Arm7tdmi::takePendingInterrupt() {
    if (fiqLine_ && (cpsr_ & kFiqDisable) == 0) {
        cycles_ += 1;
        enterException(Exception::Fiq, pcNext_, pcNext_ + 4);
        return true;
    }
    if (irqLine_ && (cpsr_ & kIrqDisable) == 0) {
        cycles_ += 1;
        enterException(Exception::Irq, pcNext_, pcNext_ + 4);
        return true;
    }
    return false;
}

template <bool Traced>
void Arm7tdmi::executeArm() {
    const std::uint32_t address = pcNext_;
    currentAddress_ = address;
    std::uint32_t opcode;
    if (!fetch32(address, opcode)) [[unlikely]] {
        // The aborted fetch reaches execution: prefetch abort, LR = aborted instruction + 4.
        enterException(Exception::PrefetchAbort, address, address + 4);
        return;
    }
    if constexpr (Traced) {
        if (instructionObserver_) instructionObserver_(address, opcode, false);
    }
    ++instructions_;
    pcNext_ = address + 4;
    regs_[15] = address + 8;
    const std::uint32_t condition = opcode >> 28;
    if (condition == 0xE || conditionPassed(condition, cpsr_)) {
        kArmHandlers[((opcode >> 16) & 0xFF0u) | ((opcode >> 4) & 0xFu)](*this, opcode);
    }
}

template <bool Traced>
void Arm7tdmi::executeThumb() {
    const std::uint32_t address = pcNext_;
    currentAddress_ = address;
    std::uint32_t opcode;
    if (!fetch16(address, opcode)) [[unlikely]] {
        enterException(Exception::PrefetchAbort, address, address + 4);
        return;
    }
    if constexpr (Traced) {
        if (instructionObserver_) instructionObserver_(address, opcode, true);
    }
    ++instructions_;
    pcNext_ = address + 2;
    regs_[15] = address + 4;
    kThumbHandlers[opcode >> 6](*this, opcode);
}

template <bool Thumb>
void Arm7tdmi::runInWindow() {
    constexpr std::uint32_t kSize = Thumb ? 2 : 4;
    // The PC and the instruction count live in registers here and are stored for the
    // handler; they are read back only when the handler moved the PC. Nothing changes the
    // instruction count without moving the PC (fast-forward acts at a taken branch).
    std::uint32_t address = pcNext_;
    std::uint64_t executed = instructions_;
    bool jumped = true;  // `address` is a branch target (or where the run starts)
    for (;;) {
        const std::uint32_t offset = address - codeWindow_.base;
        if (offset >= codeWindow_.limit) return;
        // Translated code where the block starting here is hot.
        if (jumped && translator_ &&
            translator_->run(address, Thumb, codeWindow_.base, codeWindow_.limit)) {
            address = pcNext_;
            executed = instructions_;
            if (cycles_ >= fastLimit_) return;
            continue;
        }
        currentAddress_ = address;
        // As fetch32/fetch16 in the cached code region.
        cycles_ += codeRegion_.fetchCycles[static_cast<std::size_t>(fetchCost_)];
        fetchCost_ = FetchCost::Sequential;
        instructions_ = ++executed;
        const std::uint32_t next = address + kSize;
        pcNext_ = next;
        regs_[15] = next + kSize;
        if constexpr (Thumb) {
            const std::uint32_t opcode = readHost16(codeWindow_.host + offset);
            kThumbHandlers[opcode >> 6](*this, opcode);
        } else {
            const std::uint32_t opcode = readHost32(codeWindow_.host + offset);
            const std::uint32_t condition = opcode >> 28;
            if (condition == 0xE || conditionPassed(condition, cpsr_)) {
                kArmHandlers[((opcode >> 16) & 0xFF0u) | ((opcode >> 4) & 0xFu)](*this, opcode);
            }
        }
        jumped = pcNext_ != next;
        if (__builtin_expect(jumped, 0)) {
            address = pcNext_;
            executed = instructions_;
        } else {
            address = next;
        }
        if (cycles_ >= fastLimit_) return;
    }
}

void Arm7tdmi::enterException(Exception kind, std::uint32_t causeAddress, std::uint32_t linkValue) {
    if (exceptionObserver_) exceptionObserver_(kind, causeAddress);
    const ExceptionEntry entry = entryFor(kind);
    const std::uint32_t old = cpsr_;
    const auto newMode = static_cast<std::uint32_t>(entry.mode);
    switchBank(old & kModeMask, newMode);
    cpsr_ = (old & ~(kModeMask | kThumbBit)) | newMode | kIrqDisable |
            (entry.disablesFiq ? kFiqDisable : 0u);
    if ((old & kThumbBit) != 0) leaveFastLoop();
    bankSpsr_[static_cast<std::size_t>(bankIndex(newMode))] = old;
    regs_[14] = linkValue;
    pcNext_ = entry.vector;
    fetchCost_ = FetchCost::Refill;
}

void Arm7tdmi::takeUndefined() {
    enterException(Exception::Undefined, currentAddress_, pcNext_);
}

void Arm7tdmi::takeSwi() {
    enterException(Exception::Swi, currentAddress_, pcNext_);
}

void Arm7tdmi::takeDataAbort() {
    dataAborted_ = false;
    enterException(Exception::DataAbort, currentAddress_, currentAddress_ + 8);
}

void Arm7tdmi::switchBank(std::uint32_t fromMode, std::uint32_t toMode) {
    const int from = bankIndex(fromMode);
    const int to = bankIndex(toMode);
    if (from == to || from < 0 || to < 0) return;
    bankR13_[static_cast<std::size_t>(from)] = regs_[13];
    bankR14_[static_cast<std::size_t>(from)] = regs_[14];
    const bool fromFiq = (fromMode & kModeMask) == kFiqMode;
    const bool toFiq = (toMode & kModeMask) == kFiqMode;
    if (fromFiq != toFiq) {
        auto& save = fromFiq ? fiqR8to12_ : userR8to12_;
        const auto& restore = toFiq ? fiqR8to12_ : userR8to12_;
        for (unsigned i = 0; i < 5; ++i) {
            save[i] = regs_[8 + i];
            regs_[8 + i] = restore[i];
        }
    }
    regs_[13] = bankR13_[static_cast<std::size_t>(to)];
    regs_[14] = bankR14_[static_cast<std::size_t>(to)];
}

void Arm7tdmi::writeCpsr(std::uint32_t value) {
    value &= kPsrDefinedBits;
    if (!validMode(value)) value = (value & ~kModeMask) | (cpsr_ & kModeMask);
    switchBank(cpsr_ & kModeMask, value & kModeMask);
    if (((cpsr_ ^ value) & kThumbBit) != 0) leaveFastLoop();
    cpsr_ = value;
}

std::uint32_t* Arm7tdmi::spsrSlot() {
    const int index = bankIndex(cpsr_);
    return index > 0 ? &bankSpsr_[static_cast<std::size_t>(index)] : nullptr;
}

void Arm7tdmi::restoreCpsrFromSpsr() {
    if (const std::uint32_t* slot = spsrSlot()) writeCpsr(*slot);
}

void Arm7tdmi::setReg(unsigned n, std::uint32_t value) {
    if ((n & 15) == 15) {
        branchTo(value);
    } else {
        regs_[n & 15] = value;
    }
}

void Arm7tdmi::setCpsr(std::uint32_t value) {
    writeCpsr(value);
    updateAttention();
}

std::uint32_t Arm7tdmi::spsr() const {
    const int index = bankIndex(cpsr_);
    return index > 0 ? bankSpsr_[static_cast<std::size_t>(index)] : 0;
}

void Arm7tdmi::setSpsr(std::uint32_t value) {
    if (std::uint32_t* slot = spsrSlot()) *slot = value & kPsrDefinedBits;
}

std::uint32_t Arm7tdmi::bankedReg(Mode mode, unsigned n) const {
    const auto modeValue = static_cast<std::uint32_t>(mode);
    const std::uint32_t current = cpsr_ & kModeMask;
    if (n >= 8 && n <= 12) {
        const bool wantFiq = modeValue == kFiqMode;
        if (wantFiq == (current == kFiqMode)) return regs_[n];
        return wantFiq ? fiqR8to12_[n - 8] : userR8to12_[n - 8];
    }
    if (n == 13 || n == 14) {
        const int index = bankIndex(modeValue);
        if (index < 0 || index == bankIndex(current)) return regs_[n];
        const auto i = static_cast<std::size_t>(index);
        return n == 13 ? bankR13_[i] : bankR14_[i];
    }
    return reg(n);
}

void Arm7tdmi::setBankedReg(Mode mode, unsigned n, std::uint32_t value) {
    const auto modeValue = static_cast<std::uint32_t>(mode);
    const std::uint32_t current = cpsr_ & kModeMask;
    if (n >= 8 && n <= 12) {
        const bool wantFiq = modeValue == kFiqMode;
        if (wantFiq == (current == kFiqMode)) {
            regs_[n] = value;
        } else {
            (wantFiq ? fiqR8to12_ : userR8to12_)[n - 8] = value;
        }
        return;
    }
    if (n == 13 || n == 14) {
        const int index = bankIndex(modeValue);
        if (index < 0 || index == bankIndex(current)) {
            regs_[n] = value;
        } else {
            const auto i = static_cast<std::size_t>(index);
            (n == 13 ? bankR13_[i] : bankR14_[i]) = value;
        }
        return;
    }
    setReg(n, value);
}

std::uint32_t Arm7tdmi::bankedSpsr(Mode mode) const {
    const int index = bankIndex(static_cast<std::uint32_t>(mode));
    return index > 0 ? bankSpsr_[static_cast<std::size_t>(index)] : 0;
}

void Arm7tdmi::setBankedSpsr(Mode mode, std::uint32_t value) {
    const int index = bankIndex(static_cast<std::uint32_t>(mode));
    if (index > 0) bankSpsr_[static_cast<std::size_t>(index)] = value & kPsrDefinedBits;
}

void Arm7tdmi::updateBreakpointPage(std::uint32_t address) {
    closeCodeWindow();
    const std::uint32_t page = address >> kBreakpointPageShift;
    const auto next = breakpoints_.lower_bound(page << kBreakpointPageShift);
    const bool any = next != breakpoints_.end() && (*next >> kBreakpointPageShift) == page;
    const std::uint64_t bit = std::uint64_t{1} << (page % 64);
    if (any) {
        breakpointPages_[page / 64] |= bit;
    } else {
        breakpointPages_[page / 64] &= ~bit;
    }
}

void Arm7tdmi::addBreakpoint(std::uint32_t address) {
    breakpoints_.insert(address);
    updateBreakpointPage(address);
    updateAttention();
}

void Arm7tdmi::removeBreakpoint(std::uint32_t address) {
    breakpoints_.erase(address);
    updateBreakpointPage(address);
    updateAttention();
}

void Arm7tdmi::clearBreakpoints() {
    breakpoints_.clear();
    std::fill(breakpointPages_.begin(), breakpointPages_.end(), 0);
    closeCodeWindow();
    updateAttention();
}

bool Arm7tdmi::jitAvailable() {
    return Translator::available();
}

void Arm7tdmi::setJit(bool on) {
    jit_ = on && jitAvailable();
    if (!jit_) {
        translator_.reset();
    } else if (!translator_) {
        translator_ = std::make_unique<Translator>(*this);
    }
}

void Arm7tdmi::onException(std::function<void(Exception, std::uint32_t)> observer) {
    exceptionObserver_ = std::move(observer);
}

void Arm7tdmi::onInstruction(std::function<void(std::uint32_t, std::uint32_t, bool)> observer) {
    instructionObserver_ = std::move(observer);
    updateAttention();
}

}  // namespace emu::cpu
