// Inline parts of the core shared by the ARM and Thumb instruction files: memory accesses
// with their cycle accounting, condition checks and the arithmetic helpers. Internal to
// emulator/cpu.
#pragma once

#include <bit>
#include <cstring>

#include "cpu/arm7tdmi.h"

// Hot helpers are forced inline: -O2 alone leaves them as calls on the fetch path.
#define EMU_CPU_INLINE [[gnu::always_inline]] inline

namespace emu::cpu {

static_assert(std::endian::native == std::endian::little,
              "the fast memory path reads guest words as host words");

// Condition code x NZCV: bit `nzcv` of entry `cond` says whether the condition passes.
inline constexpr std::array<std::uint16_t, 16> kConditionTable = [] {
    std::array<std::uint16_t, 16> table{};
    for (unsigned cond = 0; cond < 16; ++cond) {
        std::uint16_t bits = 0;
        for (unsigned nzcv = 0; nzcv < 16; ++nzcv) {
            const bool n = (nzcv & 8) != 0;
            const bool z = (nzcv & 4) != 0;
            const bool c = (nzcv & 2) != 0;
            const bool v = (nzcv & 1) != 0;
            bool pass = false;
            switch (cond) {
                case 0x0:
                    pass = z;
                    break;
                case 0x1:
                    pass = !z;
                    break;
                case 0x2:
                    pass = c;
                    break;
                case 0x3:
                    pass = !c;
                    break;
                case 0x4:
                    pass = n;
                    break;
                case 0x5:
                    pass = !n;
                    break;
                case 0x6:
                    pass = v;
                    break;
                case 0x7:
                    pass = !v;
                    break;
                case 0x8:
                    pass = c && !z;
                    break;
                case 0x9:
                    pass = !c || z;
                    break;
                case 0xA:
                    pass = n == v;
                    break;
                case 0xB:
                    pass = n != v;
                    break;
                case 0xC:
                    pass = !z && n == v;
                    break;
                case 0xD:
                    pass = z || n != v;
                    break;
                case 0xE:
                    pass = true;
                    break;
                default:
                    pass = false;
                    break;  // NV: never (ARMv4)
            }
            if (pass) bits = static_cast<std::uint16_t>(bits | (1u << nzcv));
        }
        table[cond] = bits;
    }
    return table;
}();

EMU_CPU_INLINE bool conditionPassed(std::uint32_t cond, std::uint32_t cpsr) {
    return ((kConditionTable[cond] >> (cpsr >> 28)) & 1u) != 0;
}

EMU_CPU_INLINE std::uint32_t rotateRight(std::uint32_t value, unsigned amount) {
    return std::rotr(value, static_cast<int>(amount & 31));
}

EMU_CPU_INLINE std::uint32_t readHost32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
EMU_CPU_INLINE std::uint32_t readHost16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

EMU_CPU_INLINE void Arm7tdmi::chargeFetch(std::uint32_t waitN, std::uint32_t waitS) {
    switch (fetchCost_) {
        case FetchCost::Sequential:
            cycles_ += 1 + waitS;
            break;
        case FetchCost::NonSequential:
            cycles_ += 1 + waitN;
            break;
        case FetchCost::Refill:
            cycles_ += 3 + waitN + 2 * waitS;
            break;
    }
    fetchCost_ = FetchCost::Sequential;
}

EMU_CPU_INLINE const Arm7tdmi::CachedRegion& Arm7tdmi::regionFor(std::uint32_t address,
                                                                 CachedRegion& slot) {
    if (address - slot.base < slot.limit) [[likely]]
        return slot;
    return lookUpRegion(address, slot);
}

inline void Arm7tdmi::afterSlowAccess() {
    if (bus_.fastRegionsGeneration() != regionsGeneration_) invalidateFastRegions();
}

// The fast paths below read the cached region's fields straight after the range test; a
// miss (another range, or one without a fast path) goes out of line (arm7tdmi.cpp).
EMU_CPU_INLINE bool Arm7tdmi::fetch32(std::uint32_t address, std::uint32_t& opcode) {
    const std::uint32_t offset = address - codeRegion_.base;
    if (offset < codeRegion_.readLimit) [[likely]] {
        opcode = readHost32(codeRegion_.host + offset);
        cycles_ += codeRegion_.fetchCycles[static_cast<std::size_t>(fetchCost_)];
        fetchCost_ = FetchCost::Sequential;
        return true;
    }
    bool ok = true;
    opcode = fetchSlow(address, 4, ok);
    return ok;
}

EMU_CPU_INLINE bool Arm7tdmi::fetch16(std::uint32_t address, std::uint32_t& opcode) {
    const std::uint32_t offset = address - codeRegion_.base;
    if (offset < codeRegion_.readLimit) [[likely]] {
        opcode = readHost16(codeRegion_.host + offset);
        cycles_ += codeRegion_.fetchCycles[static_cast<std::size_t>(fetchCost_)];
        fetchCost_ = FetchCost::Sequential;
        return true;
    }
    bool ok = true;
    opcode = fetchSlow(address, 2, ok);
    return ok;
}

// `address` must be aligned to `size`. On a failed access the data abort is flagged and
// the value is 0.
EMU_CPU_INLINE std::uint32_t Arm7tdmi::load(std::uint32_t address, unsigned size, AccessKind kind) {
    fetchCost_ = FetchCost::NonSequential;
    const std::uint32_t offset = address - dataRegion_.base;
    if (offset < dataRegion_.readLimit) [[likely]] {
        cycles_ += dataRegion_.dataCycles[static_cast<std::size_t>(kind)];
        const std::uint8_t* p = dataRegion_.host + offset;
        if (size == 4) return readHost32(p);
        if (size == 2) return readHost16(p);
        return *p;
    }
    return loadSlow(address, size, kind);
}

EMU_CPU_INLINE void Arm7tdmi::store(std::uint32_t address, std::uint32_t value, unsigned size,
                                    AccessKind kind) {
    fetchCost_ = FetchCost::NonSequential;
    const std::uint32_t offset = address - dataRegion_.base;
    if (offset < dataRegion_.writeLimit) [[likely]] {
        cycles_ += dataRegion_.dataCycles[static_cast<std::size_t>(kind)];
        std::uint8_t* p = dataRegion_.host + offset;
        if (size == 4) {
            std::memcpy(p, &value, 4);
        } else if (size == 2) {
            const auto half = static_cast<std::uint16_t>(value);
            std::memcpy(p, &half, 2);
        } else {
            *p = static_cast<std::uint8_t>(value);
        }
        return;
    }
    storeSlow(address, value, size, kind);
}

EMU_CPU_INLINE std::uint32_t nzFlags(std::uint32_t result) {
    return (result & kFlagN) | (result == 0 ? kFlagZ : 0u);
}

// Addition and subtraction with the ARM flag rules. The flags are kept in their CPSR bit
// positions (a pair of bools costs the compiler a detour through a packed register).
struct AluResult {
    std::uint32_t value;
    std::uint32_t flags;  // N, Z, C and V as in the CPSR; other bits zero
};

EMU_CPU_INLINE AluResult addWithCarry(std::uint32_t a, std::uint32_t b, bool carryIn) {
    const std::uint64_t wide =
        static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b) + (carryIn ? 1u : 0u);
    const auto result = static_cast<std::uint32_t>(wide);
    const auto carry = static_cast<std::uint32_t>(wide >> 32) << 29;
    const std::uint32_t overflow = ((~(a ^ b) & (a ^ result)) >> 31) << 28;
    return {result, nzFlags(result) | carry | overflow};
}

// a + b and a - b (carry = no borrow, as on the ARM): the same results as addWithCarry with
// carry in 0 and 1, from the host's own carry and overflow, which take fewer instructions.
EMU_CPU_INLINE AluResult add(std::uint32_t a, std::uint32_t b) {
    std::uint32_t result;
    const bool carry = __builtin_add_overflow(a, b, &result);
    std::int32_t signedResult;
    const bool overflow = __builtin_add_overflow(static_cast<std::int32_t>(a),
                                                 static_cast<std::int32_t>(b), &signedResult);
    return {result, nzFlags(result) | (static_cast<std::uint32_t>(carry) << 29) |
                        (static_cast<std::uint32_t>(overflow) << 28)};
}
EMU_CPU_INLINE AluResult subtract(std::uint32_t a, std::uint32_t b) {
    std::uint32_t result;
    const bool borrow = __builtin_sub_overflow(a, b, &result);
    std::int32_t signedResult;
    const bool overflow = __builtin_sub_overflow(static_cast<std::int32_t>(a),
                                                 static_cast<std::int32_t>(b), &signedResult);
    return {result, nzFlags(result) | (static_cast<std::uint32_t>(!borrow) << 29) |
                        (static_cast<std::uint32_t>(overflow) << 28)};
}

// Number of registers in an LDM/STM list. std::popcount is a library call unless the
// build targets a processor with POPCNT.
inline constexpr std::array<std::uint8_t, 256> kBitsSet = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(std::popcount(i));
    return table;
}();
EMU_CPU_INLINE std::uint32_t registerCount(std::uint32_t list) {
    return kBitsSet[list & 0xFF] + kBitsSet[(list >> 8) & 0xFF];
}

// Multiplier early termination: the number of 8-bit steps the ARM7TDMI needs for Rs.
inline std::uint32_t multiplyCycles(std::uint32_t rs, bool signedForm) {
    std::uint32_t m = 4;
    if ((rs >> 8) == 0 || (signedForm && (rs >> 8) == 0x00FFFFFF)) {
        m = 1;
    } else if ((rs >> 16) == 0 || (signedForm && (rs >> 16) == 0xFFFF)) {
        m = 2;
    } else if ((rs >> 24) == 0 || (signedForm && (rs >> 24) == 0xFF)) {
        m = 3;
    }
    return m;
}

using InstructionHandler = void (*)(Arm7tdmi& cpu, std::uint32_t opcode);
extern const std::array<InstructionHandler, 4096> kArmHandlers;    // bits 27-20 and 7-4
extern const std::array<InstructionHandler, 1024> kThumbHandlers;  // bits 15-6

// Data processing opcodes (ARM bits 24-21).
enum DataOp : unsigned {
    kAnd,
    kEor,
    kSub,
    kRsb,
    kAdd,
    kAdc,
    kSbc,
    kRsc,
    kTst,
    kTeq,
    kCmp,
    kCmn,
    kOrr,
    kMov,
    kBic,
    kMvn
};

constexpr bool isLogical(unsigned op) {
    return op == kAnd || op == kEor || op == kTst || op == kTeq || op == kOrr || op == kMov ||
           op == kBic || op == kMvn;
}
constexpr bool isTest(unsigned op) {
    return op >= kTst && op <= kCmn;
}

// Shift types of the barrel shifter.
enum ShiftType : unsigned { kLsl = 0, kLsr = 1, kAsr = 2, kRor = 3 };

// Operations shared by the ARM and Thumb instruction sets.
struct InstructionHelpers {
    // Shift by an immediate amount (0-31) with the ARM meanings of amount 0
    // (LSR #32, ASR #32, RRX).
    template <unsigned Type>
    static std::uint32_t shiftByImmediate(std::uint32_t value, unsigned amount, bool carryIn,
                                          bool& carryOut) {
        if constexpr (Type == kLsl) {
            if (amount == 0) {
                carryOut = carryIn;
                return value;
            }
            carryOut = ((value >> (32 - amount)) & 1u) != 0;
            return value << amount;
        } else if constexpr (Type == kLsr) {
            if (amount == 0) {
                carryOut = (value >> 31) != 0;
                return 0;
            }
            carryOut = ((value >> (amount - 1)) & 1u) != 0;
            return value >> amount;
        } else if constexpr (Type == kAsr) {
            if (amount == 0) {
                carryOut = (value >> 31) != 0;
                return carryOut ? 0xFFFFFFFFu : 0u;
            }
            carryOut = ((value >> (amount - 1)) & 1u) != 0;
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >>
                                              static_cast<int>(amount));
        } else {
            if (amount == 0) {  // RRX
                carryOut = (value & 1u) != 0;
                return (value >> 1) | (carryIn ? 0x80000000u : 0u);
            }
            carryOut = ((value >> (amount - 1)) & 1u) != 0;
            return rotateRight(value, amount);
        }
    }

    // Shift by a register amount (bottom byte of the register, any value 0-255).
    template <unsigned Type>
    static std::uint32_t shiftByRegister(std::uint32_t value, std::uint32_t amount, bool carryIn,
                                         bool& carryOut) {
        amount &= 0xFF;
        if (amount == 0) {
            carryOut = carryIn;
            return value;
        }
        if constexpr (Type == kLsl) {
            if (amount < 32) {
                carryOut = ((value >> (32 - amount)) & 1u) != 0;
                return value << amount;
            }
            carryOut = amount == 32 && (value & 1u) != 0;
            return 0;
        } else if constexpr (Type == kLsr) {
            if (amount < 32) {
                carryOut = ((value >> (amount - 1)) & 1u) != 0;
                return value >> amount;
            }
            carryOut = amount == 32 && (value >> 31) != 0;
            return 0;
        } else if constexpr (Type == kAsr) {
            if (amount < 32) {
                carryOut = ((value >> (amount - 1)) & 1u) != 0;
                return static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >>
                                                  static_cast<int>(amount));
            }
            carryOut = (value >> 31) != 0;
            return carryOut ? 0xFFFFFFFFu : 0u;
        } else {
            const unsigned rotation = amount & 31;
            if (rotation == 0) {
                carryOut = (value >> 31) != 0;
                return value;
            }
            carryOut = ((value >> (rotation - 1)) & 1u) != 0;
            return rotateRight(value, rotation);
        }
    }

    [[gnu::always_inline]] static void setNZ(Arm7tdmi& cpu, std::uint32_t result) {
        cpu.cpsr_ = (cpu.cpsr_ & ~(kFlagN | kFlagZ)) | nzFlags(result);
    }
    [[gnu::always_inline]] static void setNZC(Arm7tdmi& cpu, std::uint32_t result, bool carry) {
        cpu.cpsr_ =
            (cpu.cpsr_ & ~(kFlagN | kFlagZ | kFlagC)) | nzFlags(result) | (carry ? kFlagC : 0u);
    }
    [[gnu::always_inline]] static void setNZCV(Arm7tdmi& cpu, const AluResult& r) {
        cpu.cpsr_ = (cpu.cpsr_ & 0x0FFFFFFFu) | r.flags;
    }
    [[gnu::always_inline]] static bool carry(const Arm7tdmi& cpu) {
        return (cpu.cpsr_ & kFlagC) != 0;
    }

    // Loads with the ARM7TDMI's treatment of unaligned addresses.
    EMU_CPU_INLINE static std::uint32_t loadWord(Arm7tdmi& cpu, std::uint32_t address) {
        const std::uint32_t value = cpu.load(address & ~3u, 4, AccessKind::NonSequential);
        return rotateRight(value, (address & 3u) * 8);
    }
    EMU_CPU_INLINE static std::uint32_t loadHalf(Arm7tdmi& cpu, std::uint32_t address) {
        const std::uint32_t value = cpu.load(address & ~1u, 2, AccessKind::NonSequential);
        return rotateRight(value, (address & 1u) * 8);
    }
    EMU_CPU_INLINE static std::uint32_t loadSignedHalf(Arm7tdmi& cpu, std::uint32_t address) {
        if ((address & 1u) != 0) return loadSignedByte(cpu, address);
        const std::uint32_t value = cpu.load(address, 2, AccessKind::NonSequential);
        return static_cast<std::uint32_t>(static_cast<std::int16_t>(value));
    }
    EMU_CPU_INLINE static std::uint32_t loadSignedByte(Arm7tdmi& cpu, std::uint32_t address) {
        const std::uint32_t value = cpu.load(address, 1, AccessKind::NonSequential);
        return static_cast<std::uint32_t>(static_cast<std::int8_t>(value));
    }

    // User-bank registers for LDM/STM with the S bit.
    static std::uint32_t userReg(const Arm7tdmi& cpu, unsigned n) {
        const std::uint32_t mode = cpu.cpsr_ & kModeMask;
        const bool user = mode == 0x10 || mode == 0x1F;
        if (n >= 8 && n <= 12 && mode == 0x11) return cpu.userR8to12_[n - 8];
        if ((n == 13 || n == 14) && !user) return n == 13 ? cpu.bankR13_[0] : cpu.bankR14_[0];
        return cpu.regs_[n];
    }
    static void setUserReg(Arm7tdmi& cpu, unsigned n, std::uint32_t value) {
        const std::uint32_t mode = cpu.cpsr_ & kModeMask;
        const bool user = mode == 0x10 || mode == 0x1F;
        if (n >= 8 && n <= 12 && mode == 0x11) {
            cpu.userR8to12_[n - 8] = value;
        } else if ((n == 13 || n == 14) && !user) {
            (n == 13 ? cpu.bankR13_[0] : cpu.bankR14_[0]) = value;
        } else {
            cpu.regs_[n] = value;
        }
    }

    // The base write-back of LDM/STM. With ^ and no PC loaded (a user-bank transfer) it
    // goes to the user bank's copy of the base, as the transferred registers do (the
    // ARM7TDMI switches banks for the whole transfer); into R15 it is a write of the PC.
    EMU_CPU_INLINE static void writeBackBase(Arm7tdmi& cpu, unsigned rn, std::uint32_t value,
                                             bool userBank) {
        if (userBank && rn != 15) {
            setUserReg(cpu, rn, value);
        } else {
            cpu.writeReg(rn, value);
        }
    }

    // blockTransfer when every word lies in the cached data region: no bus call, so no
    // abort, and the cycles are charged at once. Returns false when the words are elsewhere.
    template <bool UserBank, bool WriteBack, bool Load>
    EMU_CPU_INLINE static bool blockTransferInFastRegion(Arm7tdmi& cpu, unsigned rn,
                                                         std::uint32_t list, std::uint32_t count,
                                                         std::uint32_t address,
                                                         std::uint32_t newBase, bool userBank,
                                                         std::uint32_t pcStoreOffset) {
        const Arm7tdmi::CachedRegion& region = cpu.dataRegion_;
        const std::uint32_t offset = address - region.base;
        const std::uint32_t limit = Load ? region.readLimit : region.writeLimit;
        if (offset >= limit || limit - offset < count * 4) return false;
        std::uint8_t* p = region.host + offset;
        // One N access, then S accesses (a load adds its internal cycle).
        cpu.cycles_ +=
            region.dataCycles[static_cast<std::size_t>(AccessKind::NonSequential)] +
            (count - 1) * region.dataCycles[static_cast<std::size_t>(AccessKind::Sequential)];
        if constexpr (Load) {
            cpu.internalCycles(1);
            if (WriteBack) writeBackBase(cpu, rn, newBase, userBank);  // a loaded base wins
            for (std::uint32_t pending = list & 0x7FFFu; pending != 0; pending &= pending - 1) {
                const auto r = static_cast<unsigned>(std::countr_zero(pending));
                const std::uint32_t value = readHost32(p);
                p += 4;
                if (userBank) {
                    setUserReg(cpu, r, value);
                } else {
                    cpu.regs_[r] = value;
                }
            }
            if ((list & 0x8000u) != 0) {
                const std::uint32_t target = readHost32(p);
                if (UserBank) cpu.restoreCpsrFromSpsr();
                cpu.branchTo(target);
            }
        } else {
            cpu.fetchCost_ = Arm7tdmi::FetchCost::NonSequential;
            bool first = true;
            for (std::uint32_t pending = list; pending != 0; pending &= pending - 1) {
                const auto r = static_cast<unsigned>(std::countr_zero(pending));
                std::uint32_t value = userBank ? userReg(cpu, r) : cpu.regs_[r];
                if (r == 15) value += pcStoreOffset;
                std::memcpy(p, &value, 4);
                p += 4;
                // As in blockTransfer: the base goes out updated unless it is stored first.
                if (first && WriteBack) writeBackBase(cpu, rn, newBase, userBank);
                first = false;
            }
        }
        return true;
    }

    // LDM/STM (and Thumb PUSH/POP/LDMIA/STMIA). `pcStoreOffset` is what a stored r15 adds
    // to the r15 read value (ARM: +4, giving the instruction's address + 12).
    template <bool PreIndex, bool Up, bool UserBank, bool WriteBack, bool Load>
    EMU_CPU_INLINE static void blockTransfer(Arm7tdmi& cpu, unsigned rn, std::uint32_t list,
                                             std::uint32_t pcStoreOffset) {
        const std::uint32_t base = cpu.regs_[rn];
        std::uint32_t count = registerCount(list);
        std::uint32_t bytes = count * 4;
        if (list == 0) {  // ARM7TDMI: an empty list transfers r15 and moves the base by 0x40
            list = 1u << 15;
            count = 1;
            bytes = 0x40;
        }
        std::uint32_t address;
        std::uint32_t newBase;
        if constexpr (Up) {
            address = base + (PreIndex ? 4u : 0u);
            newBase = base + bytes;
        } else {
            newBase = base - bytes;
            address = newBase + (PreIndex ? 0u : 4u);
        }
        // The memory system ignores address bits 1:0 of block transfers (no rotation as in
        // LDR); the write-back keeps them.
        address &= ~3u;
        const bool loadsPc = Load && (list & 0x8000u) != 0;
        const bool userBank = UserBank && !loadsPc;
        if (blockTransferInFastRegion<UserBank, WriteBack, Load>(
                cpu, rn, list, count, address, newBase, userBank, pcStoreOffset)) {
            return;
        }
        blockTransferThroughBus<UserBank, WriteBack, Load>(cpu, rn, list, address, newBase,
                                                           userBank, pcStoreOffset);
    }

    // blockTransfer word by word, for words outside the cached region (which may abort).
    template <bool UserBank, bool WriteBack, bool Load>
    [[gnu::noinline]] static void blockTransferThroughBus(Arm7tdmi& cpu, unsigned rn,
                                                          std::uint32_t list, std::uint32_t address,
                                                          std::uint32_t newBase, bool userBank,
                                                          std::uint32_t pcStoreOffset) {
        AccessKind kind = AccessKind::NonSequential;
        if constexpr (Load) {
            // Only the entries of registers in the list are written and read.
            std::array<std::uint32_t, 16> values;  // NOLINT: filled for the listed registers
            std::uint32_t loaded = 0;              // registers loaded before any abort
            for (std::uint32_t pending = list; pending != 0; pending &= pending - 1) {
                const auto r = static_cast<unsigned>(std::countr_zero(pending));
                values[r] = cpu.load(address, 4, kind);
                if (!cpu.dataAborted_) loaded |= 1u << r;
                kind = AccessKind::Sequential;
                address += 4;
            }
            cpu.internalCycles(1);
            if (WriteBack) writeBackBase(cpu, rn, newBase, userBank);
            if (cpu.dataAborted_) loaded &= 0x7FFFu;
            for (std::uint32_t pending = loaded & 0x7FFFu; pending != 0; pending &= pending - 1) {
                const auto r = static_cast<unsigned>(std::countr_zero(pending));
                if (userBank) {
                    setUserReg(cpu, r, values[r]);
                } else {
                    cpu.regs_[r] = values[r];
                }
            }
            if ((loaded & 0x8000u) != 0) {
                if (UserBank) cpu.restoreCpsrFromSpsr();
                cpu.branchTo(values[15]);
            }
        } else {
            bool first = true;
            for (std::uint32_t pending = list; pending != 0; pending &= pending - 1) {
                const auto r = static_cast<unsigned>(std::countr_zero(pending));
                std::uint32_t value = userBank ? userReg(cpu, r) : cpu.regs_[r];
                if (r == 15) value += pcStoreOffset;
                if (!cpu.dataAborted_) cpu.store(address, value, 4, kind);
                kind = AccessKind::Sequential;
                address += 4;
                // The base is written back after the first transfer: a base stored first
                // goes out unchanged, later in the list it goes out updated.
                if (first && WriteBack) writeBackBase(cpu, rn, newBase, userBank);
                first = false;
            }
        }
        if (cpu.dataAborted_) cpu.takeDataAbort();
    }
};

}  // namespace emu::cpu
