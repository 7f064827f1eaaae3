// The translator for x86-64 hosts, on Xbyak (Debian's libxbyak-dev, header only).
//
// Translated code keeps the CPU object's address in rbx, the host address of the block's
// first instruction word in r12, the cycle count in r13, the instruction count in r14 and
// whether any instruction ran in r15d, and the flag tables' address in rbp; guest registers
// and the CPSR stay in the CPU object.
// Every way out of a block stores the cycle and instruction counts and, where they moved, the
// next instruction's address, r15's read value, the current instruction's address and the
// next fetch's kind, exactly as the interpreter leaves them.
#include <xbyak/xbyak.h>

#include <array>
#include <bit>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cpu/arm7tdmi_inline.h"
#include "cpu/translator.h"

namespace emu::cpu {

namespace {

constexpr unsigned kMaxBlock = 32;          // instructions
constexpr unsigned kHotEntries = 8;         // entries before a block is translated
constexpr std::size_t kCodeSize = 8 << 20;  // bytes of host code before a flush

// Where the translated code finds the CPU's state (byte offsets from the CPU object) and the
// values of the code window it was translated for.
struct Layout {
    int regs;
    int pcNext;
    int currentAddress;
    int cpsr;
    int cycles;
    int instructions;
    int fastLimit;
    int fetchCost;
    int waitLoopsArmed;
    int windowLimit;
    int fetchCycles;  // codeRegion_.fetchCycles[0]
    int dataHost;
    int dataBase;
    int dataReadLimit;
    int dataWriteLimit;
    int dataCycles;                           // dataRegion_.dataCycles[0] (non-sequential)
    std::array<std::uint32_t, 3> fetchCost3;  // codeRegion_.fetchCycles at translation
    const std::uint8_t* windowHost;
    std::uint32_t windowBase;
    const char* cpu;             // the CPU object
    WaitLoopSkipper* waitLoops;  // its fast-forward

    int reg(unsigned n) const { return regs + static_cast<int>(4 * n); }
    // The offset of a field of the CPU object (or of an object inside it).
    int at(const void* field) const {
        return static_cast<int>(static_cast<const char*>(field) - cpu);
    }
};

constexpr std::uint32_t kSequential = 0;  // Arm7tdmi::FetchCost values
constexpr std::uint32_t kNonSequential = 1;
constexpr std::uint32_t kRefill = 2;
constexpr int kRuntimeFetch = -1;  // the next fetch's kind is in the CPU object

enum class Kind {
    DataProcessing,  // translated
    Memory,          // LDR/STR(B), LDM/STM: translated, with the interpreter as the slow path
    Branch,          // B/BL, translated
    BranchExchange,  // BX staying in the instruction set, translated (else interpreted)
    Interpreted,     // the interpreter's handler, called from the block
};

struct Instruction {
    std::uint32_t address;
    std::uint32_t raw;     // the word (or Thumb halfword) as in memory
    std::uint32_t opcode;  // the ARM instruction doing the same (0: none)
    Kind kind;
    bool thumb;
    std::uint32_t pc;      // what the PC reads as for this instruction
    std::uint32_t target;  // of a branch

    std::uint32_t size() const { return thumb ? 2 : 4; }
    std::uint32_t next() const { return address + size(); }
};

bool translatableDataProcessing(std::uint32_t op) {
    if (((op >> 26) & 3) != 0) return false;
    const unsigned opc = (op >> 21) & 15;
    const bool setFlags = (op & (1u << 20)) != 0;
    if (opc >= kTst && opc <= kCmn && !setFlags) return false;  // status transfers, BX
    if ((op & (1u << 25)) == 0) {
        if ((op & 0x10) != 0) return false;  // register-specified shift, multiplies, ...
        const unsigned type = (op >> 5) & 3;
        const unsigned amount = (op >> 7) & 31;
        if (amount == 0 && type != kLsl) return false;  // LSR #32, ASR #32, RRX
    }
    return ((op >> 12) & 15) != 15;  // writing the PC: a branch, maybe an exception return
}

bool translatableMemory(std::uint32_t op) {
    if (((op >> 26) & 3) != 1) return false;
    if ((op & (1u << 25)) != 0) {            // a register offset shifted by an immediate
        if ((op & 0x10) != 0) return false;  // undefined
        if (((op >> 7) & 31) == 0 && ((op >> 5) & 3) != kLsl) return false;  // #32, RRX
    }
    const bool preIndex = (op & (1u << 24)) != 0;
    const bool writeBack = !preIndex || (op & (1u << 21)) != 0;
    const unsigned rn = (op >> 16) & 15;
    const unsigned rd = (op >> 12) & 15;
    if (rd == 15) return false;  // loads into the PC branch; stores of it read +12
    if (rn == 15 && writeBack) return false;
    return true;
}

// LDM/STM of the current bank without the PC, with a non-empty list and a base other than
// the PC; a store with write-back only where the base is not in the list.
bool translatableBlockTransfer(std::uint32_t op) {
    if (((op >> 25) & 7) != 4) return false;
    const std::uint32_t list = op & 0xFFFF;
    if (list == 0 || (list & 0x8000u) != 0 || (op & (1u << 22)) != 0) return false;
    const unsigned rn = (op >> 16) & 15;
    if (rn == 15) return false;
    const bool writeBack = (op & (1u << 21)) != 0;
    const bool load = (op & (1u << 20)) != 0;
    return load || !writeBack || (list & (1u << rn)) == 0;
}

Kind classify(std::uint32_t op) {
    if (translatableDataProcessing(op)) return Kind::DataProcessing;
    if (translatableMemory(op) || translatableBlockTransfer(op)) return Kind::Memory;
    if (((op >> 25) & 7) == 5) return Kind::Branch;
    if ((op & 0x0FFFFFF0u) == 0x012FFF10u) return Kind::BranchExchange;
    return Kind::Interpreted;
}

constexpr std::uint32_t kAlways = 0xEu << 28;

// Data processing with S (ARM encoding): `op2` is the second operand's field, bit 25 for an
// immediate included.
constexpr std::uint32_t armData(unsigned opc, bool s, unsigned rn, unsigned rd, std::uint32_t op2) {
    return kAlways | (opc << 21) | (s ? 1u << 20 : 0u) | (rn << 16) | (rd << 12) | op2;
}
constexpr std::uint32_t kImm = 1u << 25;
// An immediate operand of 0-1020 in steps of 4: imm8 rotated right by 30.
constexpr std::uint32_t wordsImmediate(std::uint32_t imm8) {
    return kImm | (15u << 8) | imm8;
}
// LDR/STR(B) rd, [rn, #offset] (pre-indexed, up, no write-back).
constexpr std::uint32_t armTransfer(bool load, bool byte, unsigned rn, unsigned rd,
                                    std::uint32_t offset) {
    return kAlways | (1u << 26) | (1u << 24) | (1u << 23) | (byte ? 1u << 22 : 0u) |
           (load ? 1u << 20 : 0u) | (rn << 16) | (rd << 12) | offset;
}

// The ARM instruction for Thumb's ALU operation `thumbOp` on rd and rs (format 4), or 0 for
// the shifts by a register and MUL, which are interpreted.
std::uint32_t thumbAlu(unsigned rd, unsigned rs, unsigned thumbOp) {
    enum Form : std::uint8_t { kNone, kRdRdRs, kTest, kNegate, kNot };
    struct Row {
        std::uint8_t opc;
        Form form;
    };
    static constexpr std::array<Row, 16> kRows{{
        {kAnd, kRdRdRs},
        {kEor, kRdRdRs},
        {0, kNone},
        {0, kNone},
        {0, kNone},
        {kAdc, kRdRdRs},
        {kSbc, kRdRdRs},
        {0, kNone},
        {kTst, kTest},
        {kRsb, kNegate},
        {kCmp, kTest},
        {kCmn, kTest},
        {kOrr, kRdRdRs},
        {0, kNone},
        {kBic, kRdRdRs},
        {kMvn, kNot},
    }};
    const Row row = kRows[thumbOp];
    switch (row.form) {
        case kRdRdRs:
            return armData(row.opc, true, rd, rd, rs);
        case kTest:
            return armData(row.opc, true, rd, 0, rs);
        case kNegate:  // RSBS rd, rs, #0
            return armData(row.opc, true, rs, rd, kImm);
        case kNot:
            return armData(row.opc, true, 0, rd, rs);
        default:
            return 0;
    }
}

// The block instruction for the Thumb halfword `op` at `address`: the ARM instruction that
// has the same effect on registers, flags and cycles (the Thumb instruction set is defined
// that way), or an interpreted one. Formats left to the interpreter: shifts by a register,
// MUL, register offsets, halfwords, PUSH/POP, LDMIA/STMIA, BX, BL, SWI, and hi-register
// ADD/MOV writing the PC.
Instruction thumbInstruction(std::uint32_t address, std::uint32_t op) {
    Instruction in{address, op, 0, Kind::Interpreted, true, address + 4, 0};
    const auto low = [op](unsigned shift) { return (op >> shift) & 7u; };
    switch (op >> 13) {
        case 0:
            if ((op >> 11) == 3) {  // ADD/SUB rd, rs, rn/#imm3
                const unsigned opc = (op & (1u << 9)) != 0 ? kSub : kAdd;
                const std::uint32_t operand = (op & (1u << 10)) != 0 ? kImm | low(6) : low(6);
                in.opcode = armData(opc, true, low(3), low(0), operand);
            } else {  // LSL/LSR/ASR rd, rs, #imm5
                in.opcode = armData(kMov, true, 0, low(0),
                                    (((op >> 6) & 31) << 7) | (((op >> 11) & 3) << 5) | low(3));
            }
            break;
        case 1: {  // MOV/CMP/ADD/SUB rd, #imm8
            constexpr std::array<unsigned, 4> kOps{kMov, kCmp, kAdd, kSub};
            const unsigned opc = kOps[(op >> 11) & 3];
            const unsigned rd = low(8);
            in.opcode = armData(opc, true, rd, isTest(opc) ? 0 : rd, kImm | (op & 0xFF));
            break;
        }
        case 2:
            if ((op >> 10) == 0x10) {  // ALU operations rd, rs
                in.opcode = thumbAlu(op & 7, (op >> 3) & 7, (op >> 6) & 15);
            } else if ((op >> 10) == 0x11) {  // hi-register ADD/CMP/MOV, BX
                const unsigned rd = low(0) | ((op >> 4) & 8);
                const unsigned rs = (op >> 3) & 15;
                const unsigned kind = (op >> 8) & 3;
                if (kind == 0 && rd != 15) in.opcode = armData(kAdd, false, rd, rd, rs);
                if (kind == 1) in.opcode = armData(kCmp, true, rd, 0, rs);
                if (kind == 2 && rd != 15) in.opcode = armData(kMov, false, 0, rd, rs);
                if (kind == 3) in.opcode = kAlways | 0x012FFF10u | rs;  // BX
            } else if ((op >> 12) == 5 && (op & (1u << 9)) == 0) {      // LDR/STR(B) [rb, ro]
                in.opcode = armTransfer((op & (1u << 11)) != 0, (op & (1u << 10)) != 0, low(3),
                                        low(0), kImm | low(6));
            } else if ((op >> 11) == 9) {  // LDR rd, [pc, #imm8 * 4]
                in.opcode = armTransfer(true, false, 15, low(8), (op & 0xFF) * 4);
                in.pc = (address + 4) & ~3u;
            }
            break;
        case 3: {  // LDR/STR(B) rd, [rb, #imm5 (* 4)]
            const bool byte = (op & (1u << 12)) != 0;
            const std::uint32_t offset = ((op >> 6) & 31) * (byte ? 1 : 4);
            in.opcode = armTransfer((op & (1u << 11)) != 0, byte, low(3), low(0), offset);
            break;
        }
        case 4:
            if ((op & (1u << 12)) != 0) {  // LDR/STR rd, [sp, #imm8 * 4]
                in.opcode = armTransfer((op & (1u << 11)) != 0, false, 13, low(8), (op & 0xFF) * 4);
            }
            break;
        case 5:
            if ((op & 0xF600u) == 0xB400u) {  // PUSH {list, lr}: STMDB sp!; POP {list}: LDMIA sp!
                const bool pop = (op & (1u << 11)) != 0;
                const bool extra = (op & (1u << 8)) != 0;
                if (!(pop && extra)) {  // POP {.., pc} is a return: interpreted
                    const std::uint32_t list = (op & 0xFF) | (extra ? 1u << 14 : 0u);
                    in.opcode = kAlways | (4u << 25) | (pop ? 1u << 23 | 1u << 20 : 1u << 24) |
                                (1u << 21) | (13u << 16) | list;
                }
            } else if ((op & (1u << 12)) == 0) {  // ADD rd, pc/sp, #imm8 * 4
                const bool sp = (op & (1u << 11)) != 0;
                in.opcode = armData(kAdd, false, sp ? 13 : 15, low(8), wordsImmediate(op & 0xFF));
                if (!sp) in.pc = (address + 4) & ~3u;
            } else if ((op >> 8) == 0xB0) {  // ADD/SUB sp, #imm7 * 4
                const unsigned opc = (op & 0x80) != 0 ? kSub : kAdd;
                in.opcode = armData(opc, false, 13, 13, wordsImmediate(op & 0x7F));
            }
            break;
        case 6:
            if ((op & (1u << 12)) == 0) {  // LDMIA/STMIA rb!, {list}
                in.opcode = kAlways | (4u << 25) | (1u << 23) | (1u << 21) |
                            ((op & (1u << 11)) != 0 ? 1u << 20 : 0u) | (low(8) << 16) | (op & 0xFF);
            } else if (((op >> 8) & 15) < 14) {  // B<cond>
                const auto offset = static_cast<std::uint32_t>(static_cast<std::int8_t>(op & 0xFF))
                                    << 1;
                in.opcode = (((op >> 8) & 15) << 28) | (5u << 25);
                in.target = (address + 4 + offset) & ~1u;
            }
            break;
        default:
            if ((op >> 11) == 0x1C) {  // B
                const auto offset =
                    static_cast<std::uint32_t>(static_cast<std::int32_t>(op << 21) >> 20);
                in.opcode = kAlways | (5u << 25);
                in.target = (address + 4 + offset) & ~1u;
            }
            break;
    }
    if (in.opcode != 0) in.kind = classify(in.opcode);
    return in;
}

Instruction armInstruction(std::uint32_t address, std::uint32_t op) {
    Instruction in{address, op, op, classify(op), false, address + 8, 0};
    if (in.kind == Kind::Branch) {
        const auto offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(op << 8) >> 6);
        in.target = (address + 8 + offset) & ~3u;
    }
    return in;
}

// Ends the block after this instruction: it moves the PC or may change the state the block
// was translated for.
bool endsBlock(const Instruction& in) {
    if (in.kind == Kind::Branch || in.kind == Kind::BranchExchange) return true;
    if (in.kind != Kind::Interpreted) return false;
    if (in.thumb) {
        const std::uint32_t op = in.raw;
        return (op >> 10) == 0x11 || (op >> 12) == 0xB || (op >> 12) == 0xD || (op >> 13) == 7;
    }
    const std::uint32_t op = in.opcode;
    if (((op >> 25) & 7) == 7) return true;  // SWI, coprocessor
    if (((op >> 25) & 7) == 4 && (op & 0x00108000u) == 0x00108000u) return true;  // LDM pc
    if (((op >> 26) & 3) == 1 && ((op >> 12) & 15) == 15) return true;            // LDR pc
    if (((op >> 26) & 3) == 0 && ((op >> 12) & 15) == 15) return true;  // writes of the PC
    if ((op & 0x0FFFFFF0u) == 0x012FFF10u) return true;                 // BX
    return false;
}

// Calls an interpreted instruction's handler from translated code. Exceptions cannot
// unwind through translated frames: one is kept for Translator::run to rethrow.
std::uint32_t callInterpreter(Arm7tdmi* cpu, std::uint32_t opcode, InstructionHandler handler,
                              Translator* translator) noexcept {
    try {
        handler(*cpu, opcode);
        return 1;
    } catch (...) {
        translator->keepException(std::current_exception());
        return 0;
    }
}

using BlockCode = std::uint32_t (*)(Arm7tdmi* cpu);
// What a block returns (Translator::kRan, kStale).
constexpr std::uint32_t kRan = 1;
constexpr std::uint32_t kStale = 2;

// Byte offsets in the flag tables at the start of the code buffer (see emitTables).
constexpr int kAddTable = 0;
constexpr int kSubtractTable = 256;
constexpr int kLogicalTable = 512;
// The CPSR's top byte: NZCV in bits 7-4; bits 3-0 (CPSR bits 27-24) are reserved and zero.
constexpr int kFlagsByte = 3;

class Emitter : public Xbyak::CodeGenerator {
public:
    Emitter() : Xbyak::CodeGenerator(kCodeSize) {
        setDefaultJmpNEAR(true);
        emitTables();
    }

    // Forgets every block.
    void restart() {
        reset();
        emitTables();
    }

    // Host code for `block`, or nullptr when the buffer is full.
    BlockCode emit(const Layout& layout, const std::vector<Instruction>& block,
                   Translator* translator) {
        const std::size_t start = getSize();
        try {
            emitBlock(layout, block, translator);
        } catch (const Xbyak::Error& error) {
            setSize(start);
            // Out of room: the caller flushes and starts again.
            if (static_cast<int>(error) == Xbyak::ERR_CODE_IS_TOO_BIG) return nullptr;
            char where[16];
            std::snprintf(where, sizeof where, "0x%08X", block.front().address);
            throw std::logic_error(std::string("translator: cannot encode the block at ") + where +
                                   ": " + error.what());
        }
        return reinterpret_cast<BlockCode>(const_cast<std::uint8_t*>(getCode()) + start);
    }

private:
    // Three tables of 256 bytes giving the CPSR's top byte (NZCV in bits 7-4) from the host's
    // flags; translated code finds them through rbp. The arithmetic ones are indexed by
    // LAHF's byte (SF bit 7, ZF bit 6, bit 1 always set, CF bit 0) plus twice OF: bit 1 is
    // then clear exactly when OF is set, and bits 7, 6 and 0 are untouched. C is CF for an
    // addition, !CF (no borrow) for a subtraction. The logical one, indexed by LAHF's byte
    // after a TEST, gives N and Z only.
    void emitTables() {
        tables_ = getCurr();
        for (int kind = 0; kind < 3; ++kind) {
            for (std::uint32_t index = 0; index < 256; ++index) {
                std::uint32_t nzcv =
                    ((index & 0x80u) != 0 ? 8u : 0u) | ((index & 0x40u) != 0 ? 4u : 0u);
                const bool cf = (index & 1u) != 0;
                if (kind == 0 && cf) nzcv |= 2u;
                if (kind == 1 && !cf) nzcv |= 2u;
                if (kind != 2 && (index & 2u) == 0) nzcv |= 1u;
                db(nzcv << 4);
            }
        }
    }

    // A way out of the block: the next instruction is block[index] (or the block's end),
    // the last executed one is block[index - 1].
    struct Exit {
        Xbyak::Label label;
        unsigned index;
        int fetch;  // the next fetch's kind to store, or kRuntimeFetch
        std::uint32_t result;
        std::uint32_t cycles;        // still to add to r13
        std::uint32_t instructions;  // and to r14
    };

    Xbyak::Label& exitBefore(unsigned index, int fetch, std::uint32_t result = kRan) {
        for (Exit& e : exits_) {
            if (e.index == index && e.fetch == fetch && e.result == result &&
                e.cycles == pendingCycles_ && e.instructions == pendingInstructions_) {
                return e.label;
            }
        }
        exits_.push_back(
            Exit{Xbyak::Label(), index, fetch, result, pendingCycles_, pendingInstructions_});
        return exits_.back().label;
    }

    // The cycles and instructions of translated instructions are added to r13 and r14 at the
    // next point that needs them (a limit check, a call, a way out), not one by one.
    void flushCounts() {
        if (pendingCycles_ != 0) add(r13, pendingCycles_);
        if (pendingInstructions_ != 0) add(r14, pendingInstructions_);
        pendingCycles_ = 0;
        pendingInstructions_ = 0;
    }

    void emitBlock(const Layout& lay, const std::vector<Instruction>& block,
                   Translator* translator) {
        exits_.clear();
        pendingCycles_ = 0;
        pendingInstructions_ = 0;
        layout_ = &lay;
        block_ = &block;
        translator_ = translator;
        const auto n = static_cast<unsigned>(block.size());
        Xbyak::Label entry;
        Xbyak::Label synced;  // memory holds the whole state; return "ran"
        Xbyak::Label epilogue;
        Xbyak::Label firstBody;  // the first instruction after its fetch and count
        synced_ = &synced;
        entry_ = &entry;
        epilogue_ = &epilogue;
        firstBody_ = &firstBody;
        findFlagsNeeded();

        push(rbx);
        push(rbp);
        push(r12);
        push(r13);
        push(r14);
        push(r15);
        sub(rsp, 8);  // calls need the stack 16-byte aligned
        mov(rbx, rdi);
        mov(rbp, reinterpret_cast<std::uint64_t>(tables_));
        mov(r12,
            reinterpret_cast<std::uint64_t>(lay.windowHost + (block[0].address - lay.windowBase)));
        mov(r13, qword[rbx + lay.cycles]);
        mov(r14, qword[rbx + lay.instructions]);
        xor_(r15d, r15d);

        L(entry);
        int fetch = kRuntimeFetch;
        for (unsigned i = 0; i < n; ++i) {
            const Instruction& in = block[i];
            if (fetch == kRuntimeFetch) {  // a stretch starts here
                emitLimitCheck(i);
                emitWordChecks(i, exitBefore(i, kRuntimeFetch, kStale | kRan));
                mov(eax, dword[rbx + lay.fetchCost]);
                mov(eax, dword[rbx + rax * 4 + lay.fetchCycles]);
                add(r13, rax);
            } else {
                pendingCycles_ += lay.fetchCost3[static_cast<std::size_t>(fetch)];
            }
            if (i == 0) L(firstBody);
            ++pendingInstructions_;
            // Every other kind may use or leave the block with exact counts on both paths.
            if (in.kind != Kind::DataProcessing) flushCounts();
            fetch = static_cast<int>(kSequential);
            // Thumb instructions other than B<cond> are unconditional (an interpreted one has
            // no ARM form to take a condition from).
            const std::uint32_t cond = in.thumb && in.kind != Kind::Branch ? 0xE : in.opcode >> 28;
            Xbyak::Label skipped;
            if (cond != 0xE) {
                movzx(eax, byte[rbx + lay.cpsr + kFlagsByte]);
                shr(eax, 4);
                mov(ecx, static_cast<std::uint32_t>(kConditionTable[cond]));
                bt(ecx, eax);
                jnc(skipped);
            }
            switch (in.kind) {
                case Kind::DataProcessing:
                    emitDataProcessing(in, flagsNeeded_[i]);
                    L(skipped);
                    break;
                case Kind::Memory: {
                    Xbyak::Label slow;
                    Xbyak::Label done;
                    emitMemory(in, slow);
                    jmp(done);
                    L(slow);
                    emitInterpreted(in);
                    jmp(done);
                    L(skipped);
                    mov(dword[rbx + lay.fetchCost], kSequential);
                    L(done);
                    fetch = kRuntimeFetch;
                    break;
                }
                case Kind::Interpreted: {
                    Xbyak::Label done;
                    emitInterpreted(in);
                    jmp(done);
                    L(skipped);
                    mov(dword[rbx + lay.fetchCost], kSequential);
                    L(done);
                    fetch = kRuntimeFetch;
                    break;
                }
                case Kind::Branch:
                case Kind::BranchExchange:
                    if (in.kind == Kind::Branch) {
                        emitBranch(i);
                    } else {
                        emitBranchExchange(in);
                    }
                    L(skipped);
                    jmp(exitBefore(i + 1, static_cast<int>(kSequential)));
                    break;
            }
        }
        // Branches leave on every path; anything else may go on past the block's end (an
        // instruction whose condition failed, a call into the interpreter that did not move
        // the PC).
        const Kind lastKind = block.back().kind;
        if (lastKind != Kind::Branch && lastKind != Kind::BranchExchange) {
            jmp(exitBefore(n, fetch));
        }

        // The exits.
        for (Exit& e : exits_) {
            L(e.label);
            if (e.cycles != 0) add(r13, e.cycles);
            if (e.instructions != 0) add(r14, e.instructions);
            mov(qword[rbx + lay.cycles], r13);
            mov(qword[rbx + lay.instructions], r14);
            if (e.index == 0) {
                // Nothing of this pass ran: the CPU object already holds the rest.
                mov(eax, r15d);
                if ((e.result & kStale) != 0) or_(eax, kStale);
                jmp(epilogue);
                continue;
            }
            const Instruction& last = block[e.index - 1];
            mov(dword[rbx + lay.pcNext], last.next());
            mov(dword[rbx + lay.reg(15)], last.next() + last.size());
            mov(dword[rbx + lay.currentAddress], last.address);
            if (e.fetch != kRuntimeFetch) {
                mov(dword[rbx + lay.fetchCost], static_cast<std::uint32_t>(e.fetch));
            }
            mov(eax, e.result);
            jmp(epilogue);
        }
        L(synced);
        mov(eax, kRan);
        L(epilogue);
        add(rsp, 8);
        pop(r15);
        pop(r14);
        pop(r13);
        pop(r12);
        pop(rbp);
        pop(rbx);
        ret();
        exits_.clear();
    }

    // Goes on with block[start...] only if the run's limit cannot fall before the next
    // instruction whose cost is known only when it runs (a memory access, an interpreted
    // instruction) or the block's last instruction: the interpreter stops after the first
    // instruction that reaches the limit, so it runs such a stretch one by one.
    void emitLimitCheck(unsigned start) {
        flushCounts();
        lea(rax, ptr[r13 + static_cast<int>(stretchBound(start))]);
        cmp(rax, qword[rbx + layout_->fastLimit]);
        jae(exitBefore(start, kRuntimeFetch));
    }

    // A stretch: block[start] (where the next fetch's kind is known only at run time) up to
    // the next instruction that is not data processing, or the last one. Nothing inside a
    // stretch writes memory or leaves the host code before its last instruction.
    unsigned stretchEnd(unsigned start) const {
        const auto& block = *block_;
        unsigned end = start;
        while (end + 1 < block.size() && block[end].kind == Kind::DataProcessing) ++end;
        return end;
    }

    // The most cycles the instructions of the stretch from block[start] but its last can take.
    std::uint32_t stretchBound(unsigned start) const {
        const Layout& lay = *layout_;
        const unsigned end = stretchEnd(start);
        if (end == start) return 0;
        return lay.fetchCost3[kRefill] + (end - start - 1) * lay.fetchCost3[kSequential];
    }

    // Compares the words of the stretch from block[start] with those translated, all at its
    // start: nothing can change them while it runs, so this is the same as checking each
    // before it runs.
    void emitWordChecks(unsigned start, Xbyak::Label& stale) {
        const auto& block = *block_;
        for (unsigned i = start; i <= stretchEnd(start); ++i) {
            if (block[i].thumb) {
                // As a 16-bit immediate, which the encoder takes sign-extended.
                cmp(word[r12 + static_cast<int>(2 * i)],
                    static_cast<std::uint32_t>(static_cast<std::int16_t>(block[i].raw)));
            } else {
                cmp(dword[r12 + static_cast<int>(4 * i)], block[i].raw);
            }
            jne(stale);
        }
    }

    // Which data processing instructions must set the CPSR flags they write: those whose
    // flags are read, or seen from outside, before a later instruction of the same stretch
    // overwrites them (inside a stretch nothing leaves the host code or looks at the CPSR).
    void findFlagsNeeded() {
        const auto& block = *block_;
        flagsNeeded_.assign(block.size(), true);
        constexpr unsigned kAll = 0xF;  // N Z C V
        constexpr unsigned kC = 0x2;
        for (unsigned start = 0; start < block.size();) {
            const unsigned end = stretchEnd(start);
            unsigned live = kAll;  // after the stretch, everything may look at them
            for (unsigned k = end + 1; k-- > start;) {
                const Instruction& in = block[k];
                if (in.kind != Kind::DataProcessing) {
                    live = kAll;
                    continue;
                }
                const std::uint32_t op = in.opcode;
                const unsigned opc = (op >> 21) & 15;
                unsigned writes = 0;
                if ((op & (1u << 20)) != 0) {
                    writes = kAll;
                    if (isLogical(opc)) {
                        const bool shifterCarry =
                            (op & kImm) != 0 ? ((op >> 8) & 15) != 0 : ((op >> 7) & 31) != 0;
                        writes = shifterCarry ? 0xE : 0xC;
                    }
                }
                unsigned reads = opc == kAdc || opc == kSbc || opc == kRsc ? kC : 0;
                const bool conditional = (op >> 28) != 0xE;
                if (conditional) reads = kAll;
                flagsNeeded_[k] = (writes & live) != 0;
                // A conditional instruction may not run: it overwrites nothing for sure.
                if (!conditional) live &= ~writes;
                live |= reads;
            }
            start = end + 1;
        }
    }

    // `to` := register `n` as an operand of `in`.
    void loadReg(const Xbyak::Reg32& to, unsigned n, const Instruction& in) {
        if (n == 15) {
            mov(to, in.pc);
        } else {
            mov(to, dword[rbx + layout_->reg(n)]);
        }
    }

    // Shifts `reg` as ARM operand bits 11-5 say (type and a non-zero immediate amount; the
    // amount-0 forms other than LSL are never translated); false for no shift. The host's CF
    // is then the ARM shifter's carry (ROR leaves the result's top bit, the same bit).
    bool emitImmediateShift(const Xbyak::Reg32& reg, std::uint32_t op) {
        const int amount = static_cast<int>((op >> 7) & 31);
        if (amount == 0) return false;
        switch ((op >> 5) & 3) {
            case kLsl:
                shl(reg, amount);
                break;
            case kLsr:
                shr(reg, amount);
                break;
            case kAsr:
                sar(reg, amount);
                break;
            default:
                ror(reg, amount);
                break;
        }
        return true;
    }

    void emitDataProcessing(const Instruction& in, bool flagsNeeded) {
        const Layout& lay = *layout_;
        const std::uint32_t op = in.opcode;
        const unsigned opc = (op >> 21) & 15;
        const bool setFlags = (op & (1u << 20)) != 0;
        const unsigned rn = (op >> 16) & 15;
        const unsigned rd = (op >> 12) & 15;
        const bool logical = isLogical(opc);

        // The second operand: an immediate, or in ecx; the shifter's carry: unchanged, a
        // constant, or in r10b.
        enum class Carry { Unchanged, Constant, Register } carry = Carry::Unchanged;
        std::uint32_t constantCarry = 0;
        const bool immediate = (op & kImm) != 0;
        std::uint32_t value = 0;
        if (immediate) {
            const unsigned rotation = ((op >> 8) & 15) * 2;
            value = rotateRight(op & 0xFF, rotation);
            // The reversed subtractions take it from a register.
            if (opc == kRsb || opc == kRsc) mov(ecx, value);
            if (rotation != 0) {
                carry = Carry::Constant;
                constantCarry = value >> 31;
            }
        } else {
            loadReg(ecx, op & 15, in);
            if (emitImmediateShift(ecx, op) && setFlags && logical) {
                // The last bit shifted out, as the ARM's shifter gives it. ROR by an
                // immediate leaves the x86 CF as the result's top bit: the same bit.
                setc(r10b);
                carry = Carry::Register;
            }
        }
        const bool usesFirst = opc != kMov && opc != kMvn;
        if (usesFirst) loadReg(edx, rn, in);

        bool carryIsNotBorrow = false;  // ARM C = !x86 CF (subtractions)
        const bool useImmediate = immediate && opc != kRsb && opc != kRsc;
        const auto second = [&](auto withRegister, auto withImmediate) {
            if (useImmediate) {
                withImmediate(value);
            } else {
                withRegister();
            }
        };
        switch (opc) {
            case kAnd:
            case kTst:
                second([&] { and_(edx, ecx); }, [&](std::uint32_t v) { and_(edx, v); });
                break;
            case kEor:
            case kTeq:
                second([&] { xor_(edx, ecx); }, [&](std::uint32_t v) { xor_(edx, v); });
                break;
            case kOrr:
                second([&] { or_(edx, ecx); }, [&](std::uint32_t v) { or_(edx, v); });
                break;
            case kBic:
                second(
                    [&] {
                        not_(ecx);
                        and_(edx, ecx);
                    },
                    [&](std::uint32_t v) { and_(edx, ~v); });
                break;
            case kMov:
                second([&] { mov(edx, ecx); }, [&](std::uint32_t v) { mov(edx, v); });
                break;
            case kMvn:
                second(
                    [&] {
                        mov(edx, ecx);
                        not_(edx);
                    },
                    [&](std::uint32_t v) { mov(edx, ~v); });
                break;
            case kAdd:
            case kCmn:
                second([&] { add(edx, ecx); }, [&](std::uint32_t v) { add(edx, v); });
                break;
            case kSub:
            case kCmp:
                second([&] { sub(edx, ecx); }, [&](std::uint32_t v) { sub(edx, v); });
                carryIsNotBorrow = true;
                break;
            case kRsb:
                sub(ecx, edx);
                mov(edx, ecx);
                carryIsNotBorrow = true;
                break;
            case kAdc:
                movzx(eax, byte[rbx + lay.cpsr + kFlagsByte]);
                bt(eax, 5);
                second([&] { adc(edx, ecx); }, [&](std::uint32_t v) { adc(edx, v); });
                break;
            case kSbc:
                movzx(eax, byte[rbx + lay.cpsr + kFlagsByte]);
                bt(eax, 5);
                cmc();
                second([&] { sbb(edx, ecx); }, [&](std::uint32_t v) { sbb(edx, v); });
                carryIsNotBorrow = true;
                break;
            default:  // kRsc
                movzx(eax, byte[rbx + lay.cpsr + kFlagsByte]);
                bt(eax, 5);
                cmc();
                sbb(ecx, edx);
                mov(edx, ecx);
                carryIsNotBorrow = true;
                break;
        }
        if (setFlags && flagsNeeded) {
            // The CPSR's top byte from the host's flags through a table (see emitTables).
            const int flags = lay.cpsr + kFlagsByte;
            if (!logical) {
                lahf();
                seto(al);
                movzx(ecx, ah);
                movzx(eax, al);
                lea(ecx, ptr[ecx + eax * 2]);
                movzx(ecx, byte[rbp + rcx + (carryIsNotBorrow ? kSubtractTable : kAddTable)]);
                mov(byte[rbx + flags], cl);
            } else {
                test(edx, edx);
                lahf();
                movzx(ecx, ah);
                movzx(ecx, byte[rbp + rcx + kLogicalTable]);
                std::uint32_t keep = 0x30;  // C and V
                if (carry == Carry::Register) {
                    movzx(eax, r10b);
                    shl(eax, 5);
                    or_(ecx, eax);
                    keep = 0x10;
                } else if (carry == Carry::Constant) {
                    if (constantCarry != 0) or_(ecx, 0x20);
                    keep = 0x10;
                }
                movzx(eax, byte[rbx + flags]);
                and_(eax, keep);
                or_(eax, ecx);
                mov(byte[rbx + flags], al);
            }
        }
        if (!isTest(opc)) mov(dword[rbx + lay.reg(rd)], edx);
    }

    // LDM/STM whose words all lie in the cached fast data region, as the interpreter's
    // blockTransferInFastRegion does them; else jumps to `slow` with nothing changed.
    void emitBlockTransfer(const Instruction& in, Xbyak::Label& slow) {
        const Layout& lay = *layout_;
        const std::uint32_t op = in.opcode;
        const bool preIndex = (op & (1u << 24)) != 0;
        const bool up = (op & (1u << 23)) != 0;
        const bool writeBack = (op & (1u << 21)) != 0;
        const bool load = (op & (1u << 20)) != 0;
        const unsigned rn = (op >> 16) & 15;
        const std::uint32_t list = op & 0xFFFF;
        const std::uint32_t count = registerCount(list);
        mov(eax, dword[rbx + lay.reg(rn)]);  // the base
        if (up) {
            lea(ecx, ptr[eax + static_cast<int>(4 * count)]);  // the new base
            if (preIndex) {
                lea(edx, ptr[eax + 4]);
            } else {
                mov(edx, eax);
            }
        } else {
            lea(ecx, ptr[eax - static_cast<int>(4 * count)]);
            if (preIndex) {
                mov(edx, ecx);
            } else {
                lea(edx, ptr[ecx + 4]);
            }
        }
        and_(edx, ~3u);  // the memory system ignores address bits 1:0 here
        sub(edx, dword[rbx + lay.dataBase]);
        lea(rdi, ptr[rdx + 4 * count]);  // the end, in 64 bits (no wrap)
        mov(esi, dword[rbx + (load ? lay.dataReadLimit : lay.dataWriteLimit)]);
        cmp(rdi, rsi);
        ja(slow);
        mov(rsi, qword[rbx + lay.dataHost]);
        add(rsi, rdx);
        // One N access, then S accesses.
        mov(edi, dword[rbx + lay.dataCycles]);
        add(r13, rdi);
        if (count > 1) {
            mov(edi, dword[rbx + lay.dataCycles + 4]);
            imul(edi, edi, static_cast<int>(count - 1));
            add(r13, rdi);
        }
        int at = 0;
        if (load) {
            add(r13, 1);  // the internal cycle; the next fetch is sequential
            if (writeBack) mov(dword[rbx + lay.reg(rn)], ecx);  // a loaded base wins
            for (std::uint32_t pending = list; pending != 0; pending &= pending - 1) {
                const auto r = static_cast<unsigned>(std::countr_zero(pending));
                mov(eax, dword[rsi + at]);
                mov(dword[rbx + lay.reg(r)], eax);
                at += 4;
            }
            mov(dword[rbx + lay.fetchCost], kSequential);
        } else {
            for (std::uint32_t pending = list; pending != 0; pending &= pending - 1) {
                const auto r = static_cast<unsigned>(std::countr_zero(pending));
                mov(eax, dword[rbx + lay.reg(r)]);
                mov(dword[rsi + at], eax);
                at += 4;
            }
            if (writeBack) mov(dword[rbx + lay.reg(rn)], ecx);
            mov(dword[rbx + lay.fetchCost], kNonSequential);
        }
    }

    // LDR/STR(B) with an immediate or register offset in the cached fast data region,
    // aligned words, and LDM/STM (emitBlockTransfer); any other address jumps to `slow` with
    // nothing changed.
    void emitMemory(const Instruction& in, Xbyak::Label& slow) {
        const Layout& lay = *layout_;
        const std::uint32_t op = in.opcode;
        if (((op >> 25) & 7) == 4) {
            emitBlockTransfer(in, slow);
            return;
        }
        const bool preIndex = (op & (1u << 24)) != 0;
        const bool up = (op & (1u << 23)) != 0;
        const bool isByte = (op & (1u << 22)) != 0;
        const bool writeBack = !preIndex || (op & (1u << 21)) != 0;
        const bool load = (op & (1u << 20)) != 0;
        const unsigned rn = (op >> 16) & 15;
        const unsigned rd = (op >> 12) & 15;
        const bool registerOffset = (op & kImm) != 0;
        if (registerOffset) {  // the offset in r8d, shifted as by the barrel shifter
            loadReg(r8d, op & 15, in);
            emitImmediateShift(r8d, op);
        }
        loadReg(eax, rn, in);  // the base
        mov(ecx, eax);         // the moved base
        if (registerOffset && up) {
            add(ecx, r8d);
        } else if (registerOffset) {
            sub(ecx, r8d);
        } else if (up) {
            add(ecx, op & 0xFFF);
        } else {
            sub(ecx, op & 0xFFF);
        }
        const Xbyak::Reg32& address = preIndex ? ecx : eax;
        if (!isByte) {
            test(address, 3);
            jnz(slow);
        }
        mov(edx, address);
        sub(edx, dword[rbx + lay.dataBase]);
        cmp(edx, dword[rbx + (load ? lay.dataReadLimit : lay.dataWriteLimit)]);
        jae(slow);
        mov(rsi, qword[rbx + lay.dataHost]);
        mov(edi, dword[rbx + lay.dataCycles]);
        add(r13, rdi);
        if (load) {
            if (isByte) {
                movzx(edi, Xbyak::util::byte[rsi + rdx]);
            } else {
                mov(edi, dword[rsi + rdx]);
            }
            add(r13, 1);  // the internal cycle; the next fetch is sequential
            if (writeBack) mov(dword[rbx + lay.reg(rn)], ecx);
            mov(dword[rbx + lay.reg(rd)], edi);  // a loaded base wins over the write-back
            mov(dword[rbx + lay.fetchCost], kSequential);
        } else {
            mov(edi, dword[rbx + lay.reg(rd)]);
            if (isByte) {
                mov(Xbyak::util::byte[rsi + rdx], dil);
            } else {
                mov(dword[rsi + rdx], edi);
            }
            if (writeBack) mov(dword[rbx + lay.reg(rn)], ecx);
            mov(dword[rbx + lay.fetchCost], kNonSequential);
        }
    }

    // The interpreter's handler for the instruction, with the CPU object brought up to date
    // first as the interpreter's loop leaves it before a handler. Leaves the block where the
    // handler moved the PC, threw, or closed the code window.
    void emitInterpreted(const Instruction& in) {
        const Layout& lay = *layout_;
        emitCallHandler(in);
        cmp(dword[rbx + lay.pcNext], in.next());
        jne(*synced_);
        cmp(dword[rbx + lay.windowLimit], 0);
        je(*synced_);
    }

    void emitCallHandler(const Instruction& in) {
        const Layout& lay = *layout_;
        emitStoreState(in, kSequential, in.next());
        const std::uint32_t op = in.raw;
        const InstructionHandler handler =
            in.thumb ? kThumbHandlers[op >> 6]
                     : kArmHandlers[((op >> 16) & 0xFF0u) | ((op >> 4) & 0xFu)];
        mov(rdi, rbx);
        mov(esi, op);
        mov(rdx, reinterpret_cast<std::uint64_t>(handler));
        mov(rcx, reinterpret_cast<std::uint64_t>(translator_));
        mov(rax, reinterpret_cast<std::uint64_t>(&callInterpreter));
        call(rax);
        mov(r13, qword[rbx + lay.cycles]);
        mov(r14, qword[rbx + lay.instructions]);
        test(eax, eax);
        jz(*synced_);
    }

    // BX to code of the same instruction set (ARM: bit 0 clear, Thumb: set) is a branch to
    // the register's value; a change of state goes through the interpreter's handler.
    void emitBranchExchange(const Instruction& in) {
        Xbyak::Label interpreted;
        loadReg(eax, in.opcode & 15, in);
        test(eax, 1);
        if (in.thumb) {
            jz(interpreted);
            and_(eax, ~1u);
        } else {
            jnz(interpreted);
            and_(eax, ~3u);
        }
        emitStoreState(in, kRefill, eax);
        jmp(*synced_);
        L(interpreted);
        emitCallHandler(in);
        jmp(*synced_);
    }

    // The CPU object as the interpreter leaves it after `in` (or, for a call, right before
    // its handler): the counts, the next fetch's kind, the next instruction, r15's read value
    // and the current instruction.
    // (r15 reads as the interpreter's loop sets it: the address + 8, or + 4 in Thumb state.)
    template <typename Next>
    void emitStoreState(const Instruction& in, std::uint32_t fetch, const Next& next) {
        const Layout& lay = *layout_;
        mov(qword[rbx + lay.cycles], r13);
        mov(qword[rbx + lay.instructions], r14);
        mov(dword[rbx + lay.fetchCost], fetch);
        mov(dword[rbx + lay.pcNext], next);
        mov(dword[rbx + lay.reg(15)], in.next() + in.size());
        mov(dword[rbx + lay.currentAddress], in.address);
    }

    // The CPU object as a taken branch leaves it.
    void emitStoreAfterBranch(const Instruction& in) { emitStoreState(in, kRefill, in.target); }

    void emitBranch(unsigned i) {
        const Layout& lay = *layout_;
        const Instruction& in = (*block_)[i];
        const std::uint32_t first = (*block_)[0].address;
        const bool link = !in.thumb && (in.opcode & (1u << 24)) != 0;
        Xbyak::Label interpreted;
        // An ARM loop closes here: with fast-forward armed, the interpreter's handler looks
        // at it (fast-forward knows ARM code only).
        // As the interpreter's B handler tells it: by the offset (a target below address 0
        // wraps around).
        const bool backward = !in.thumb && (static_cast<std::int32_t>(in.opcode << 8) >> 6) <= -8;
        const bool waitLoop = !in.thumb && !link && backward;
        if (waitLoop) {
            // Armed, the arrival goes to fast-forward, in host code where it only counts a
            // retry down.
            Xbyak::Label native;
            cmp(byte[rbx + lay.waitLoopsArmed], 0);
            je(native);
            const WaitLoopSkipper::QuietArrival quiet = lay.waitLoops->quietArrival(in.address);
            cmp(byte[rbx + lay.at(quiet.planInProgress)], 0);
            jne(interpreted);
            cmp(dword[rbx + lay.at(quiet.branch)], in.address);
            jne(interpreted);
            mov(ecx, dword[rbx + lay.at(quiet.wait)]);
            test(ecx, ecx);
            jz(interpreted);
            sub(ecx, 1);
            mov(dword[rbx + lay.at(quiet.wait)], ecx);
            L(native);
        }
        if (link) mov(dword[rbx + lay.reg(14)], in.next());
        if (in.target == first) {
            // Round again: the first instruction's limit check and word check, its fetch
            // (a refill after the branch), then its body. Leaving here leaves the CPU object
            // as after the branch.
            Xbyak::Label leave;
            Xbyak::Label stale;
            lea(rax, ptr[r13 + static_cast<int>(stretchBound(0))]);
            cmp(rax, qword[rbx + lay.fastLimit]);
            jae(leave);
            emitWordChecks(0, stale);
            add(r13, lay.fetchCost3[kRefill]);
            jmp(*firstBody_);
            for (Xbyak::Label* way : {&leave, &stale}) {
                L(*way);
                emitStoreAfterBranch(in);
                mov(eax, way == &stale ? kRan | kStale : kRan);
                jmp(*epilogue_);
            }
        } else {
            emitStoreAfterBranch(in);
            jmp(*synced_);
        }
        if (!waitLoop) return;
        // The branch as the interpreter's handler does it, then fast-forward's look at it.
        L(interpreted);
        emitStoreAfterBranch(in);
        mov(rdi, rbx);
        mov(esi, in.address);
        mov(rdx, reinterpret_cast<std::uint64_t>(translator_));
        mov(rax, reinterpret_cast<std::uint64_t>(&Translator::arriveAtLoop));
        call(rax);
        mov(r13, qword[rbx + lay.cycles]);
        mov(r14, qword[rbx + lay.instructions]);
        test(eax, eax);
        jz(*synced_);
        cmp(dword[rbx + lay.pcNext], first);
        jne(*synced_);
        cmp(dword[rbx + lay.windowLimit], 0);
        je(*synced_);
        mov(r15d, 1);
        jmp(*entry_);
    }

    const std::uint8_t* tables_ = nullptr;
    std::deque<Exit> exits_;
    std::vector<bool> flagsNeeded_;  // per instruction (findFlagsNeeded)
    std::uint32_t pendingCycles_ = 0;
    std::uint32_t pendingInstructions_ = 0;
    const Layout* layout_ = nullptr;
    const std::vector<Instruction>* block_ = nullptr;
    Translator* translator_ = nullptr;
    Xbyak::Label* synced_ = nullptr;
    Xbyak::Label* entry_ = nullptr;
    Xbyak::Label* epilogue_ = nullptr;
    Xbyak::Label* firstBody_ = nullptr;
};

}  // namespace

// Made at the first translation: a board that never runs hot code does not pay for it.
struct Translator::Code {
    Emitter emitter;
};

std::uint32_t Translator::arriveAtLoop(Arm7tdmi* cpu, std::uint32_t branchAddress,
                                       Translator* translator) noexcept {
    try {
        cpu->waitLoops_.afterBackwardBranch(branchAddress);
        return 1;
    } catch (...) {
        translator->keepException(std::current_exception());
        return 0;
    }
}

Translator::Translator(Arm7tdmi& cpu) : cpu_(cpu) {}
Translator::~Translator() = default;

bool Translator::available() {
    return true;
}

void Translator::rethrow() {
    std::rethrow_exception(std::exchange(pendingError_, nullptr));
}

void Translator::clear() {
    if (code_) code_->emitter.restart();
    std::fill(table_.begin(), table_.end(), Entry{});
}

bool Translator::runSlow(std::uint32_t address, bool thumb, std::uint32_t windowBase,
                         std::uint32_t windowLimit) {
    if (table_.empty()) table_.resize(kTableSize);
    if (flushPending_) {
        clear();
        flushPending_ = false;
    }
    Entry& entry = table_[(address >> 1) & (kTableSize - 1)];
    if (entry.address != address || entry.thumb != thumb) {
        entry = Entry{};
        entry.address = address;
        entry.thumb = thumb;
        entry.hits = 1;
        return false;
    }
    const Arm7tdmi::CodeWindow& window = cpu_.codeWindow_;
    if (entry.code == nullptr) {
        if (entry.untranslatable || ++entry.hits < kHotEntries) return false;
        // Translate the straight run from `address` inside the code window.
        std::vector<Instruction> block;
        bool native = false;
        const std::uint32_t size = thumb ? 2 : 4;
        for (std::uint32_t a = address; block.size() < kMaxBlock; a += size) {
            if (a - window.base + size > window.limit) break;
            const std::uint8_t* word = window.host + (a - window.base);
            block.push_back(thumb ? thumbInstruction(a, readHost16(word))
                                  : armInstruction(a, readHost32(word)));
            native = native || block.back().kind != Kind::Interpreted;
            if (endsBlock(block.back())) break;
        }
        if (!native) {
            entry.untranslatable = true;
            return false;
        }
        Arm7tdmi& c = cpu_;
        const auto at = [&c](const void* field) {
            return static_cast<int>(static_cast<const char*>(field) -
                                    reinterpret_cast<const char*>(&c));
        };
        const Layout layout{at(&c.regs_),
                            at(&c.pcNext_),
                            at(&c.currentAddress_),
                            at(&c.cpsr_),
                            at(&c.cycles_),
                            at(&c.instructions_),
                            at(&c.fastLimit_),
                            at(&c.fetchCost_),
                            at(&c.waitLoopsArmed_),
                            at(&c.codeWindow_.limit),
                            at(&c.codeRegion_.fetchCycles),
                            at(&c.dataRegion_.host),
                            at(&c.dataRegion_.base),
                            at(&c.dataRegion_.readLimit),
                            at(&c.dataRegion_.writeLimit),
                            at(&c.dataRegion_.dataCycles),
                            c.codeRegion_.fetchCycles,
                            window.host,
                            window.base,
                            reinterpret_cast<const char*>(&c),
                            &c.waitLoops_};
        if (!code_) code_ = std::make_unique<Code>();
        BlockCode code = nullptr;
        try {
            code = code_->emitter.emit(layout, block, this);
        } catch (const std::logic_error&) {
            clear();  // the encoder's state is not to be trusted any more
            throw;
        }
        if (code == nullptr) {
            clear();  // the buffer is full: start again
            return false;
        }
        entry.code = code;
        entry.bytes = static_cast<std::uint32_t>(size * block.size());
        ++cpu_.translatedBlocks_;
    }
    // The block must still lie inside the window (a breakpoint may have closed part of it).
    const std::uint32_t offset = address - windowBase;
    if (offset >= windowLimit || windowLimit - offset < entry.bytes) return false;
    return finish(entry, entry.code(&cpu_));
}

}  // namespace emu::cpu
