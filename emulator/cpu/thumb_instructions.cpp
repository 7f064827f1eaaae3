// Thumb-state instructions of the ARMv4T (the nineteen formats) and their decode table,
// one entry per value of opcode bits 15-6, each handler specialised on those bits.
#include <utility>

#include "cpu/arm7tdmi_inline.h"

namespace emu::cpu {

namespace {

// Decodes and executes 16-bit Thumb instructions through a table indexed by opcode bits 15-6. At
// compile time classify() turns each of the 1024 keys into an instruction class, and execute()
// uses that class and the key's remaining bits to pick a specialised handler. At run time the
// handler takes the full opcode, extracts register numbers and immediates, and works on the
// registers, flags and cycle count of the Arm7tdmi passed to it. Single loads and stores test the
// CPU's abort flag after the access, and loads do so before changing the destination register. The
// long branch with link spans two separate instructions that communicate through r14.
enum class ThumbClass {
    ShiftImmediate,     // 1
    AddSubtract,        // 2
    Immediate8,         // 3
    Alu,                // 4
    HighRegister,       // 5 (and BX)
    PcRelativeLoad,     // 6
    RegisterOffset,     // 7
    SignedTransfer,     // 8
    ImmediateOffset,    // 9
    HalfwordImmediate,  // 10
    SpRelative,         // 11
    LoadAddress,        // 12
    AdjustSp,           // 13
    PushPop,            // 14
    Multiple,           // 15
    ConditionalBranch,  // 16
    SoftwareInterrupt,  // 17
    Branch,             // 18
    LinkHigh,           // 19, first half
    LinkLow,            // 19, second half
    Undefined,
};

// The one decoder from which the table is generated. `key` = opcode bits 15-6.
constexpr ThumbClass classify(std::uint32_t key) {
    // Rebuilds the opcode with its low six bits zero, so the masks below may test bits 15-6 only.
    // The tests run in order and some patterns overlap, so narrower ones must stay ahead of wider
    // ones.
    const std::uint32_t op = key << 6;
    // Must precede the shift test, whose mask also accepts this range. Opcode 0x1C41 has key 0x71,
    // giving op 0x1C40; masked with 0xF800 that is 0x1800, an add/subtract.
    if ((op & 0xF800) == 0x1800) return ThumbClass::AddSubtract;
    if ((op & 0xE000) == 0x0000) return ThumbClass::ShiftImmediate;
    if ((op & 0xE000) == 0x2000) return ThumbClass::Immediate8;
    if ((op & 0xFC00) == 0x4000) return ThumbClass::Alu;
    if ((op & 0xFC00) == 0x4400) return ThumbClass::HighRegister;
    if ((op & 0xF800) == 0x4800) return ThumbClass::PcRelativeLoad;
    if ((op & 0xF200) == 0x5000) return ThumbClass::RegisterOffset;
    if ((op & 0xF200) == 0x5200) return ThumbClass::SignedTransfer;
    if ((op & 0xE000) == 0x6000) return ThumbClass::ImmediateOffset;
    if ((op & 0xF000) == 0x8000) return ThumbClass::HalfwordImmediate;
    if ((op & 0xF000) == 0x9000) return ThumbClass::SpRelative;
    if ((op & 0xF000) == 0xA000) return ThumbClass::LoadAddress;
    if ((op & 0xFF00) == 0xB000) return ThumbClass::AdjustSp;
    // The mask leaves bits 11 and 8 free, so this accepts 0xB4, 0xB5, 0xBC and 0xBD as the top
    // byte: push or pop, with or without the extra register.
    if ((op & 0xF600) == 0xB400) return ThumbClass::PushPop;
    if ((op & 0xF000) == 0xB000) return ThumbClass::Undefined;  // BKPT and the rest: ARMv5+
    if ((op & 0xF000) == 0xC000) return ThumbClass::Multiple;
    // Conditions 14 and 15 are taken out here and on the next line, before the conditional branch
    // test that would otherwise accept them.
    if ((op & 0xFF00) == 0xDE00) return ThumbClass::Undefined;
    if ((op & 0xFF00) == 0xDF00) return ThumbClass::SoftwareInterrupt;
    if ((op & 0xF000) == 0xD000) return ThumbClass::ConditionalBranch;
    if ((op & 0xF800) == 0xE000) return ThumbClass::Branch;
    if ((op & 0xF800) == 0xF000) return ThumbClass::LinkHigh;
    if ((op & 0xF800) == 0xF800) return ThumbClass::LinkLow;
    return ThumbClass::Undefined;  // 0xE800: BLX suffix, ARMv5
}

}  // namespace

struct ThumbInstructions : InstructionHelpers {
    // Extracts a three-bit register number, so it reaches r0-r7 only; highRegister adds 8 for the
    // upper half.
    static std::uint32_t low(std::uint32_t opcode, unsigned shift) { return (opcode >> shift) & 7; }

    template <unsigned Shift>
    static void shiftImmediate(Arm7tdmi& cpu, std::uint32_t opcode) {
        // Starts as the current C flag and serves as both carry in and carry out, so that LSL #0,
        // which produces no carry, leaves C as it was.
        bool carryOut = carry(cpu);
        const std::uint32_t result = shiftByImmediate<Shift>(
            cpu.regs_[low(opcode, 3)], (opcode >> 6) & 31, carryOut, carryOut);
        cpu.regs_[low(opcode, 0)] = result;
        setNZC(cpu, result, carryOut);
    }

    template <bool ImmediateOperand, bool Subtract>
    static void addSubtract(Arm7tdmi& cpu, std::uint32_t opcode) {
        // Either a three-bit immediate or a register number. For 0x1C41 bit 10 selects the
        // immediate and bit 9 is clear, so the field is 1, the source r0 and the destination r1:
        // r1 = r0 + 1.
        const std::uint32_t field = (opcode >> 6) & 7;
        const std::uint32_t operand = ImmediateOperand ? field : cpu.regs_[field];
        const std::uint32_t first = cpu.regs_[low(opcode, 3)];
        const AluResult r = Subtract ? subtract(first, operand) : add(first, operand);
        cpu.regs_[low(opcode, 0)] = r.value;
        setNZCV(cpu, r);
    }

    template <unsigned Op>
    static void immediate8(Arm7tdmi& cpu, std::uint32_t opcode) {
        const unsigned rd = low(opcode, 8);
        const std::uint32_t imm = opcode & 0xFF;
        // MOV updates N and Z and leaves C and V alone, while the other three operations set all
        // four flags.
        if constexpr (Op == 0) {  // MOV
            cpu.regs_[rd] = imm;
            setNZ(cpu, imm);
        } else if constexpr (Op == 1) {  // CMP
            setNZCV(cpu, subtract(cpu.regs_[rd], imm));
        } else {
            // Op is 2 (ADD) or 3 (SUB) here.
            const AluResult r = Op == 2 ? add(cpu.regs_[rd], imm) : subtract(cpu.regs_[rd], imm);
            cpu.regs_[rd] = r.value;
            setNZCV(cpu, r);
        }
    }

    template <unsigned Op>
    static void alu(Arm7tdmi& cpu, std::uint32_t opcode) {
        const unsigned rd = low(opcode, 0);
        // Both operands are copied before anything is written, so results and flags stay right
        // when Rd and Rs are the same register.
        const std::uint32_t a = cpu.regs_[rd];
        const std::uint32_t b = cpu.regs_[low(opcode, 3)];
        bool c = carry(cpu);
        switch (Op) {
            case 0x0:
                cpu.regs_[rd] = a & b;
                setNZ(cpu, a & b);
                break;  // AND
            case 0x1:
                cpu.regs_[rd] = a ^ b;
                setNZ(cpu, a ^ b);
                break;  // EOR
            case 0x2:
            case 0x3:
            case 0x4:
            case 0x7: {  // LSL LSR ASR ROR
                // This constant is evaluated in all instantiations of alu, including those whose
                // Op never reaches this case. The final kRor arm gives them a valid value as well
                // as serving ROR.
                constexpr unsigned type = Op == 0x2   ? kLsl
                                          : Op == 0x3 ? kLsr
                                          : Op == 0x4 ? kAsr
                                                      : kRor;
                // The value shifted is the old Rd and the amount comes from Rs. The current C goes
                // in and is replaced by the shifter's carry; the extra internal cycle is the cost
                // of a shift by register.
                const std::uint32_t result = shiftByRegister<type>(a, b, c, c);
                cpu.internalCycles(1);
                cpu.regs_[rd] = result;
                setNZC(cpu, result, c);
                break;
            }
            case 0x5: {  // ADC
                const AluResult r = addWithCarry(a, b, c);
                cpu.regs_[rd] = r.value;
                setNZCV(cpu, r);
                break;
            }
            case 0x6: {  // SBC
                // Subtraction as a + ~b + C, which is a - b - 1 when C is clear. With a = 5 and b
                // = 3 the result is 2 if C is set and 1 if it is clear.
                const AluResult r = addWithCarry(a, ~b, c);
                cpu.regs_[rd] = r.value;
                setNZCV(cpu, r);
                break;
            }
            case 0x8:
                setNZ(cpu, a & b);
                break;   // TST
            case 0x9: {  // NEG
                const AluResult r = subtract(0, b);
                cpu.regs_[rd] = r.value;
                setNZCV(cpu, r);
                break;
            }
            case 0xA:
                setNZCV(cpu, subtract(a, b));
                break;  // CMP
            case 0xB:
                setNZCV(cpu, add(a, b));
                break;  // CMN
            case 0xC:
                cpu.regs_[rd] = a | b;
                setNZ(cpu, a | b);
                break;   // ORR
            case 0xD: {  // MUL
                const std::uint32_t result = a * b;
                // The multiply time depends on the old Rd, the multiplier operand, so it uses the
                // copy in a. The product keeps the low 32 bits, and C and V are not changed.
                cpu.internalCycles(multiplyCycles(a, true));
                cpu.regs_[rd] = result;
                setNZ(cpu, result);
                break;
            }
            case 0xE:
                cpu.regs_[rd] = a & ~b;
                setNZ(cpu, a & ~b);
                break;  // BIC
            // Op is four bits wide and 0x0-0xE are handled above, so this is 0xF.
            default:
                cpu.regs_[rd] = ~b;
                setNZ(cpu, ~b);
                break;  // MVN
        }
    }

    template <unsigned Op, bool HighDestination, bool HighSource>
    static void highRegister(Arm7tdmi& cpu, std::uint32_t opcode) {
        // The two H bits extend the register numbers to r0-r15. In 0x4770 (BX) the source field is
        // 6 and its H bit is set, which gives r14.
        const unsigned rd = low(opcode, 0) + (HighDestination ? 8u : 0u);
        const unsigned rs = low(opcode, 3) + (HighSource ? 8u : 0u);
        const std::uint32_t source = cpu.regs_[rs];
        if constexpr (Op == 0) {  // ADD
            // Rd can be r15 here, so ADD and MOV write through writeReg instead of storing into
            // regs_ directly. Neither sets flags; CMP is the only operation of this format that
            // does.
            cpu.writeReg(rd, cpu.regs_[rd] + source);
        } else if constexpr (Op == 1) {  // CMP
            setNZCV(cpu, subtract(cpu.regs_[rd], source));
        } else if constexpr (Op == 2) {  // MOV
            cpu.writeReg(rd, source);
        } else {  // BX (H1 set is unpredictable on the ARMv4T: treated as BX)
            // Bit 0 of the source selects the state, set for Thumb and clear for ARM. The state
            // changes before the branch, so the target is entered in the new state.
            cpu.setThumbState((source & 1u) != 0);
            cpu.branchTo(source);
        }
    }

    static void pcRelativeLoad(Arm7tdmi& cpu, std::uint32_t opcode) {
        // Clearing bit 1 aligns the halfword-aligned PC to a word. With r15 at 0x106 and an
        // immediate of 3, the address is 0x104 + 12 = 0x110. The sum is a multiple of 4, so no
        // rotation of the loaded word is needed.
        const std::uint32_t address = (cpu.regs_[15] & ~2u) + (opcode & 0xFF) * 4;
        const std::uint32_t value = cpu.load(address, 4, AccessKind::NonSequential);
        cpu.internalCycles(1);
        // Tested before the register write, so an aborted load leaves Rd with its old value. The
        // internal cycle has been charged by then in either case.
        if (cpu.dataAborted_) {
            cpu.takeDataAbort();
            return;
        }
        cpu.regs_[low(opcode, 8)] = value;
    }

    // Formats 7 and 8: [Rb, Ro]. Op: 0 STR, 1 STRB, 2 LDR, 3 LDRB, 4 STRH, 5 LDSB, 6 LDRH,
    // 7 LDSH.
    template <unsigned Op>
    static void transfer(Arm7tdmi& cpu, std::uint32_t opcode, std::uint32_t address) {
        const unsigned rd = low(opcode, 0);
        constexpr bool isLoad = Op == 2 || Op == 3 || Op >= 5;
        if constexpr (isLoad) {
            std::uint32_t value = 0;
            // Word and halfword loads hand the unmodified address to helpers, which deal with
            // misalignment; a byte needs none of that and is zero-extended.
            if constexpr (Op == 2) value = loadWord(cpu, address);
            if constexpr (Op == 3) value = cpu.load(address, 1, AccessKind::NonSequential);
            if constexpr (Op == 5) value = loadSignedByte(cpu, address);
            if constexpr (Op == 6) value = loadHalf(cpu, address);
            if constexpr (Op == 7) value = loadSignedHalf(cpu, address);
            cpu.internalCycles(1);
            if (cpu.dataAborted_) {
                cpu.takeDataAbort();
                return;
            }
            cpu.regs_[rd] = value;
        } else {
            const std::uint32_t value = cpu.regs_[rd];
            // The bus expects aligned addresses, so stores drop the low bits: a word store to
            // 0x1003 goes to 0x1000. Byte and halfword stores also cut the value down to their
            // size.
            if constexpr (Op == 0) cpu.store(address & ~3u, value, 4, AccessKind::NonSequential);
            if constexpr (Op == 1) cpu.store(address, value & 0xFF, 1, AccessKind::NonSequential);
            if constexpr (Op == 4)
                cpu.store(address & ~1u, value & 0xFFFF, 2, AccessKind::NonSequential);
            if (cpu.dataAborted_) cpu.takeDataAbort();
        }
    }

    template <unsigned Op>
    static void registerOffset(Arm7tdmi& cpu, std::uint32_t opcode) {
        // Serves both register-offset formats. The sum wraps modulo 2^32, so a negative offset in
        // Ro works as a large unsigned one.
        transfer<Op>(cpu, opcode, cpu.regs_[low(opcode, 3)] + cpu.regs_[low(opcode, 6)]);
    }

    // Format 9: Op 0 STR, 1 LDR, 2 STRB, 3 LDRB (bits 12-11 = B, L).
    template <unsigned Op>
    static void immediateOffset(Arm7tdmi& cpu, std::uint32_t opcode) {
        const std::uint32_t imm = (opcode >> 6) & 31;
        const std::uint32_t base = cpu.regs_[low(opcode, 3)];
        // Op follows this format's bit order, not transfer's, hence the swap of 1 and 2. Word
        // offsets are scaled by 4 and byte offsets are not: an immediate of 31 means 124 bytes for
        // LDR and 31 for LDRB.
        if constexpr (Op == 0) transfer<0>(cpu, opcode, base + imm * 4);
        if constexpr (Op == 1) transfer<2>(cpu, opcode, base + imm * 4);
        if constexpr (Op == 2) transfer<1>(cpu, opcode, base + imm);
        if constexpr (Op == 3) transfer<3>(cpu, opcode, base + imm);
    }

    template <bool Load>
    static void halfwordImmediate(Arm7tdmi& cpu, std::uint32_t opcode) {
        const std::uint32_t address = cpu.regs_[low(opcode, 3)] + ((opcode >> 6) & 31) * 2;
        transfer<Load ? 6 : 4>(cpu, opcode, address);
    }

    template <bool Load>
    static void spRelative(Arm7tdmi& cpu, std::uint32_t opcode) {
        const std::uint32_t address = cpu.regs_[13] + (opcode & 0xFF) * 4;
        // Rd sits in bits 10-8 here, while transfer() takes it from bits 2-0, so this format
        // carries out its own access and abort check.
        const unsigned rd = low(opcode, 8);
        if constexpr (Load) {
            const std::uint32_t value = loadWord(cpu, address);
            cpu.internalCycles(1);
            if (cpu.dataAborted_) {
                cpu.takeDataAbort();
                return;
            }
            cpu.regs_[rd] = value;
        } else {
            cpu.store(address & ~3u, cpu.regs_[rd], 4, AccessKind::NonSequential);
            if (cpu.dataAborted_) cpu.takeDataAbort();
        }
    }

    template <bool FromSp>
    static void loadAddress(Arm7tdmi& cpu, std::uint32_t opcode) {
        // The PC is word-aligned first, as in pcRelativeLoad, but SP is used as it stands. No
        // flags change.
        const std::uint32_t base = FromSp ? cpu.regs_[13] : (cpu.regs_[15] & ~2u);
        cpu.regs_[low(opcode, 8)] = base + (opcode & 0xFF) * 4;
    }

    static void adjustSp(Arm7tdmi& cpu, std::uint32_t opcode) {
        // Sign and magnitude, not two's complement: bit 7 is the sign and bits 6-0 count words.
        // 0xB082 subtracts 8, and the largest adjustment is 508 bytes either way.
        const std::uint32_t offset = (opcode & 0x7F) * 4;
        cpu.regs_[13] = (opcode & 0x80) != 0 ? cpu.regs_[13] - offset : cpu.regs_[13] + offset;
    }

    template <bool Pop, bool WithLinkOrPc>
    static void pushPop(Arm7tdmi& cpu, std::uint32_t opcode) {
        // The eight list bits name r0-r7, and the extra register joins as a higher bit: r15 for a
        // pop, r14 for a push. 0xB510 becomes list 0x4010 (r4, r14), and 0xBD10 becomes 0x8010
        // (r4, r15).
        std::uint32_t list = opcode & 0xFF;
        if constexpr (Pop) {
            if (WithLinkOrPc) list |= 1u << 15;
            blockTransfer<false, true, false, true, true>(cpu, 13, list, 2);
        } else {
            if (WithLinkOrPc) list |= 1u << 14;
            blockTransfer<true, false, false, true, false>(cpu, 13, list, 2);
        }
    }

    template <bool Load>
    static void multiple(Arm7tdmi& cpu, std::uint32_t opcode) {
        // Shares the transfer settings of a pop, with the base taken from bits 10-8 and the
        // direction from Load. An empty list is passed on unchanged for blockTransfer to handle.
        blockTransfer<false, true, false, true, Load>(cpu, low(opcode, 8), opcode & 0xFF, 2);
    }

    template <unsigned Condition>
    static void conditionalBranch(Arm7tdmi& cpu, std::uint32_t opcode) {
        // A failed condition returns with registers and PC untouched, so execution continues with
        // the next instruction.
        if (!conditionPassed(Condition, cpu.cpsr_)) return;
        // The cast to a signed byte extends the sign, and the doubling is done unsigned. 0xD0FE
        // holds -2, giving -4; the range is -256 to +254 bytes from r15.
        const auto offset = static_cast<std::uint32_t>(static_cast<std::int8_t>(opcode & 0xFF))
                            << 1;
        cpu.branchWithin<true>(cpu.regs_[15] + offset);
    }

    static void branch(Arm7tdmi& cpu, std::uint32_t opcode) {
        // Shifting left by 21 puts bit 10 of the opcode into the sign bit; the arithmetic shift
        // back by 20 extends it and leaves the offset doubled. 0xE7FE gives 0xFFFFFFFC, which is
        // -4.
        const auto offset =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(opcode << 21) >> 20);
        cpu.branchWithin<true>(cpu.regs_[15] + offset);
    }

    static void linkHigh(Arm7tdmi& cpu, std::uint32_t opcode) {
        // The same sign extension, shifted back by only 9 so that the field ends up multiplied by
        // 4096. 0xF7FF gives -4096.
        const auto offset =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(opcode << 21) >> 9);
        // Parks the partial target in r14 without branching. linkLow adds the rest, so r14 must
        // survive between the two halves.
        cpu.regs_[14] = cpu.regs_[15] + offset;
    }

    static void linkLow(Arm7tdmi& cpu, std::uint32_t opcode) {
        // The target must be read before r14 is overwritten with the return address. If 0xF000 at
        // 0x100 left 0x104 in r14, then 0xF802 at 0x102 branches to 0x108 and sets r14 to 0x105.
        // Bit 0 is set so that a later BX r14 returns in Thumb state.
        const std::uint32_t target = cpu.regs_[14] + ((opcode & 0x7FF) << 1);
        cpu.regs_[14] = cpu.pcNext_ | 1u;
        cpu.branchWithin<true>(target);
    }

    // Key fixes the operation at compile time, while opcode supplies the fields that vary at run
    // time. The two must agree: Key has to equal opcode bits 15-6. Because the chain uses if
    // constexpr, the handlers of other classes are not instantiated with bits that mean something
    // else to them.
    template <std::uint32_t Key>
    static void execute(Arm7tdmi& cpu, std::uint32_t opcode) {
        constexpr ThumbClass kind = classify(Key);
        constexpr std::uint32_t op = Key << 6;
        if constexpr (kind == ThumbClass::ShiftImmediate) {
            shiftImmediate<(op >> 11) & 3>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::AddSubtract) {
            addSubtract<((op >> 10) & 1) != 0, ((op >> 9) & 1) != 0>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::Immediate8) {
            immediate8<(op >> 11) & 3>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::Alu) {
            alu<(op >> 6) & 15>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::HighRegister) {
            highRegister<(op >> 8) & 3, ((op >> 7) & 1) != 0, ((op >> 6) & 1) != 0>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::PcRelativeLoad) {
            pcRelativeLoad(cpu, opcode);
        } else if constexpr (kind == ThumbClass::RegisterOffset) {
            // Bits 11-10: L, B -> 0 STR, 1 STRB, 2 LDR, 3 LDRB.
            registerOffset<(((op >> 11) & 1) << 1) | ((op >> 10) & 1)>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::SignedTransfer) {
            // Bits 11-10: H, S -> 4 STRH, 5 LDSB, 6 LDRH, 7 LDSH.
            registerOffset<4 + ((((op >> 11) & 1) << 1) | ((op >> 10) & 1))>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::ImmediateOffset) {
            // Bits 12 and 11 give Op directly, in the order immediateOffset expects.
            immediateOffset<(((op >> 12) & 1) << 1) | ((op >> 11) & 1)>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::HalfwordImmediate) {
            halfwordImmediate<((op >> 11) & 1) != 0>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::SpRelative) {
            spRelative<((op >> 11) & 1) != 0>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::LoadAddress) {
            loadAddress<((op >> 11) & 1) != 0>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::AdjustSp) {
            adjustSp(cpu, opcode);
        } else if constexpr (kind == ThumbClass::PushPop) {
            // Bit 11 selects pop and bit 8 adds r14 or r15 to the list.
            pushPop<((op >> 11) & 1) != 0, ((op >> 8) & 1) != 0>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::Multiple) {
            multiple<((op >> 11) & 1) != 0>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::ConditionalBranch) {
            conditionalBranch<(op >> 8) & 15>(cpu, opcode);
        } else if constexpr (kind == ThumbClass::SoftwareInterrupt) {
            // The comment byte of the SWI is not passed on.
            cpu.takeSwi();
        } else if constexpr (kind == ThumbClass::Branch) {
            branch(cpu, opcode);
        } else if constexpr (kind == ThumbClass::LinkHigh) {
            linkHigh(cpu, opcode);
        } else if constexpr (kind == ThumbClass::LinkLow) {
            linkLow(cpu, opcode);
        } else {
            // Reached for encodings that classify() rejects, such as 0xDE00 and 0xE800, so all
            // 1024 table slots hold a callable handler.
            cpu.takeUndefined();
        }
    }

    // Expands the index sequence in order, so slot i holds execute<i>. Ten key bits give 1024
    // slots, and the sequence passed in must have that length to fill them all.
    template <std::size_t... Keys>
    static constexpr std::array<InstructionHandler, 1024> makeTable(std::index_sequence<Keys...>) {
        return {&execute<static_cast<std::uint32_t>(Keys)>...};
    }
};

// constinit makes the build fail if the table cannot be computed at compile time, so it is ready
// before any dynamic initialiser runs. Look up a handler with opcode >> 6, for example slot 0x11D
// for 0x4770.
constinit const std::array<InstructionHandler, 1024> kThumbHandlers =
    ThumbInstructions::makeTable(std::make_index_sequence<1024>{});

}  // namespace emu::cpu
