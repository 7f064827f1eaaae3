// Exact fast-forward of waiting loops: see wait_loops.h for what is proven and how.
#include "cpu/wait_loops.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cpu/arm7tdmi_inline.h"

namespace emu::cpu {

namespace {

using Value = WaitLoopSkipper::Value;
using Body = WaitLoopSkipper::Body;
using Cell = WaitLoopSkipper::Cell;

// A Value stands for base + n * step in iteration n, modulo 2^32, so a step of 0 means the same
// number in every iteration.
bool moving(Value v) {
    return v.step != 0;
}

// How many further steps x can take while staying inside the interval of x values on which
// every flag of `x - k` (and so of `k - x`, and of `x + c` with k = -c) is constant. The
// flags change only where x crosses 0 or 2^31 (its own sign and unsigned wrap) or k, k + 1,
// k + 2^31, k + 2^31 + 1 (zero, borrow and the result's sign); the boundaries are a superset
// for each form, which only makes the bound smaller.
std::uint64_t stepsInCell(Value x, std::uint32_t k) {
    const std::array<std::uint32_t, 6> boundaries{0u,    0x80000000u,     k,
                                                  k + 1, k + 0x80000000u, k + 0x80000001u};
    std::uint64_t low = 0;
    std::uint64_t high = 0xFFFFFFFFu;
    for (const std::uint32_t b : boundaries) {
        // Boundary 0 is at or below any base, so low and high always enclose x.base. A boundary
        // begins a new interval, hence low may equal it while high stops one short of it.
        if (b <= x.base) {
            low = std::max<std::uint64_t>(low, b);
        } else {
            high = std::min<std::uint64_t>(high, std::uint64_t{b} - 1);
        }
    }
    // The step is read as signed, so 0xFFFFFFFF counts down by 1. Widening to 64 bits lets a step
    // of -2^31 be negated without overflow.
    const auto step = static_cast<std::int64_t>(static_cast<std::int32_t>(x.step));
    if (step > 0) return (high - x.base) / static_cast<std::uint64_t>(step);
    return (x.base - low) / static_cast<std::uint64_t>(-step);
}

// Reads one instruction word of the body from plain memory.
class CodeReader {
public:
    explicit CodeReader(Bus& bus) : bus_(bus) {}
    // The last region is kept between calls, so a body lying within one region needs a single
    // lookup. The unsigned subtraction wraps for addresses below the base, so one comparison
    // checks both ends.
    bool read(std::uint32_t address, std::uint32_t& opcode) {
        if (address - region_.base >= region_.size || region_.host == nullptr) {
            region_ = bus_.fastRegion(address);
            if (region_.host == nullptr || address - region_.base >= region_.size ||
                region_.size - (address - region_.base) < 4) {
                return false;
            }
        }
        std::memcpy(&opcode, region_.host + (address - region_.base), 4);
        return true;
    }

private:
    Bus& bus_;
    FastRegion region_;
};

// Interprets one iteration of a loop body on Values (see wait_loops.h).
class BodyInterpreter {
public:
    // A null firstPass marks pass 1, where cells start with step 0; otherwise it supplies the
    // steps of the memory cells. The body is filled in place and must arrive with its registers
    // and flags set.
    BodyInterpreter(Bus& bus, Body& body, const Body* firstPass)
        : bus_(bus), code_(bus), body_(body), firstPass_(firstPass) {}

    // Follows the concrete path from head until the loop's own branch is reached, and succeeds if
    // that branch is taken back to head. Stores change the body's cells and leave real memory
    // alone, so a failed attempt has no effect on the emulated machine.
    bool run(std::uint32_t head, std::uint32_t branchAddress) {
        std::uint32_t pc = head;
        for (;;) {
            if (body_.length == WaitLoopSkipper::kMaxPath) return false;
            // Instructions whose condition fails are recorded too, so length is the number of
            // instructions one iteration executes, the closing branch included. applyPlan
            // multiplies by it.
            body_.path[body_.length++] = pc;
            std::uint32_t opcode;
            if (!code_.read(pc, opcode)) return false;
            // The fall-through address is set first; a branch or a write to R15 during execute
            // replaces it.
            next_ = pc + 4;
            // In ARM state an instruction reads R15 as its own address plus 8.
            pcRead_ = pc + 8;
            const std::uint32_t condition = opcode >> 28;
            if (condition == 0xF) return false;
            // Conditions are decided on iteration 0's flags. The verdict holds for later
            // iterations because each flag-setting operation on a moving value lowers
            // body_.iterations to the range where its flags stay the same.
            const bool passed = conditionPassed(condition, body_.cpsr);
            if (pc == branchAddress) {
                // The loop's own branch: taken, the iteration is complete; not taken, the
                // loop ends here and nothing is left to skip.
                return passed && (opcode & 0x0F000000u) == 0x0A000000u &&
                       branchTarget(pc, opcode) == head;
            }
            if (passed && !execute(opcode)) return false;
            pc = next_;
            if (pc == head) return false;  // back at the head another way
        }
    }

private:
    // Shifting left by 8 drops the condition and opcode bits; the arithmetic shift right by 6 then
    // sign-extends the 24-bit field and leaves it multiplied by 4. For 0xEAFFFFFE the offset is
    // -8, which cancels the 8 added to pc: a branch to itself.
    static std::uint32_t branchTarget(std::uint32_t pc, std::uint32_t opcode) {
        const auto offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(opcode << 8) >> 6);
        return pc + 8 + offset;
    }

    // pcExtra is 4 for the operands of register-specified shifts and for stored registers, where
    // R15 reads as the instruction's address plus 12.
    Value reg(unsigned n, std::uint32_t pcExtra = 0) const {
        if (n == 15) return {pcRead_ + pcExtra, 0};
        return body_.regs[n];
    }
    // Writing R15 is a jump, so its value must be the same in every iteration, or the path would
    // differ between them.
    bool setReg(unsigned n, Value v) {
        if (n == 15) {
            if (moving(v)) return false;
            next_ = v.base & ~3u;
            return true;
        }
        body_.regs[n] = v;
        return true;
    }
    bool carry() const { return (body_.cpsr & kFlagC) != 0; }

    // The tightest limit wins: each flag-setting operation on a moving value may lower the count,
    // and none can raise it.
    void bound(Value x, std::uint32_t k) {
        body_.iterations = std::min(body_.iterations, stepsInCell(x, k));
    }

    // Carries out one instruction whose condition passed. False means it is not modelled, which
    // abandons the whole body.
    bool execute(std::uint32_t opcode) {
        if ((opcode & 0x0E000000u) == 0x0A000000u) {  // B, BL
            // The link register takes next_ while it still holds the return address, so this must
            // come before next_ becomes the target.
            if ((opcode & (1u << 24)) != 0) body_.regs[14] = {next_, 0};
            next_ = branchTarget(next_ - 4, opcode);
            return true;
        }
        // BX lies inside the encoding space that case 0 below refuses, so it has to be recognized
        // before the switch.
        if ((opcode & 0x0FFFFFF0u) == 0x012FFF10u) {  // BX
            const Value target = reg(opcode & 15);
            if (moving(target) || (target.base & 1u) != 0) return false;  // no Thumb
            next_ = target.base & ~3u;
            return true;
        }
        switch ((opcode >> 25) & 7) {
            case 0:
                // Multiplies, swaps, halfword transfers and the status and BX space are
                // not understood; neither are register shifts with bit 7 set (undefined).
                if ((opcode & 0x90u) == 0x90u) return false;
                // Matches the TST, TEQ, CMP and CMN codes with the S bit clear, which encode
                // status register access instead. For MRS, 0xE10F0000, the masked field is 0x10.
                // dataProcessing can therefore take any test operation it sees as setting flags.
                if (((opcode >> 20) & 0x19u) == 0x10u) return false;
                return dataProcessing(opcode);
            case 1:
                if (((opcode >> 20) & 0x19u) == 0x10u) return false;
                return dataProcessing(opcode);
            case 2:
                return singleTransfer(opcode);
            case 3:
                // Bit 4 set in this group is not a load or store with register offset.
                if ((opcode & 0x10u) != 0) return false;
                return singleTransfer(opcode);
            case 4:
                return blockTransfer(opcode);
            default:
                return false;  // coprocessor, SWI
        }
    }

    // The second operand: its value and the shifter's carry out.
    bool operand2(std::uint32_t opcode, Value& value, bool& shifterCarry, bool& registerShift) {
        // Starting from the C flag means an operand that passes through unshifted leaves the carry
        // as it was.
        shifterCarry = carry();
        registerShift = false;
        if ((opcode & (1u << 25)) != 0) {
            // The 4-bit field counts in steps of two. A field of 1 with the byte 2 rotates right
            // by 2 and gives 0x80000000, so the carry becomes 1; a rotation of 0 leaves the carry
            // alone.
            const unsigned rotation = ((opcode >> 8) & 15) * 2;
            value = {rotateRight(opcode & 0xFF, rotation), 0};
            if (rotation != 0) shifterCarry = (value.base >> 31) != 0;
            return true;
        }
        const unsigned rm = opcode & 15;
        const unsigned type = (opcode >> 5) & 3;
        if ((opcode & 0x10u) != 0) {
            registerShift = true;
            const unsigned rs = (opcode >> 8) & 15;
            if (rs == 15) return false;
            const Value source = reg(rm, 4);
            const Value amount = reg(rs);
            // No step is worked out for a shifted value, so both the value and the shift amount
            // must be fixed.
            if (moving(source) || moving(amount)) return false;
            std::uint32_t result = 0;
            switch (type) {
                case kLsl:
                    result = InstructionHelpers::shiftByRegister<kLsl>(source.base, amount.base,
                                                                       shifterCarry, shifterCarry);
                    break;
                case kLsr:
                    result = InstructionHelpers::shiftByRegister<kLsr>(source.base, amount.base,
                                                                       shifterCarry, shifterCarry);
                    break;
                case kAsr:
                    result = InstructionHelpers::shiftByRegister<kAsr>(source.base, amount.base,
                                                                       shifterCarry, shifterCarry);
                    break;
                default:
                    result = InstructionHelpers::shiftByRegister<kRor>(source.base, amount.base,
                                                                       shifterCarry, shifterCarry);
                    break;
            }
            value = {result, 0};
            return true;
        }
        const unsigned amount = (opcode >> 7) & 31;
        const Value source = reg(rm);
        // Zero means no shift for LSL alone; the other types give an amount of 0 a special meaning
        // and go through the helper.
        if (type == kLsl && amount == 0) {
            value = source;  // no shift: moving values pass
            return true;
        }
        if (moving(source)) return false;
        value = {shiftImmediate(type, source.base, amount, shifterCarry), 0};
        return true;
    }

    static std::uint32_t shiftImmediate(unsigned type, std::uint32_t value, unsigned amount,
                                        bool& carry) {
        switch (type) {
            case kLsl:
                return InstructionHelpers::shiftByImmediate<kLsl>(value, amount, carry, carry);
            case kLsr:
                return InstructionHelpers::shiftByImmediate<kLsr>(value, amount, carry, carry);
            case kAsr:
                return InstructionHelpers::shiftByImmediate<kAsr>(value, amount, carry, carry);
            default:
                return InstructionHelpers::shiftByImmediate<kRor>(value, amount, carry, carry);
        }
    }

    // Computes the result and flags for iteration 0 from the bases, then separately derives how
    // the result moves from the steps. Where a moving operand would not give a constant step, or
    // its flags cannot be bounded, it returns false.
    bool dataProcessing(std::uint32_t opcode) {
        const unsigned op = (opcode >> 21) & 15;
        const bool setFlags = (opcode & (1u << 20)) != 0;
        const unsigned rn = (opcode >> 16) & 15;
        const unsigned rd = (opcode >> 12) & 15;
        Value b;
        bool shifterCarry = false;
        bool registerShift = false;
        if (!operand2(opcode, b, shifterCarry, registerShift)) return false;
        // With a shift by register, R15 as first operand also reads 12 ahead, so operand2 must run
        // first to report the form.
        const Value a = reg(rn, registerShift ? 4 : 0);
        const bool logical = isLogical(op);
        const bool test = isTest(op);
        const bool writesFlags = setFlags || test;
        if (writesFlags && rd == 15 && !test) return false;  // exception return

        // Concrete result and flags of iteration 0.
        std::uint32_t result = 0;
        AluResult arithmetic{};
        switch (op) {
            case kAnd:
            case kTst:
                result = a.base & b.base;
                break;
            case kEor:
            case kTeq:
                result = a.base ^ b.base;
                break;
            case kOrr:
                result = a.base | b.base;
                break;
            case kMov:
                result = b.base;
                break;
            case kBic:
                result = a.base & ~b.base;
                break;
            case kMvn:
                result = ~b.base;
                break;
            case kSub:
            case kCmp:
                arithmetic = subtract(a.base, b.base);
                break;
            case kRsb:
                arithmetic = subtract(b.base, a.base);
                break;
            case kAdd:
            case kCmn:
                arithmetic = add(a.base, b.base);
                break;
            case kAdc:
                arithmetic = addWithCarry(a.base, b.base, carry());
                break;
            case kSbc:
                arithmetic = addWithCarry(a.base, ~b.base, carry());
                break;
            default:  // kRsc
                arithmetic = addWithCarry(b.base, ~a.base, carry());
                break;
        }
        if (!logical) result = arithmetic.value;

        // How the result moves, and what a moving operand allows.
        const bool aMoves = moving(a) && op != kMov && op != kMvn;
        const bool bMoves = moving(b);
        std::uint32_t step = 0;
        if (logical) {
            // AND, OR, EOR and BIC do not turn a constant step into a constant step: masking 1, 2,
            // 3, 4 with 1 gives 1, 0, 1, 0.
            if (aMoves) return false;
            if (bMoves && op != kMov && op != kMvn) return false;
            if (op == kMov) step = b.step;
            // Since ~b equals -b - 1, the complement moves by the negated step: b going from 5 to
            // 6 takes ~b from -6 to -7.
            if (op == kMvn) step = 0u - b.step;
            if (bMoves && writesFlags) {
                if (op != kMov) return false;
                bound(b, 0);  // MOVS: N and Z of the value itself
            }
        } else {
            // A carry taken in by ADC, SBC or RSC adds the same amount in each proven iteration,
            // because the flags at that point do not change, so it cancels out of the step.
            switch (op) {
                case kAdd:
                case kCmn:
                case kAdc:
                    step = a.step + b.step;
                    break;
                case kRsb:
                case kRsc:
                    step = b.step - a.step;
                    break;
                default:
                    step = a.step - b.step;
                    break;
            }
            if (writesFlags && (aMoves || bMoves)) {
                // stepsInCell measures one moving value against a fixed one, so two moving
                // operands are refused when flags are needed.
                if (aMoves && bMoves) return false;
                // The carry shifts the points at which flags change, and the boundaries in
                // stepsInCell do not allow for that.
                if (op == kAdc || op == kSbc || op == kRsc) return false;
                const Value x = aMoves ? a : b;
                const std::uint32_t fixed = aMoves ? b.base : a.base;
                // x + c has the boundaries of x - k with k = -c. For ADDS by 1, k is 0xFFFFFFFF;
                // from x = 0xFFFFFFF0 with step 1, x can take 14 more steps, to 0xFFFFFFFE, before
                // the sum reaches 0.
                bound(x, op == kAdd || op == kCmn ? 0u - fixed : fixed);
            }
        }
        if (writesFlags) {
            if (logical) {
                // Logical operations leave V as it was and take C from the shifter, while the
                // arithmetic branch below replaces all four flags.
                body_.cpsr = (body_.cpsr & ~(kFlagN | kFlagZ | kFlagC)) | nzFlags(result) |
                             (shifterCarry ? kFlagC : 0u);
            } else {
                body_.cpsr = (body_.cpsr & 0x0FFFFFFFu) | arithmetic.flags;
            }
        }
        if (test) return true;
        return setReg(rd, {result, step});
    }

    // The cell for [address, address + size), created on first use.
    Cell* cell(std::uint32_t address, unsigned size, bool store) {
        for (unsigned i = 0; i < body_.cellCount; ++i) {
            Cell& c = body_.cells[i];
            if (c.address == address && c.size == size) {
                // A cell without host memory came from steadyRead, and a device register must not
                // be written by a skip.
                if (store && c.host == nullptr) return nullptr;
                return &c;
            }
            // Partly overlapping accesses are refused, such as a word at 0x100 and a byte at
            // 0x102, because a store to one cell would not show in the other.
            if (address < c.address + c.size && c.address < address + size) return nullptr;
        }
        if (body_.cellCount == WaitLoopSkipper::kMaxCells) return nullptr;
        Cell c;
        c.address = address;
        c.size = size;
        const FastRegion region = bus_.fastRegion(address);
        const bool inRegion = region.host != nullptr && address - region.base < region.size &&
                              region.size - (address - region.base) >= size;
        if (inRegion) {
            if (store && !region.writable) return nullptr;
            c.host = region.host + (address - region.base);
            std::uint32_t value = 0;
            // Narrow values fill the low bytes of a zeroed word, the same form that store keeps
            // and applyPlan compares.
            std::memcpy(&value, c.host, size);
            c.in.base = value;
        } else {
            if (store) return nullptr;  // a device write, or unwatched only on the slow path
            const SteadyRead steady = bus_.steadyRead(address, size);
            if (!steady.known) return nullptr;
            c.in.base = steady.value;
            // The value is good until a certain cycle; the earliest such time over all device
            // reads limits how far applyPlan may go.
            body_.horizon = std::min(body_.horizon, steady.until);
        }
        if (firstPass_ != nullptr) {
            // The second pass: the location moves as the first pass found.
            bool found = false;
            for (unsigned i = 0; i < firstPass_->cellCount; ++i) {
                const Cell& first = firstPass_->cells[i];
                if (first.address == address && first.size == size) {
                    // Interpretation leaves memory untouched, so both passes start the cell from
                    // the same base, and the change over pass 1 becomes its step. A cell going
                    // from 7 to 8 gets step 1.
                    c.in.step = first.now.base - first.in.base;
                    found = true;
                }
            }
            // A location that pass 1 did not touch means the two passes disagree, so there is no
            // step to give it.
            if (!found) return nullptr;
        }
        c.now = c.in;
        body_.cells[body_.cellCount++] = c;
        return &body_.cells[body_.cellCount - 1];
    }

    bool load(std::uint32_t address, unsigned size, Value& value) {
        Cell* c = cell(address, size, false);
        if (c == nullptr) return false;
        // A byte or halfword wraps at its own width, while steps are modulo 2^32, so a moving
        // narrow value is refused here and in store.
        if (size != 4 && moving(c->now)) return false;
        value = c->now;
        return true;
    }
    bool store(std::uint32_t address, unsigned size, Value value) {
        if (size != 4) {
            if (moving(value)) return false;
            // Only the stored bits are kept, so the cell can later be compared with what memory
            // holds.
            value.base &= size == 1 ? 0xFFu : 0xFFFFu;
        }
        Cell* c = cell(address, size, true);
        if (c == nullptr) return false;
        c->now = value;
        c->stored = true;
        return true;
    }

    bool singleTransfer(std::uint32_t opcode) {
        const bool registerOffset = (opcode & (1u << 25)) != 0;
        const bool preIndex = (opcode & (1u << 24)) != 0;
        const bool up = (opcode & (1u << 23)) != 0;
        const bool byte = (opcode & (1u << 22)) != 0;
        // Post-indexed transfers write the base back whatever bit 21 says.
        const bool writeBack = (opcode & (1u << 21)) != 0 || !preIndex;
        const bool isLoad = (opcode & (1u << 20)) != 0;
        const unsigned rn = (opcode >> 16) & 15;
        const unsigned rd = (opcode >> 12) & 15;
        std::uint32_t offset = opcode & 0xFFF;
        if (registerOffset) {
            const Value rm = reg(opcode & 15);
            // Addresses must be the same in every iteration, since a cell stands for one fixed
            // location; hence neither the offset nor the base may move.
            if (moving(rm)) return false;
            bool unusedCarry = carry();
            offset = shiftImmediate((opcode >> 5) & 3, rm.base, (opcode >> 7) & 31, unusedCarry);
        }
        const Value base = reg(rn);
        if (moving(base) || (writeBack && rn == 15)) return false;
        const std::uint32_t moved = up ? base.base + offset : base.base - offset;
        const std::uint32_t address = preIndex ? moved : base.base;
        if (isLoad) {
            Value value;
            if (byte) {
                if (!load(address, 1, value)) return false;
            } else {
                if (!load(address & ~3u, 4, value)) return false;
                // An unaligned word load reads the aligned word and rotates it: an address ending
                // in 1 rotates right by 8. Rotation would spoil a constant step, so the value must
                // be fixed.
                if ((address & 3u) != 0) {
                    if (moving(value)) return false;
                    value.base = rotateRight(value.base, (address & 3u) * 8);
                }
            }
            // Write-back comes before the loaded value is set, so when both name the same register
            // the loaded value remains.
            if (writeBack) body_.regs[rn] = {moved, 0};
            return setReg(rd, value);
        }
        // The stored value is read before write-back, so storing the base register itself stores
        // its old value.
        const Value value = reg(rd, 4);
        if (!(byte ? store(address, 1, value) : store(address & ~3u, 4, value))) return false;
        if (writeBack) body_.regs[rn] = {moved, 0};
        return true;
    }

    bool blockTransfer(std::uint32_t opcode) {
        const bool preIndex = (opcode & (1u << 24)) != 0;
        const bool up = (opcode & (1u << 23)) != 0;
        const bool userBank = (opcode & (1u << 22)) != 0;
        const bool writeBack = (opcode & (1u << 21)) != 0;
        const bool isLoad = (opcode & (1u << 20)) != 0;
        const unsigned rn = (opcode >> 16) & 15;
        const std::uint32_t list = opcode & 0xFFFF;
        if (userBank || list == 0 || rn == 15) return false;
        // With the base in the list, the outcome depends on the order of transfer and write-back,
        // so the combination is refused.
        if (writeBack && (list & (1u << rn)) != 0) return false;
        const Value base = reg(rn);
        if (moving(base)) return false;
        const auto bytes = static_cast<std::uint32_t>(std::popcount(list)) * 4;
        std::uint32_t address;
        std::uint32_t newBase;
        // Registers go to ascending addresses in both directions, so a descending transfer starts
        // at its lowest word. Two registers from base 0x1000 use 0xFF8 and 0xFFC when pre-indexed,
        // 0xFFC and 0x1000 otherwise; the new base is 0xFF8 either way.
        if (up) {
            address = base.base + (preIndex ? 4u : 0u);
            newBase = base.base + bytes;
        } else {
            newBase = base.base - bytes;
            address = newBase + (preIndex ? 0u : 4u);
        }
        // The low bits are dropped for the accesses but stay in newBase.
        address &= ~3u;
        std::uint32_t target = 0;
        bool branches = false;
        for (unsigned r = 0; r < 16; ++r) {
            if ((list & (1u << r)) == 0) continue;
            if (isLoad) {
                Value value;
                if (!load(address, 4, value)) return false;
                if (r == 15) {
                    if (moving(value)) return false;
                    target = value.base;
                    branches = true;
                } else {
                    body_.regs[r] = value;
                }
            } else {
                if (!store(address, 4, reg(r, 4))) return false;
            }
            address += 4;
        }
        if (writeBack) body_.regs[rn] = {newBase, 0};
        // The jump waits until the whole list has been transferred.
        if (branches) next_ = target & ~3u;
        return true;
    }

    Bus& bus_;
    CodeReader code_;
    Body& body_;
    const Body* firstPass_;
    std::uint32_t next_ = 0;
    std::uint32_t pcRead_ = 0;
};

}  // namespace

bool WaitLoopSkipper::interpret(Body& body, std::uint32_t head, std::uint32_t branchAddress,
                                const Body* firstPass) {
    BodyInterpreter interpreter(cpu_.bus_, body, firstPass);
    return interpreter.run(head, branchAddress);
}

// Shows that iterations from the current state repeat with constant steps. On success result holds
// the steps, the iteration limit, the horizon and the state expected after one iteration; on
// failure it is left as it was.
bool WaitLoopSkipper::prove(std::uint32_t head, std::uint32_t branchAddress, Body& result) {
    // Pass 1: one iteration from the current state, every value fixed.
    Body first;
    for (unsigned r = 0; r < 15; ++r) first.regs[r] = {cpu_.regs_[r], 0};
    first.cpsr = cpu_.cpsr_;
    if (!interpret(first, head, branchAddress, nullptr)) return false;
    // Equal flags at the head let the next iteration make the same conditional choices as this
    // one.
    if ((first.cpsr ^ cpu_.cpsr_) != 0) return false;  // the flags must come round again

    // Pass 2: inputs moving by what pass 1 changed.
    Body second;
    bool anyMoves = false;
    for (unsigned r = 0; r < 15; ++r) {
        // What an iteration changed is taken as a guess for the step of each register; pass 2 then
        // tests the guess.
        second.regs[r] = {cpu_.regs_[r], first.regs[r].base - cpu_.regs_[r]};
        anyMoves = anyMoves || moving(second.regs[r]);
    }
    for (unsigned i = 0; i < first.cellCount; ++i) {
        anyMoves = anyMoves || first.cells[i].now.base != first.cells[i].in.base;
    }
    second.cpsr = cpu_.cpsr_;
    if (anyMoves) {
        if (!interpret(second, head, branchAddress, &first)) return false;
        if (second.length != first.length || second.cellCount != first.cellCount) return false;
        // Iteration n must lead to n + 1: every output moves as its input does (the bases
        // are pass 1's outputs, the same concrete computation).
        for (unsigned r = 0; r < 15; ++r) {
            // This rejects changes that are not constant. Doubling a register that holds 4 changes
            // it by 4 in pass 1, but with an input step of 4 the output step is 8, so the loop is
            // refused. A plain count by 1 gives 1 both times.
            if (second.regs[r].step != first.regs[r].base - cpu_.regs_[r]) return false;
        }
        for (unsigned i = 0; i < second.cellCount; ++i) {
            if (second.cells[i].now.step != second.cells[i].in.step) return false;
        }
    } else {
        // Nothing changes over the iteration, so the first pass already describes every later one
        // and no flag bound is needed.
        second = first;
    }
    // Zero means some flag may change in the very next iteration, which leaves nothing to skip.
    if (second.iterations == 0) return false;

    // No breakpoint on the path, and no store into it.
    for (unsigned i = 0; i < first.length; ++i) {
        const std::uint32_t address = first.path[i];
        if (std::find(cpu_.breakpoints_.begin(), cpu_.breakpoints_.end(), address) !=
            cpu_.breakpoints_.end()) {
            return false;
        }
        // A store into an instruction on the path could change the code that later iterations run,
        // and the proof assumes fixed code.
        for (unsigned j = 0; j < first.cellCount; ++j) {
            const Cell& c = first.cells[j];
            if (c.stored && address < c.address + c.size && c.address < address + 4) return false;
        }
    }
    result = second;
    // The predicted state at the next arrival: the first pass's outputs.
    for (unsigned r = 0; r < 15; ++r) result.regs[r].base = first.regs[r].base;
    for (unsigned i = 0; i < result.cellCount; ++i) {
        result.cells[i].now.base = result.cells[i].in.base + result.cells[i].in.step;
    }
    return true;
}

// The wait doubles with each failure in a row: 1, 3, 7 and so on up to 4095 arrivals. This keeps
// loops that cannot be proven from paying for an interpretation each time round.
void WaitLoopSkipper::failed(Retry& retry) {
    retry.failures = std::min(retry.failures + 1, 12u);
    retry.wait = (1u << retry.failures) - 1;
}

// Works over two arrivals at the same branch: the first proves a plan for the coming iteration,
// the CPU then executes that iteration for real, and the second checks the outcome and skips
// ahead. After a skip, a new plan is made at once from the new state.
void WaitLoopSkipper::afterBackwardBranch(std::uint32_t branchAddress) {
    if (cpu_.attention_) {
        plan_.valid = false;
        return;
    }
    // Branches share slots by word address modulo the table size; a newcomer takes the slot over
    // below and starts with no wait.
    Retry& retry = retries_[(branchAddress >> 2) % retries_.size()];
    // The instruction count must have grown by exactly one body length; otherwise something
    // besides the planned iteration ran and the plan is dropped.
    if (plan_.valid && plan_.branch == branchAddress &&
        cpu_.instructions_ == plan_.instructions + plan_.next.length) {
        const Applied applied = applyPlan();
        if (applied != Applied::Skipped) {
            // A wrong prediction, or a loop that may never skip (a value read holds for
            // less than an iteration): try again only after a while.
            failed(retry);
            return;
        }
        retry.failures = 0;
    } else {
        plan_.valid = false;
        if (retry.branch != branchAddress) {
            retry = Retry{};
            retry.branch = branchAddress;
        }
        // Each arrival uses up one unit of the wait, without interpreting anything.
        if (retry.wait != 0) {
            --retry.wait;
            return;
        }
    }
    // A plan for the iteration about to start.
    if (!prove(cpu_.pcNext_, branchAddress, plan_.next)) {
        failed(retry);
        return;
    }
    plan_.valid = true;
    plan_.branch = branchAddress;
    // These counts mark the start of the planned iteration; applyPlan takes its cost as the
    // difference in cycles.
    plan_.instructions = cpu_.instructions_;
    plan_.cycles = cpu_.cycles_;
}

WaitLoopSkipper::Applied WaitLoopSkipper::applyPlan() {
    // A plan is used once, whatever the outcome, because its expected state belongs to this
    // arrival alone.
    plan_.valid = false;
    const Body& next = plan_.next;
    // The iteration just executed must have done what the interpretation said.
    if (cpu_.cpsr_ != next.cpsr) return Applied::Mismatch;
    for (unsigned r = 0; r < 15; ++r) {
        if (cpu_.regs_[r] != next.regs[r].base) return Applied::Mismatch;
    }
    for (unsigned i = 0; i < next.cellCount; ++i) {
        const Cell& c = next.cells[i];
        // Device values have no host memory to compare; the horizon limits how long they are
        // relied on.
        if (c.host == nullptr) continue;
        std::uint32_t value = 0;
        std::memcpy(&value, c.host, c.size);
        if (value != c.now.base) return Applied::Mismatch;
    }
    // Every further iteration takes what this one took. The last one applied must end by
    // the run's limit, as the CPU would stop at the first instruction boundary past it, and
    // before any device value read may change.
    const std::uint64_t cycles = cpu_.cycles_ - plan_.cycles;
    const std::uint64_t limit = std::min(cpu_.runLimit_, next.horizon);
    // A cost of 0 would divide by zero below, and a limit already reached would make the unsigned
    // subtraction wrap.
    if (cycles == 0 || limit <= cpu_.cycles_) return Applied::Nothing;
    // With a limit of 1000, 900 cycles now and 30 per iteration, 100 / 30 gives 3 iterations,
    // ending at 990.
    const std::uint64_t m = std::min(next.iterations, (limit - cpu_.cycles_) / cycles);
    if (m == 0) return Applied::Nothing;
    const auto n = static_cast<std::uint32_t>(m);  // steps are modulo 2^32
    // The flags and the next pc need no update, since every skipped iteration ends at the same
    // head with the same flags.
    for (unsigned r = 0; r < 15; ++r) cpu_.regs_[r] += n * next.regs[r].step;
    for (unsigned i = 0; i < next.cellCount; ++i) {
        const Cell& c = next.cells[i];
        if (!c.stored || c.in.step == 0) continue;
        const std::uint32_t value = c.now.base + n * c.in.step;
        // Four bytes are right here: narrow stores need a step of 0 and prove demands equal input
        // and output steps, so a cell that is stored and moves is a word.
        std::memcpy(c.host, &value, 4);
    }
    // The counters take the full 64-bit m, not the truncated n, so they advance as if each
    // iteration had been executed.
    cpu_.cycles_ += m * cycles;
    cpu_.instructions_ += m * next.length;
    skippedIterations_ += m;
    return Applied::Skipped;
}

}  // namespace emu::cpu
