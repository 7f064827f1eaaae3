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

#include "arm_streams.h"
#include "cpu/arm7tdmi.h"
#include "test_bus.h"

namespace emu::cpu::test {
namespace {

constexpr std::uint32_t kMemorySize = 0x20000;
constexpr std::uint32_t kCodeStart = 0x1000;
constexpr std::uint32_t kDataStart = 0x10000;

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
