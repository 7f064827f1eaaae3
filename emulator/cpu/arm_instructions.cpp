// ARM-state instructions of the ARMv4T and their decode table. The table has one entry per
// value of opcode bits 27-20 and 7-4; each entry is a handler specialised at compile time on
// what those bits decode to, so handlers test no decoding flags at run time.
#include <utility>

#include "cpu/arm7tdmi_inline.h"

namespace emu::cpu {

namespace {

// Sorts each opcode into one instruction class at compile time and runs it against the register
// and bus state held in the Arm7tdmi object passed in. classify turns a 12-bit key into an
// ArmClass, execute picks a handler from that class, and makeTable lines up one execute instance
// per key, giving kArmHandlers. Handlers take register numbers and immediates from the opcode,
// while the variant flags are template arguments. No handler tests the condition field in bits
// 31-28, so it has to be settled before a handler is called.
enum class ArmClass {
    DataProcessing,
    Multiply,
    MultiplyLong,
    Swap,
    HalfwordTransfer,
    StatusRead,
    StatusWrite,
    BranchExchange,
    SingleTransfer,
    BlockTransfer,
    Branch,
    SoftwareInterrupt,
    Undefined,
};

// The one decoder from which the table is generated. `key` = bits 27-20 << 4 | bits 7-4.
constexpr ArmClass classify(std::uint32_t key) {
    const std::uint32_t high = key >> 4;  // bits 27-20
    const std::uint32_t low = key & 0xF;  // bits 7-4
    switch (high >> 5) {                  // bits 27-25
        case 0b000:
            // This exact match must come before the wider test on bits 7 and 4 below, which 1001
            // also passes. It returns in every case, so the halfword path never sees sh = 0, a
            // value for which halfwordTransfer has no load.
            if (low == 0b1001) {
                if ((high & 0xFC) == 0x00) return ArmClass::Multiply;
                if ((high & 0xF8) == 0x08) return ArmClass::MultiplyLong;
                if ((high & 0xFB) == 0x10) return ArmClass::Swap;
                return ArmClass::Undefined;
            }
            if ((low & 0b1001) == 0b1001) {
                // Bit 20 is the load bit and bits 6-5 select the kind: 1 is an unsigned halfword,
                // 2 a signed byte, 3 a signed halfword. Stores exist only for kind 1.
                const bool load = (high & 1) != 0;
                const std::uint32_t sh = (low >> 1) & 3;
                if (!load && sh != 1) return ArmClass::Undefined;  // LDRD/STRD are ARMv5E
                return ArmClass::HalfwordTransfer;
            }
            // The mask picks bits 24, 23 and 20, so it catches opcodes 8 to 11 with S clear.
            // dataProcessing relies on these being taken out here, because its test operations set
            // flags without looking at SetFlags.
            if ((high & 0x19) == 0x10) {  // TST/TEQ/CMP/CMN without S: status and BX
                if ((high & 0xFB) == 0x10 && low == 0) return ArmClass::StatusRead;
                if ((high & 0xFB) == 0x12 && low == 0) return ArmClass::StatusWrite;
                if (high == 0x12 && low == 1) return ArmClass::BranchExchange;
                return ArmClass::Undefined;  // CLZ, BLX, QADD, SMLAxy, BKPT: ARMv5
            }
            return ArmClass::DataProcessing;
        case 0b001:
            // The same gap among the immediate forms: bit 21 set is a status write from an
            // immediate, as with high = 0x32 or 0x36. An immediate has no status read counterpart,
            // so 0x30 and 0x34 are undefined.
            if ((high & 0x19) == 0x10) {
                return (high & 0x02) != 0 ? ArmClass::StatusWrite : ArmClass::Undefined;
            }
            return ArmClass::DataProcessing;
        case 0b010:
            return ArmClass::SingleTransfer;
        case 0b011:
            // A register offset takes only an immediate shift amount, so bit 4 set, which would
            // mean a shift by register, is no transfer.
            return (low & 1) != 0 ? ArmClass::Undefined : ArmClass::SingleTransfer;
        case 0b100:
            return ArmClass::BlockTransfer;
        case 0b101:
            return ArmClass::Branch;
        case 0b110:
            return ArmClass::Undefined;  // coprocessor transfers: no coprocessor
        default:
            // CDP/MCR/MRC (no coprocessor answers) or SWI.
            return (high & 0x10) != 0 ? ArmClass::SoftwareInterrupt : ArmClass::Undefined;
    }
}

}  // namespace

// The handlers are static and keep nothing between calls. They count on regs_[15] reading as the
// address of the current instruction plus 8, and add 4 themselves where the hardware reads the PC
// one cycle later.
struct ArmInstructions : InstructionHelpers {
    // Works in three steps: form the second operand and the shifter's carry, compute the result,
    // then write the register and flags. Both inputs are read before anything is written, so Rd
    // may be the same register as Rn or Rm.
    template <bool Immediate, unsigned Op, bool SetFlags, unsigned Shift, bool RegisterShift>
    static void dataProcessing(Arm7tdmi& cpu, std::uint32_t opcode) {
        const unsigned rn = (opcode >> 16) & 15;
        const unsigned rd = (opcode >> 12) & 15;
        std::uint32_t operand;
        // Starts as the current C flag, so a logical operation whose operand is not shifted leaves
        // C as it was.
        bool shifterCarry = carry(cpu);
        std::uint32_t first;
        if constexpr (Immediate) {
            // The 4-bit field counts in steps of two. With field 4 and immediate 0xFF the rotation
            // is 8, the operand 0xFF000000 and the carry its top bit, 1. With rotation 0 the old
            // carry stays.
            const unsigned rotation = ((opcode >> 8) & 15) * 2;
            operand = rotateRight(opcode & 0xFF, rotation);
            if (rotation != 0) shifterCarry = (operand >> 31) != 0;
            first = cpu.regs_[rn];
        } else if constexpr (RegisterShift) {
            // The shift amount is read in an extra cycle, by which time PC reads as +12.
            const unsigned rm = opcode & 15;
            const std::uint32_t value = cpu.regs_[rm] + (rm == 15 ? 4u : 0u);
            const std::uint32_t amount = cpu.regs_[(opcode >> 8) & 15];
            operand = shiftByRegister<Shift>(value, amount, shifterCarry, shifterCarry);
            first = cpu.regs_[rn] + (rn == 15 ? 4u : 0u);
            cpu.internalCycles(1);
        } else {
            operand = shiftByImmediate<Shift>(cpu.regs_[opcode & 15], (opcode >> 7) & 31,
                                              shifterCarry, shifterCarry);
            first = cpu.regs_[rn];
        }

        std::uint32_t result = 0;
        AluResult arithmetic{};
        if constexpr (Op == kAnd || Op == kTst) result = first & operand;
        if constexpr (Op == kEor || Op == kTeq) result = first ^ operand;
        if constexpr (Op == kOrr) result = first | operand;
        if constexpr (Op == kMov) result = operand;
        if constexpr (Op == kBic) result = first & ~operand;
        if constexpr (Op == kMvn) result = ~operand;
        if constexpr (Op == kSub || Op == kCmp) arithmetic = subtract(first, operand);
        if constexpr (Op == kRsb) arithmetic = subtract(operand, first);
        if constexpr (Op == kAdd || Op == kCmn) arithmetic = add(first, operand);
        // The carry forms use the C flag from the CPSR, not the shifter's carry, and must read it
        // before the flags are updated below.
        if constexpr (Op == kAdc) arithmetic = addWithCarry(first, operand, carry(cpu));
        // Subtraction with borrow is addition of the complement: a - b - 1 + C equals a + ~b + C.
        // For 5 and 3 with C clear, 5 + 0xFFFFFFFC + 0 wraps to 1, which is 5 - 3 - 1.
        if constexpr (Op == kSbc) arithmetic = addWithCarry(first, ~operand, carry(cpu));
        if constexpr (Op == kRsc) arithmetic = addWithCarry(operand, ~first, carry(cpu));
        if constexpr (!isLogical(Op)) result = arithmetic.value;

        if constexpr (isTest(Op)) {
            // Always S (the S = 0 forms are status transfers or undefined).
            if constexpr (isLogical(Op)) {
                // Logical operations take C from the shifter and have no overflow to report.
                // Arithmetic ones take both C and V from the adder and drop the shifter's carry.
                setNZC(cpu, result, shifterCarry);
            } else {
                setNZCV(cpu, arithmetic);
            }
            // The P forms (Rd = 15, from the 26-bit architecture): the ARM7TDMI copies the
            // SPSR into the CPSR, as for any S instruction writing R15, but the PC is not
            // written and execution goes on with the next instruction.
            if (rd == 15) [[unlikely]]
                cpu.restoreCpsrFromSpsr();
        } else {
            // A write to R15 is a jump and leaves before the flag code below. With S set the CPSR
            // comes from the SPSR, and setting flags from the result afterwards would spoil the
            // restored value.
            if (rd == 15) [[unlikely]] {
                if constexpr (SetFlags) {
                    cpu.returnFromException(result);
                } else {
                    cpu.branchWithin<false>(result);
                }
                return;
            }
            cpu.regs_[rd] = result;
            if constexpr (SetFlags) {
                if constexpr (isLogical(Op)) {
                    setNZC(cpu, result, shifterCarry);
                } else {
                    setNZCV(cpu, arithmetic);
                }
            }
        }
    }

    // Here Rd is in bits 19-16 and the accumulate register in bits 15-12, the reverse of
    // dataProcessing. Only the low 32 bits of the product are kept, and these are the same for
    // signed and unsigned operands.
    template <bool Accumulate, bool SetFlags>
    static void multiply(Arm7tdmi& cpu, std::uint32_t opcode) {
        const unsigned rd = (opcode >> 16) & 15;
        const std::uint32_t rs = cpu.regs_[(opcode >> 8) & 15];
        std::uint32_t result = cpu.regs_[opcode & 15] * rs;
        if constexpr (Accumulate) result += cpu.regs_[(opcode >> 12) & 15];
        cpu.internalCycles(multiplyCycles(rs, true) + (Accumulate ? 1u : 0u));
        cpu.writeReg(rd, result);
        if constexpr (SetFlags) setNZ(cpu, result);
    }

    template <bool Signed, bool Accumulate, bool SetFlags>
    static void multiplyLong(Arm7tdmi& cpu, std::uint32_t opcode) {
        const unsigned rdHigh = (opcode >> 16) & 15;
        const unsigned rdLow = (opcode >> 12) & 15;
        const std::uint32_t rs = cpu.regs_[(opcode >> 8) & 15];
        const std::uint32_t rm = cpu.regs_[opcode & 15];
        std::uint64_t result;
        if constexpr (Signed) {
            // Widening through int32_t extends the sign before the multiplication. For rm =
            // 0xFFFFFFFF and rs = 2 this gives 0xFFFFFFFFFFFFFFFE, while the unsigned branch gives
            // 0x1FFFFFFFE.
            result = static_cast<std::uint64_t>(
                static_cast<std::int64_t>(static_cast<std::int32_t>(rm)) *
                static_cast<std::int64_t>(static_cast<std::int32_t>(rs)));
        } else {
            result = static_cast<std::uint64_t>(rm) * rs;
        }
        if constexpr (Accumulate) {
            // The 64-bit accumulator is read from both destination registers before either is
            // overwritten, and the sum wraps modulo 2^64.
            result += (static_cast<std::uint64_t>(cpu.regs_[rdHigh]) << 32) | cpu.regs_[rdLow];
        }
        cpu.internalCycles(multiplyCycles(rs, Signed) + (Accumulate ? 2u : 1u));
        cpu.regs_[rdLow] = static_cast<std::uint32_t>(result);
        cpu.regs_[rdHigh] = static_cast<std::uint32_t>(result >> 32);
        if constexpr (SetFlags) {
            // N is bit 31 of the CPSR, so bit 63 of the result lands on it once the high word is
            // masked. Z needs all 64 bits to be zero, not just one half. C and V are kept.
            cpu.cpsr_ = (cpu.cpsr_ & ~(kFlagN | kFlagZ)) |
                        (static_cast<std::uint32_t>(result >> 32) & kFlagN) |
                        (result == 0 ? kFlagZ : 0u);
        }
    }

    template <bool Byte>
    static void swap(Arm7tdmi& cpu, std::uint32_t opcode) {
        const std::uint32_t address = cpu.regs_[(opcode >> 16) & 15];
        const unsigned rd = (opcode >> 12) & 15;
        // Read before Rd is written, so a swap with Rd equal to Rm stores the old register value
        // and then receives the old memory value.
        const std::uint32_t source = cpu.regs_[opcode & 15];
        std::uint32_t value;
        if constexpr (Byte) {
            value = cpu.load(address, 1, AccessKind::NonSequential);
            // If the load aborted, the store must not happen, or memory would change although the
            // instruction failed.
            if (!cpu.dataAborted_) cpu.store(address, source & 0xFF, 1, AccessKind::NonSequential);
        } else {
            value = loadWord(cpu, address);
            if (!cpu.dataAborted_) cpu.store(address & ~3u, source, 4, AccessKind::NonSequential);
        }
        cpu.internalCycles(1);
        // Catches an abort from either access. Rd is left untouched, so the instruction can be run
        // again after the abort handler has dealt with the cause.
        if (cpu.dataAborted_) {
            cpu.takeDataAbort();
            return;
        }
        cpu.writeReg(rd, value);
    }

    template <bool PreIndex, bool Up, bool ImmediateOffset, bool WriteBack, bool Load,
              unsigned Kind>
    static void halfwordTransfer(Arm7tdmi& cpu, std::uint32_t opcode) {
        const unsigned rn = (opcode >> 16) & 15;
        const unsigned rd = (opcode >> 12) & 15;
        // The immediate is split: bits 11-8 give the high nibble and bits 3-0 the low one, so 1
        // and 4 make 0x14.
        const std::uint32_t offset =
            ImmediateOffset ? (((opcode >> 4) & 0xF0) | (opcode & 0xF)) : cpu.regs_[opcode & 15];
        const std::uint32_t base = cpu.regs_[rn];
        const std::uint32_t moved = Up ? base + offset : base - offset;
        const std::uint32_t address = PreIndex ? moved : base;
        if constexpr (Load) {
            std::uint32_t value;
            if constexpr (Kind == 1) value = loadHalf(cpu, address);
            if constexpr (Kind == 2) value = loadSignedByte(cpu, address);
            if constexpr (Kind == 3) value = loadSignedHalf(cpu, address);
            cpu.internalCycles(1);
            // The base is written back even when the load aborted, and before takeDataAbort
            // switches to a mode with its own R13 and R14. Writing it ahead of Rd also means that
            // the loaded value wins when Rn and Rd are the same.
            if (WriteBack || !PreIndex) cpu.writeReg(rn, moved);
            if (cpu.dataAborted_) {
                cpu.takeDataAbort();
                return;
            }
            cpu.writeReg(rd, value);
        } else {
            // Fetched before the write-back, so storing the base register itself stores its old
            // value. R15 is stored as the instruction's address plus 12.
            const std::uint32_t value = cpu.regs_[rd] + (rd == 15 ? 4u : 0u);
            cpu.store(address & ~1u, value & 0xFFFF, 2, AccessKind::NonSequential);
            if (WriteBack || !PreIndex) cpu.writeReg(rn, moved);
            if (cpu.dataAborted_) cpu.takeDataAbort();
        }
    }

    template <bool RegisterOffset, bool PreIndex, bool Up, bool Byte, bool WriteBack, bool Load,
              unsigned Shift>
    static void singleTransfer(Arm7tdmi& cpu, std::uint32_t opcode) {
        const unsigned rn = (opcode >> 16) & 15;
        const unsigned rd = (opcode >> 12) & 15;
        std::uint32_t offset;
        // Bit 25 set means a register offset here, the opposite of its meaning in dataProcessing,
        // where it marks an immediate.
        if constexpr (RegisterOffset) {
            // Address arithmetic never changes the flags, so the shifter's carry out is thrown
            // away. The current C still goes in, because a rotate through carry needs it.
            bool unusedCarry = false;
            offset = shiftByImmediate<Shift>(cpu.regs_[opcode & 15], (opcode >> 7) & 31, carry(cpu),
                                             unusedCarry);
        } else {
            offset = opcode & 0xFFF;
        }
        const std::uint32_t base = cpu.regs_[rn];
        const std::uint32_t moved = Up ? base + offset : base - offset;
        const std::uint32_t address = PreIndex ? moved : base;
        // Post-indexed forms always write back; with W they are the user-mode (T) forms,
        // which this bus cannot tell apart.
        if constexpr (Load) {
            // A word load receives the address with its low bits intact, whereas the word store
            // below clears them.
            const std::uint32_t value =
                Byte ? cpu.load(address, 1, AccessKind::NonSequential) : loadWord(cpu, address);
            cpu.internalCycles(1);
            if (WriteBack || !PreIndex) cpu.writeReg(rn, moved);
            if (cpu.dataAborted_) {
                cpu.takeDataAbort();
                return;
            }
            cpu.writeReg(rd, value);
        } else {
            const std::uint32_t value = cpu.regs_[rd] + (rd == 15 ? 4u : 0u);
            if constexpr (Byte) {
                cpu.store(address, value & 0xFF, 1, AccessKind::NonSequential);
            } else {
                cpu.store(address & ~3u, value, 4, AccessKind::NonSequential);
            }
            if (WriteBack || !PreIndex) cpu.writeReg(rn, moved);
            if (cpu.dataAborted_) cpu.takeDataAbort();
        }
    }

    template <bool SpsrSelected>
    static void statusRead(Arm7tdmi& cpu, std::uint32_t opcode) {
        std::uint32_t value = cpu.cpsr_;
        if constexpr (SpsrSelected) {
            // In a mode without an SPSR the slot is null and the CPSR value read above is returned
            // instead.
            if (const std::uint32_t* slot = cpu.spsrSlot()) value = *slot;
        }
        cpu.writeReg((opcode >> 12) & 15, value);
    }

    template <bool Immediate, bool SpsrSelected>
    static void statusWrite(Arm7tdmi& cpu, std::uint32_t opcode) {
        std::uint32_t value;
        if constexpr (Immediate) {
            value = rotateRight(opcode & 0xFF, ((opcode >> 8) & 15) * 2);
        } else {
            value = cpu.regs_[opcode & 15];
        }
        // Bit 19 selects the flags and bit 16 the control byte. With both set the mask is
        // 0xF00000FF; bits outside it keep their old value. Bits 17 and 18 of the opcode have no
        // effect.
        std::uint32_t mask = ((opcode & (1u << 19)) != 0 ? 0xF0000000u : 0u) |
                             ((opcode & (1u << 16)) != 0 ? 0x000000FFu : 0u);
        if constexpr (SpsrSelected) {
            // With no SPSR in the current mode the write is dropped.
            if (std::uint32_t* slot = cpu.spsrSlot()) *slot = (*slot & ~mask) | (value & mask);
        } else {
            // User mode writes the flags only. Elsewhere the T bit is written like the rest
            // of the control byte, as on the ARM7TDMI: execution goes on at the next address
            // in the new state.
            const std::uint32_t mode = cpu.cpsr_ & kModeMask;
            if (mode == static_cast<std::uint32_t>(Mode::Usr)) mask &= 0xF0000000u;
            cpu.writeCpsr((cpu.cpsr_ & ~mask) | (value & mask));
        }
    }

    static void branchExchange(Arm7tdmi& cpu, std::uint32_t opcode) {
        const std::uint32_t target = cpu.regs_[opcode & 15];
        // The state is switched before the jump, so that branchTo already runs in the state that
        // bit 0 of the target asks for.
        cpu.setThumbState((target & 1u) != 0);
        cpu.branchTo(target);
    }

    template <bool PreIndex, bool Up, bool UserBank, bool WriteBack, bool Load>
    static void block(Arm7tdmi& cpu, std::uint32_t opcode) {
        // Bit n of the low halfword stands for register n. An empty list is passed on like any
        // other, leaving that case to blockTransfer.
        blockTransfer<PreIndex, Up, UserBank, WriteBack, Load>(cpu, (opcode >> 16) & 15,
                                                               opcode & 0xFFFF, 4);
    }

    template <bool Link>
    static void branch(Arm7tdmi& cpu, std::uint32_t opcode) {
        // Shifting left by 8 puts the sign of the 24-bit field in bit 31, and the arithmetic shift
        // back by 6 leaves the offset in bytes. A field of 0xFFFFFE gives -8, which cancels the +8
        // in R15 and branches to the instruction itself.
        const auto offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(opcode << 8) >> 6);
        // The return address has to be saved before branchWithin moves the program counter.
        if constexpr (Link) cpu.regs_[14] = cpu.pcNext_;
        cpu.branchWithin<false>(cpu.regs_[15] + offset);
        if constexpr (!Link) {
            // Back to this instruction or before it: a loop closes here.
            if (cpu.waitLoopsArmed_ && static_cast<std::int32_t>(offset) <= -8) [[unlikely]] {
                cpu.waitLoops_.afterBackwardBranch(cpu.currentAddress_);
            }
        }
    }

    // The opcode is unused, but the parameter is needed to match the handler type of the table.
    // The number in bits 23-0 is therefore not passed on.
    static void softwareInterrupt(Arm7tdmi& cpu, std::uint32_t) { cpu.takeSwi(); }
    static void undefined(Arm7tdmi& cpu, std::uint32_t) { cpu.takeUndefined(); }

    // Turns key bits into template arguments. For MOV R0, #1 (0xE3A00001) the key is 0x3A0: bit 25
    // is set, the operation is 13 and S is clear, so dataProcessing<true, 13, false, 0, false>
    // runs. Each instance compiles in just the branch for its own class.
    template <std::uint32_t Key>
    static void execute(Arm7tdmi& cpu, std::uint32_t opcode) {
        constexpr std::uint32_t high = Key >> 4;
        constexpr std::uint32_t low = Key & 0xF;
        constexpr ArmClass kind = classify(Key);
        constexpr auto bit = [](std::uint32_t n) { return ((high >> (n - 20)) & 1u) != 0; };
        if constexpr (kind == ArmClass::DataProcessing) {
            dataProcessing<bit(25), (high >> 1) & 15, bit(20), (low >> 1) & 3,
                           !bit(25) && (low & 1) != 0>(cpu, opcode);
        } else if constexpr (kind == ArmClass::Multiply) {
            multiply<bit(21), bit(20)>(cpu, opcode);
        } else if constexpr (kind == ArmClass::MultiplyLong) {
            multiplyLong<bit(22), bit(21), bit(20)>(cpu, opcode);
        } else if constexpr (kind == ArmClass::Swap) {
            swap<bit(22)>(cpu, opcode);
        } else if constexpr (kind == ArmClass::HalfwordTransfer) {
            halfwordTransfer<bit(24), bit(23), bit(22), bit(21), bit(20), (low >> 1) & 3>(cpu,
                                                                                          opcode);
        } else if constexpr (kind == ArmClass::StatusRead) {
            statusRead<bit(22)>(cpu, opcode);
        } else if constexpr (kind == ArmClass::StatusWrite) {
            statusWrite<bit(25), bit(22)>(cpu, opcode);
        } else if constexpr (kind == ArmClass::BranchExchange) {
            branchExchange(cpu, opcode);
        } else if constexpr (kind == ArmClass::SingleTransfer) {
            singleTransfer<bit(25), bit(24), bit(23), bit(22), bit(21), bit(20), (low >> 1) & 3>(
                cpu, opcode);
        } else if constexpr (kind == ArmClass::BlockTransfer) {
            block<bit(24), bit(23), bit(22), bit(21), bit(20)>(cpu, opcode);
        } else if constexpr (kind == ArmClass::Branch) {
            branch<bit(24)>(cpu, opcode);
        } else if constexpr (kind == ArmClass::SoftwareInterrupt) {
            softwareInterrupt(cpu, opcode);
        } else {
            undefined(cpu, opcode);
        }
    }

    template <std::size_t... Keys>
    static constexpr std::array<InstructionHandler, 4096> makeTable(std::index_sequence<Keys...>) {
        // Expands in key order, so entry i is execute<i>. The matching index for an opcode is
        // ((opcode >> 16) & 0xFF0) | ((opcode >> 4) & 0xF).
        return {&execute<static_cast<std::uint32_t>(Keys)>...};
    }
};

// constinit makes the compiler reject the table if it cannot be built at compile time, so it is
// ready before any dynamic initialisation runs.
constinit const std::array<InstructionHandler, 4096> kArmHandlers =
    ArmInstructions::makeTable(std::make_index_sequence<4096>{});

}  // namespace emu::cpu
