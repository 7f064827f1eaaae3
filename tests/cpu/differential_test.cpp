// Differential tests of user-level ARM and Thumb code against Unicorn (QEMU's ARM emulation).
//
// The oracle runs the TI925T model, an ARMv4T core like the ARM7TDMI, so the instruction
// sets are the same. Left out of the streams, because the architecture leaves them
// unpredictable and the two cores resolve them differently (the ARM7TDMI's answers have
// directed tests in cpu_test.cpp): PC as an operand of a register-specified shift (+12 here)
// or as the stored register of STR/STM; LDM/STM with writeback and the base in the list, and
// with an empty list; LDM/STM with the S bit (privileged); unaligned word and halfword
// accesses (the oracle neither rotates unaligned loads nor aligns stores as the ARM7TDMI
// does); MUL with Rd = Rm; loads into PC. Branches are forward and short, so every stream
// runs straight through its block. After every instruction the test compares r0-r15, the
// NZCV flags, the mode and T bits, and the bytes either core wrote; at the end of a block
// the whole data area.
#include <capstone/capstone.h>
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/arm7tdmi.h"
#include "test_bus.h"

namespace emu::cpu::test {
namespace {

constexpr std::uint32_t kMemorySize = 0x20000;
constexpr std::uint32_t kCodeStart = 0x1000;
constexpr std::uint32_t kDataStart = 0x10000;

std::string disassemble(std::uint32_t opcode, bool thumb, std::uint32_t address) {
    csh handle;
    if (cs_open(CS_ARCH_ARM, thumb ? CS_MODE_THUMB : CS_MODE_ARM, &handle) != CS_ERR_OK) {
        return "?";
    }
    std::uint8_t bytes[4];
    std::memcpy(bytes, &opcode, 4);
    cs_insn* insn = nullptr;
    const std::size_t count = cs_disasm(handle, bytes, thumb ? 2 : 4, address, 1, &insn);
    std::string text = "(not decoded)";
    if (count > 0) {
        text = std::string(insn[0].mnemonic) + " " + insn[0].op_str;
        cs_free(insn, count);
    }
    cs_close(&handle);
    return text;
}

class Oracle {
public:
    Oracle() {
        if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_) != UC_ERR_OK)
            throw std::runtime_error("uc_open");
        uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T);
        uc_mem_map(uc_, 0, kMemorySize, UC_PROT_ALL);
        uc_hook hook;
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Oracle::onWrite), this,
                    1, 0);
    }
    ~Oracle() { uc_close(uc_); }
    Oracle(const Oracle&) = delete;
    Oracle& operator=(const Oracle&) = delete;

    void load(const std::vector<std::uint8_t>& memory, bool newCode) {
        uc_mem_write(uc_, 0, memory.data(), memory.size());
        // Forget code translated for the last program (writes do not invalidate it).
        if (newCode) uc_ctl_remove_cache(uc_, 0, kMemorySize);
    }
    void setState(const std::array<std::uint32_t, 16>& regs, std::uint32_t cpsr) {
        uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
        for (int i = 0; i < 15; ++i) {
            std::uint32_t v = regs[static_cast<std::size_t>(i)];
            uc_reg_write(uc_, regId(i), &v);
        }
    }
    // Executes one instruction at `pc`.
    uc_err step(std::uint32_t pc, bool thumb) {
        writes.clear();
        return uc_emu_start(uc_, pc | (thumb ? 1u : 0u), kMemorySize - 4, 0, 1);
    }
    std::uint32_t reg(int n) {
        std::uint32_t v = 0;
        uc_reg_read(uc_, regId(n), &v);
        return v;
    }
    // r0-r15 and the CPSR.
    std::array<std::uint32_t, 17> state() {
        static constexpr std::array<int, 17> ids = {
            UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3, UC_ARM_REG_R4,
            UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8, UC_ARM_REG_R9,
            UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,
            UC_ARM_REG_PC,  UC_ARM_REG_CPSR};
        std::array<std::uint32_t, 17> values{};
        std::array<void*, 17> pointers{};
        for (std::size_t i = 0; i < 17; ++i) pointers[i] = &values[i];
        uc_reg_read_batch(uc_, const_cast<int*>(ids.data()), pointers.data(), 17);
        return values;
    }
    std::uint32_t pc() {
        std::uint32_t v = 0;
        uc_reg_read(uc_, UC_ARM_REG_PC, &v);
        return v;
    }
    std::uint32_t cpsr() {
        std::uint32_t v = 0;
        uc_reg_read(uc_, UC_ARM_REG_CPSR, &v);
        return v;
    }
    std::uint8_t byte(std::uint32_t address) {
        std::uint8_t v = 0;
        uc_mem_read(uc_, address, &v, 1);
        return v;
    }
    std::vector<std::uint8_t> bytes(std::uint32_t address, std::uint32_t size) {
        std::vector<std::uint8_t> v(size);
        uc_mem_read(uc_, address, v.data(), size);
        return v;
    }

    std::vector<std::pair<std::uint32_t, unsigned>> writes;

private:
    static int regId(int n) {
        if (n == 13) return UC_ARM_REG_SP;
        if (n == 14) return UC_ARM_REG_LR;
        return UC_ARM_REG_R0 + n;
    }
    static bool onWrite(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t,
                        void* self) {
        static_cast<Oracle*>(self)->writes.emplace_back(static_cast<std::uint32_t>(address),
                                                        static_cast<unsigned>(size));
        return true;
    }
    uc_engine* uc_ = nullptr;
};

// Random instruction streams. Each generator appends one tested instruction, preceded where
// needed by set-up instructions (themselves tested) that make addresses point into data.
class StreamGenerator {
public:
    explicit StreamGenerator(std::uint32_t seed) : rng_(seed) {}

    std::uint32_t random(std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(rng_);
    }
    std::uint32_t any() { return static_cast<std::uint32_t>(rng_()); }
    bool coin() { return random(2) != 0; }
    std::uint32_t interesting() {
        static constexpr std::uint32_t values[] = {
            0,          1,          2,          31,   32,    33,     0x7FFFFFFF, 0x80000000,
            0xFFFFFFFF, 0xFFFFFFFE, 0x80000001, 0xFF, 0x100, 0xFFFF, 0x10000};
        switch (random(3)) {
            case 0:
                return values[random(sizeof values / sizeof values[0])];
            case 1:
                return random(64);
            default:
                return any();
        }
    }
    std::uint32_t condition() { return random(4) == 0 ? random(15) : 14; }
    // A register that is not the PC.
    std::uint32_t reg() { return random(15); }
    std::uint32_t regExcept(std::uint32_t a, std::uint32_t b = 99, std::uint32_t c = 99) {
        for (;;) {
            const std::uint32_t r = reg();
            if (r != a && r != b && r != c) return r;
        }
    }

    // ---- ARM ----
    void armBase(std::vector<std::uint32_t>& out, std::uint32_t rn, bool aligned4, bool aligned2) {
        out.push_back(0xE3A00B60u | rn << 12);  // MOV rn, #0x18000
        std::uint32_t k = random(256);
        if (aligned4) k &= ~3u;
        if (aligned2) k &= ~1u;
        out.push_back(0xE2800000u | rn << 16 | rn << 12 | k);  // ADD rn, rn, #k
    }
    void armSmall(std::vector<std::uint32_t>& out, std::uint32_t rm, std::uint32_t alignment) {
        const std::uint32_t k = random(256) & ~(alignment - 1);
        out.push_back(0xE3A00000u | rm << 12 | k);  // MOV rm, #k
    }

    // Plain data processing that a forward branch may skip without leaving a set-up undone.
    void armFillers(std::vector<std::uint32_t>& out, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            out.push_back(0xE0800000u | random(2) << 20 | reg() << 16 | reg() << 12 | reg());
        }
    }
    void thumbFillers(std::vector<std::uint16_t>& out, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            out.push_back(static_cast<std::uint16_t>(0x1800u | low3() << 6 | low3() << 3 | low3()));
        }
    }

    void armInstruction(std::vector<std::uint32_t>& out) {
        const std::uint32_t cond = condition() << 28;
        switch (random(16)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5: {  // data processing
                const std::uint32_t op = random(16);
                const std::uint32_t s = (op >= 8 && op <= 11) ? 1u : random(2);
                // Fields the encoding says should be zero are zero (the oracle rejects others).
                const std::uint32_t rd = (op >= 8 && op <= 11) ? 0u : reg();
                std::uint32_t operand;
                std::uint32_t rn = random(16);
                std::uint32_t immediate = 0;
                switch (random(3)) {
                    case 0:
                        immediate = 1;
                        operand = random(16) << 8 | random(256);
                        break;
                    case 1:
                        operand = random(32) << 7 | random(4) << 5 | random(16);
                        break;
                    default:
                        rn = reg();
                        operand = reg() << 8 | random(4) << 5 | 1u << 4 | reg();
                        break;
                }
                if (op == 13 || op == 15) rn = 0;
                out.push_back(cond | immediate << 25 | op << 21 | s << 20 | rn << 16 | rd << 12 |
                              operand);
                break;
            }
            case 6:
                if (coin()) {
                    out.push_back(cond | 0x010F0000u | reg() << 12);  // MRS rd, CPSR
                } else {
                    // MSR CPSR_f (or _fc: the control field is ignored in user mode).
                    const std::uint32_t mask = coin() ? 8u : 9u;
                    out.push_back(cond | 0x0320F000u | mask << 16 | 4u << 8 | random(16) << 4);
                }
                break;
            case 7: {  // multiplies
                if (coin()) {
                    const std::uint32_t rm = reg();
                    const std::uint32_t rd = regExcept(rm);
                    const std::uint32_t accumulate = random(2);
                    const std::uint32_t rn = accumulate != 0 ? reg() : 0u;  // SBZ for MUL
                    out.push_back(cond | accumulate << 21 | random(2) << 20 | rd << 16 | rn << 12 |
                                  reg() << 8 | 0x90u | rm);
                } else {
                    const std::uint32_t rm = reg();
                    const std::uint32_t lo = regExcept(rm);
                    const std::uint32_t hi = regExcept(rm, lo);
                    out.push_back(cond | 0x00800090u | random(2) << 22 | random(2) << 21 |
                                  random(2) << 20 | hi << 16 | lo << 12 | reg() << 8 | rm);
                }
                break;
            }
            case 8:
            case 9: {  // LDR/STR/LDRB/STRB (words aligned: see the file comment)
                const std::uint32_t rn = reg();
                const std::uint32_t p = random(2);
                const std::uint32_t w = random(2);
                const std::uint32_t byte = random(2);
                const bool writeBack = p == 0 || w != 0;
                const std::uint32_t rd = writeBack ? regExcept(rn) : reg();
                armBase(out, rn, byte == 0, false);
                std::uint32_t offset;
                std::uint32_t registerOffset = random(2);
                if (registerOffset != 0) {
                    const std::uint32_t rm = regExcept(rn, rd);
                    armSmall(out, rm, byte == 0 ? 4 : 1);
                    // LSL/LSR/ASR by small amounts (words: LSL only, keeping alignment).
                    offset = random(5) << 7 | (byte != 0 ? random(3) : 0u) << 5 | rm;
                } else {
                    offset = random(4096) & (byte != 0 ? ~0u : ~3u);
                }
                out.push_back(cond | 0x04000000u | registerOffset << 25 | p << 24 |
                              random(2) << 23 | byte << 22 | w << 21 | random(2) << 20 | rn << 16 |
                              rd << 12 | offset);
                break;
            }
            case 10:
            case 11: {  // halfword and signed transfers
                const std::uint32_t rn = reg();
                const std::uint32_t p = random(2);
                const std::uint32_t w = p != 0 ? random(2) : 0;
                const bool writeBack = p == 0 || w != 0;
                const std::uint32_t rd = writeBack ? regExcept(rn) : reg();
                const std::uint32_t load = random(2);
                const std::uint32_t sh = load != 0 ? 1 + random(3) : 1;
                const bool half = sh != 2;
                armBase(out, rn, false, half);
                const std::uint32_t immediate = random(2);
                std::uint32_t low;
                if (immediate != 0) {
                    std::uint32_t k = random(256);
                    if (half) k &= ~1u;
                    low = (k >> 4) << 8 | (k & 15);
                } else {
                    const std::uint32_t rm = regExcept(rn, rd);
                    armSmall(out, rm, half ? 2 : 1);
                    low = rm;
                }
                out.push_back(cond | p << 24 | random(2) << 23 | immediate << 22 | w << 21 |
                              load << 20 | rn << 16 | rd << 12 | 0x90u | sh << 5 | low);
                break;
            }
            case 12: {  // LDM/STM
                const std::uint32_t rn = reg();
                const std::uint32_t w = random(2);
                std::uint32_t list = any() & 0x7FFF;
                if (w != 0) list &= ~(1u << rn);
                if (list == 0) list = 1u << regExcept(rn);
                armBase(out, rn, true, true);
                out.push_back(cond | 0x08000000u | random(2) << 24 | random(2) << 23 | w << 21 |
                              random(2) << 20 | rn << 16 | list);
                break;
            }
            case 13: {  // SWP/SWPB
                const std::uint32_t rn = reg();
                const std::uint32_t byte = random(2);
                armBase(out, rn, byte == 0, byte == 0);
                out.push_back(cond | 0x01000090u | byte << 22 | rn << 16 | regExcept(rn) << 12 |
                              regExcept(rn));
                break;
            }
            case 14: {  // B/BL forward over 0-2 instructions
                const std::uint32_t skip = random(3);
                out.push_back(cond | 0x0A000000u | random(2) << 24 | ((skip - 1) & 0xFFFFFF));
                armFillers(out, skip);
                break;
            }
            default: {                                      // a data-processing op reading the PC
                const std::uint32_t op = coin() ? 4u : 2u;  // ADD / SUB
                out.push_back(cond | op << 21 | 15u << 16 | reg() << 12 | random(32) << 7 |
                              random(4) << 5 | 15u);
                break;
            }
        }
    }

    // ---- Thumb ----
    void thumbBase(std::vector<std::uint16_t>& out, std::uint32_t rb, std::uint32_t alignMask) {
        out.push_back(static_cast<std::uint16_t>(0x2000u | rb << 8 | 0x18));  // MOV rb, #0x18
        out.push_back(static_cast<std::uint16_t>(12u << 6 | rb << 3 | rb));   // LSL rb, rb, #12
        out.push_back(static_cast<std::uint16_t>(0x3000u | rb << 8 | (random(256) & ~alignMask)));
    }
    void thumbSp(std::vector<std::uint16_t>& out) {
        const std::uint32_t rx = random(8);
        thumbBase(out, rx, 3);
        out.push_back(static_cast<std::uint16_t>(0x4600u | 1u << 7 | rx << 3 | 5u));  // MOV sp, rx
    }
    std::uint32_t low3() { return random(8); }
    std::uint32_t lowExcept(std::uint32_t a) {
        for (;;) {
            const std::uint32_t r = low3();
            if (r != a) return r;
        }
    }

    void thumbInstruction(std::vector<std::uint16_t>& out) {
        auto push = [&](std::uint32_t v) { out.push_back(static_cast<std::uint16_t>(v)); };
        switch (random(20)) {
            case 0:
            case 1:
                push(random(3) << 11 | random(32) << 6 | low3() << 3 | low3());
                break;
            case 2:
                push(0x1800u | random(4) << 9 | low3() << 6 | low3() << 3 | low3());
                break;
            case 3:
                push(0x2000u | random(4) << 11 | low3() << 8 | random(256));
                break;
            case 4:
            case 5:
            case 6:
                push(0x4000u | random(16) << 6 | low3() << 3 | low3());
                break;
            case 7: {  // high-register ADD/CMP/MOV, never writing the PC
                const std::uint32_t op = random(3);
                std::uint32_t rd = random(16);
                if (op != 1 && rd == 15) rd = 14;
                const std::uint32_t rs = random(16);
                push(0x4400u | op << 8 | (rd >> 3) << 7 | (rs >> 3) << 6 | (rs & 7) << 3 |
                     (rd & 7));
                break;
            }
            case 8:
                push(0x4800u | low3() << 8 | random(256));
                break;
            case 9: {  // [Rb, Ro]
                const std::uint32_t rb = low3();
                const std::uint32_t ro = lowExcept(rb);
                const bool signedForm = coin();
                const std::uint32_t kind = random(4);
                const bool half = signedForm && kind != 1;                  // STRH, LDRH, LDSH
                const bool word = !signedForm && (kind == 0 || kind == 2);  // STR, LDR
                const std::uint32_t alignMask = word ? 3u : half ? 1u : 0u;
                thumbBase(out, rb, alignMask);
                out.push_back(
                    static_cast<std::uint16_t>(0x2000u | ro << 8 | (random(256) & ~alignMask)));
                push((signedForm ? 0x5200u : 0x5000u) | kind << 10 | ro << 6 | rb << 3 | low3());
                break;
            }
            case 10: {  // immediate offset word/byte
                const std::uint32_t rb = low3();
                const std::uint32_t kind = random(4);  // bit 1: byte
                thumbBase(out, rb, (kind & 2) != 0 ? 0u : 3u);
                push(0x6000u | kind << 11 | random(32) << 6 | rb << 3 | low3());
                break;
            }
            case 11: {  // halfword immediate
                const std::uint32_t rb = low3();
                thumbBase(out, rb, 1);
                push(0x8000u | random(2) << 11 | random(32) << 6 | rb << 3 | low3());
                break;
            }
            case 12:
                thumbSp(out);
                push(0x9000u | random(2) << 11 | low3() << 8 | random(256));
                break;
            case 13:
                push(0xA000u | random(2) << 11 | low3() << 8 | random(256));
                break;
            case 14:
                thumbSp(out);
                push(0xB000u | random(2) << 7 | random(128));
                break;
            case 15: {  // PUSH/POP (no PC)
                thumbSp(out);
                const std::uint32_t pop = random(2);
                std::uint32_t list = random(256);
                const std::uint32_t withLink = pop != 0 ? 0u : random(2);
                if (list == 0 && withLink == 0) list = 1;
                push(0xB400u | pop << 11 | withLink << 8 | list);
                break;
            }
            case 16: {  // LDMIA/STMIA, base not in the list
                const std::uint32_t rb = low3();
                thumbBase(out, rb, 3);
                std::uint32_t list = random(256) & ~(1u << rb);
                if (list == 0) list = 1u << lowExcept(rb);
                push(0xC000u | random(2) << 11 | rb << 8 | list);
                break;
            }
            case 17: {  // conditional branch forward
                const std::uint32_t skip = random(3);
                push(0xD000u | random(14) << 8 | ((skip - 1) & 0xFF));
                thumbFillers(out, skip);
                break;
            }
            case 18: {
                const std::uint32_t skip = random(3);
                push(0xE000u | ((skip - 1) & 0x7FF));
                thumbFillers(out, skip);
                break;
            }
            default: {  // BL over 0-2 halfwords
                const std::uint32_t skip = random(3);
                push(0xF000u);
                push(0xF800u | skip);
                thumbFillers(out, skip);
                break;
            }
        }
    }

private:
    std::mt19937 rng_;
};

struct Outcome {
    std::uint64_t instructions = 0;
};

class DifferentialTest : public ::testing::Test {
protected:
    // Runs one random block; returns the number of instructions compared.
    std::uint64_t runBlock(std::uint32_t seed, bool thumb, bool fastPath) {
        // Each program runs from several initial states: the oracle translates it once.
        const std::uint32_t programSeed = seed / kRunsPerProgram;
        const bool newCode = programSeed != lastProgramSeed_;
        lastProgramSeed_ = programSeed;
        StreamGenerator gen(programSeed);
        TestBus bus(kMemorySize);
        bus.fast = fastPath;
        bus.logAccesses = !fastPath;
        std::uint32_t end;
        if (thumb) {
            std::vector<std::uint16_t> code;
            while (code.size() < 600) gen.thumbInstruction(code);
            bus.programThumb(kCodeStart, code);
            end = kCodeStart + static_cast<std::uint32_t>(code.size()) * 2;
        } else {
            std::vector<std::uint32_t> code;
            while (code.size() < 300) gen.armInstruction(code);
            bus.program(kCodeStart, code);
            end = kCodeStart + static_cast<std::uint32_t>(code.size()) * 4;
        }
        gen = StreamGenerator(seed);
        for (std::uint32_t a = kDataStart; a < kMemorySize; a += 4) bus.write32(a, gen.any());

        std::array<std::uint32_t, 16> regs{};
        for (unsigned i = 0; i < 15; ++i) regs[i] = gen.interesting();
        const std::uint32_t cpsr = 0x10u | (gen.random(16) << 28) | (thumb ? kThumbBit : 0u);

        Arm7tdmi cpu(bus);
        cpu.setCpsr(cpsr);
        for (unsigned i = 0; i < 15; ++i) cpu.setReg(i, regs[i]);
        cpu.setReg(15, kCodeStart);
        oracle_.load(bus.memory, newCode);
        oracle_.setState(regs, cpsr);

        std::uint64_t count = 0;
        std::uint32_t pc = kCodeStart;
        while (pc < end) {
            const std::uint32_t opcode =
                thumb ? (bus.read32(pc & ~3u) >> ((pc & 2) * 8)) & 0xFFFF : bus.read32(pc);
            bus.log.clear();
            cpu.step();
            const uc_err err = oracle_.step(pc, thumb);
            // The oracle runs the two halves of a Thumb BL as one instruction (unless the
            // second half lies on the next 1 KB page).
            if (thumb && (opcode & 0xF800) == 0xF000 && cpu.reg(15) != oracle_.pc()) cpu.step();
            auto where = [&] {
                std::ostringstream text;
                text << "seed " << seed << " (program " << programSeed << ")"
                     << (thumb ? " thumb" : " arm") << (fastPath ? " fast" : " slow")
                     << ", instruction " << count << " at 0x" << std::hex << pc << ": 0x" << opcode
                     << " " << disassemble(opcode, thumb, pc);
                return text.str();
            };
            if (err != UC_ERR_OK) {
                ADD_FAILURE() << where() << ": oracle error " << uc_strerror(err);
                return count;
            }
            if (!compare(cpu, bus, where)) return count;
            ++count;
            pc = cpu.reg(15);
        }
        // The whole data area.
        const auto oracleData = oracle_.bytes(kDataStart, kMemorySize - kDataStart);
        for (std::uint32_t i = 0; i < oracleData.size(); ++i) {
            if (oracleData[i] != bus.memory[kDataStart + i]) {
                ADD_FAILURE() << "seed " << seed << ": memory differs at 0x" << std::hex
                              << kDataStart + i << " at the end of the block";
                break;
            }
        }
        return count;
    }

    template <typename Where>
    bool compare(const Arm7tdmi& cpu, const TestBus& bus, const Where& where) {
        const std::array<std::uint32_t, 17> expected = oracle_.state();
        constexpr std::uint32_t cpsrMask = 0xF000003Fu;  // NZCV, T, mode
        bool same = (cpu.cpsr() & cpsrMask) == (expected[16] & cpsrMask);
        for (unsigned i = 0; i < 16; ++i) same = same && cpu.reg(i) == expected[i];
        auto sameByte = [&](std::uint32_t a) {
            return a >= kMemorySize || bus.memory[a] == oracle_.byte(a);
        };
        for (const auto& [address, size] : oracle_.writes) {
            for (unsigned b = 0; b < size; ++b) same = same && sameByte(address + b);
        }
        for (const BusAccess& access : bus.log) {
            if (!access.write) continue;
            for (unsigned b = 0; b < access.size; ++b) same = same && sameByte(access.address + b);
        }
        if (same) return true;

        std::ostringstream diff;
        diff << std::hex;
        for (unsigned i = 0; i < 16; ++i) {
            if (cpu.reg(i) != expected[i]) {
                diff << " r" << std::dec << i << std::hex << "=0x" << cpu.reg(i) << " expected 0x"
                     << expected[i] << ";";
            }
        }
        if ((cpu.cpsr() & cpsrMask) != (expected[16] & cpsrMask)) {
            diff << " cpsr=0x" << cpu.cpsr() << " expected 0x" << expected[16] << ";";
        }
        auto describe = [&](std::uint32_t address, unsigned size) {
            for (unsigned b = 0; b < size; ++b) {
                const std::uint32_t a = address + b;
                if (sameByte(a)) continue;
                diff << " memory 0x" << a << "=0x" << unsigned{bus.memory[a]} << " expected 0x"
                     << unsigned{oracle_.byte(a)} << ";";
            }
        };
        for (const auto& [address, size] : oracle_.writes) describe(address, size);
        for (const BusAccess& access : bus.log) {
            if (access.write) describe(access.address, access.size);
        }
        ADD_FAILURE() << where() << ":" << diff.str();
        return false;
    }

    void runMany(bool thumb, std::uint32_t firstSeed, unsigned blocks, std::uint64_t minimum) {
        std::uint64_t total = 0;
        for (unsigned i = 0; i < blocks && !HasFailure(); ++i) {
            total += runBlock(firstSeed + i, thumb, (i & 1) != 0);
        }
        std::printf("%llu %s instructions compared\n", static_cast<unsigned long long>(total),
                    thumb ? "Thumb" : "ARM");
        if (!HasFailure()) {
            EXPECT_GE(total, minimum);
        }
    }

    static constexpr std::uint32_t kRunsPerProgram = 8;
    Oracle oracle_;
    std::uint32_t lastProgramSeed_ = ~0u;
};

TEST_F(DifferentialTest, RandomArmStreamsMatchTheOracle) {
    runMany(false, 8000, 2000, 500000);
}

TEST_F(DifferentialTest, RandomThumbStreamsMatchTheOracle) {
    runMany(true, 800000, 1200, 500000);
}

}  // namespace
}  // namespace emu::cpu::test
