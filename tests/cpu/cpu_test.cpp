// Directed tests of what the differential tests cannot cover: exceptions and their returns,
// banked registers, status-register restrictions, the ARM7TDMI's own answers to forms newer
// cores treat differently, cycle counts, interrupts, halting and the run loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cpu/arm7tdmi.h"
#include "test_bus.h"

namespace emu::cpu::test {
namespace {

constexpr std::uint32_t kNop = 0xE1A00000;  // mov r0, r0
constexpr std::uint32_t kUsr = 0x10, kFiq = 0x11, kIrq = 0x12, kSvc = 0x13, kAbt = 0x17,
                        kUnd = 0x1B, kSys = 0x1F;

class CpuTest : public ::testing::Test {
protected:
    CpuTest() : cpu(bus) { cpu.reset(); }

    void arm(std::uint32_t address, const std::vector<std::uint32_t>& code, std::uint32_t mode) {
        bus.program(address, code);
        cpu.setCpsr(mode);
        cpu.setReg(15, address);
    }
    void thumb(std::uint32_t address, const std::vector<std::uint16_t>& code, std::uint32_t mode) {
        bus.programThumb(address, code);
        cpu.setCpsr(mode | kThumbBit);
        cpu.setReg(15, address);
    }
    void steps(unsigned n) {
        for (unsigned i = 0; i < n; ++i) cpu.step();
    }

    TestBus bus;
    Arm7tdmi cpu;
};

// ---- Exceptions ----

struct EntryCase {
    const char* name;
    bool thumbState;
    Exception kind;
    std::uint32_t vector;
    std::uint32_t mode;
    std::uint32_t expectedLink;  // relative to the faulting / next instruction at 0x200
    bool fiqMasked;
};

class ExceptionEntryTest : public CpuTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(ExceptionEntryTest, SetsModeFlagsSpsrLinkAndVector) {
    const EntryCase& c = GetParam();
    std::vector<std::pair<Exception, std::uint32_t>> seen;
    cpu.onException(
        [&](Exception kind, std::uint32_t address) { seen.emplace_back(kind, address); });
    bus.abortBegin = 0x8000;
    bus.abortEnd = 0x9000;
    cpu.setReg(1, 0x8000);
    const std::uint32_t startCpsr = kUsr | kFlagZ | kFlagC | (c.thumbState ? kThumbBit : 0u);
    std::uint32_t start = 0x200;
    switch (c.kind) {
        case Exception::Undefined:
            if (c.thumbState) {
                thumb(0x200, {0xDE00}, kUsr);
            } else {
                arm(0x200, {0xE7F000F0}, kUsr);
            }
            break;
        case Exception::Swi:
            if (c.thumbState) {
                thumb(0x200, {0xDF12}, kUsr);
            } else {
                arm(0x200, {0xEF000012}, kUsr);
            }
            break;
        case Exception::PrefetchAbort:
            start = 0x8000;
            cpu.setCpsr(c.thumbState ? kUsr | kThumbBit : kUsr);
            cpu.setReg(15, start);
            break;
        case Exception::DataAbort:
            if (c.thumbState) {
                thumb(0x200, {0x6808}, kUsr);  // ldr r0, [r1]
            } else {
                arm(0x200, {0xE5910000}, kUsr);  // ldr r0, [r1]
            }
            break;
        default:
            if (c.thumbState) {
                thumb(0x200, {0x0000}, kUsr);
            } else {
                arm(0x200, {kNop}, kUsr);
            }
            break;
    }
    cpu.setCpsr(startCpsr);
    cpu.setReg(15, start);
    if (c.kind == Exception::Irq) cpu.setIrq(true);
    if (c.kind == Exception::Fiq) cpu.setFiq(true);
    cpu.step();

    EXPECT_EQ(cpu.reg(15), c.vector);
    EXPECT_EQ(cpu.cpsr() & kModeMask, c.mode);
    EXPECT_FALSE(cpu.thumb());
    EXPECT_TRUE(cpu.cpsr() & kIrqDisable);
    EXPECT_EQ((cpu.cpsr() & kFiqDisable) != 0, c.fiqMasked);
    EXPECT_EQ(cpu.cpsr() >> 28, startCpsr >> 28);
    EXPECT_EQ(cpu.spsr(), startCpsr);
    EXPECT_EQ(cpu.reg(14), start + c.expectedLink);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, c.kind);
    EXPECT_EQ(seen[0].second, start);
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, ExceptionEntryTest,
    ::testing::Values(
        EntryCase{"UndefinedArm", false, Exception::Undefined, 0x04, kUnd, 4, false},
        EntryCase{"UndefinedThumb", true, Exception::Undefined, 0x04, kUnd, 2, false},
        EntryCase{"SwiArm", false, Exception::Swi, 0x08, kSvc, 4, false},
        EntryCase{"SwiThumb", true, Exception::Swi, 0x08, kSvc, 2, false},
        EntryCase{"PrefetchAbortArm", false, Exception::PrefetchAbort, 0x0C, kAbt, 4, false},
        EntryCase{"PrefetchAbortThumb", true, Exception::PrefetchAbort, 0x0C, kAbt, 4, false},
        EntryCase{"DataAbortArm", false, Exception::DataAbort, 0x10, kAbt, 8, false},
        EntryCase{"DataAbortThumb", true, Exception::DataAbort, 0x10, kAbt, 8, false},
        EntryCase{"IrqArm", false, Exception::Irq, 0x18, kIrq, 4, false},
        EntryCase{"IrqThumb", true, Exception::Irq, 0x18, kIrq, 4, false},
        EntryCase{"FiqArm", false, Exception::Fiq, 0x1C, kFiq, 4, true},
        EntryCase{"FiqThumb", true, Exception::Fiq, 0x1C, kFiq, 4, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CpuTest, ResetEntersSupervisorArmWithInterruptsMasked) {
    cpu.setCpsr(kUsr | kThumbBit);
    cpu.setReg(15, 0x1234);
    cpu.reset();
    EXPECT_EQ(cpu.reg(15), 0u);
    EXPECT_EQ(cpu.cpsr() & 0xFF, kSvc | kIrqDisable | kFiqDisable);
}

TEST_F(CpuTest, CoprocessorInstructionsAndArmv5EncodingsAreUndefined) {
    for (std::uint32_t opcode :
         {0xEE000010u /*mcr*/, 0xED900000u /*ldc*/, 0xEE000000u /*cdp*/, 0xE16F0F11u /*clz*/,
          0xE12FFF31u /*blx r1*/, 0xE1C000D0u /*ldrd*/, 0xE1200070u /*bkpt*/}) {
        arm(0x200, {opcode}, kSvc);
        cpu.step();
        EXPECT_EQ(cpu.reg(15), 0x04u) << std::hex << opcode;
        EXPECT_EQ(cpu.cpsr() & kModeMask, kUnd) << std::hex << opcode;
    }
}

TEST_F(CpuTest, IrqReturnWithSubsPcLrResumesTheInterruptedThumbCode) {
    thumb(0x200, {0x3001, 0x3001, 0x3001}, kSys);  // adds r0, #1 (x3)
    bus.program(0x18, {0xE25EF004});               // subs pc, lr, #4
    cpu.step();
    cpu.setIrq(true);
    cpu.step();  // entry
    cpu.setIrq(false);
    EXPECT_EQ(cpu.reg(14), 0x206u);
    cpu.step();  // subs pc, lr, #4
    EXPECT_EQ(cpu.reg(15), 0x202u);
    EXPECT_EQ(cpu.cpsr() & 0x3F, kSys | kThumbBit);
    steps(2);
    EXPECT_EQ(cpu.reg(0), 3u);
}

TEST_F(CpuTest, SwiReturnWithMovsPcLrRestoresFlagsAndMode) {
    arm(0x200, {0xEF000000, 0xE2800001}, kUsr | kFlagN);  // swi 0; add r0, r0, #1
    bus.program(0x08, {0xE3B00000, 0xE1B0F00E});          // movs r0, #0 (sets Z); movs pc, lr
    steps(3);
    EXPECT_EQ(cpu.reg(15), 0x204u);
    EXPECT_EQ(cpu.cpsr(), kUsr | kFlagN);
}

TEST_F(CpuTest, LdmWithCaretAndPcRestoresCpsrAndReturnsToThumb) {
    cpu.setCpsr(kSvc);
    cpu.setReg(13, 0x1000);
    bus.write32(0x1000, 0x55);
    bus.write32(0x1004, 0x301);  // return address with the Thumb bit irrelevant
    cpu.setSpsr(kUsr | kThumbBit | kFlagC);
    arm(0x200, {0xE8FD8001}, kSvc);  // ldmfd sp!, {r0, pc}^
    cpu.step();
    EXPECT_EQ(cpu.reg(0), 0x55u);
    EXPECT_EQ(cpu.cpsr(), kUsr | kThumbBit | kFlagC);
    EXPECT_EQ(cpu.reg(15), 0x300u);
    EXPECT_EQ(cpu.bankedReg(Mode::Svc, 13), 0x1008u);
}

TEST_F(CpuTest, DataAbortUpdatesTheBaseAndLeavesTheDestination) {
    bus.abortBegin = 0x8000;
    bus.abortEnd = 0x9000;
    cpu.setReg(1, 0x8000);
    cpu.setReg(0, 0xAAAA);
    arm(0x200, {0xE4910004}, kSvc);  // ldr r0, [r1], #4
    cpu.step();
    EXPECT_EQ(cpu.reg(15), 0x10u);
    EXPECT_EQ(cpu.reg(0), 0xAAAAu);
    EXPECT_EQ(cpu.reg(1), 0x8004u);
    EXPECT_EQ(cpu.reg(14), 0x208u);
}

TEST_F(CpuTest, IrqAndFiqTogetherEnterFiqFirstThenIrqOnceFiqIsUnmasked) {
    arm(0x200, {kNop, kNop}, kSys);
    bus.program(0x1C, {0xE10F0000 /*mrs r0, cpsr*/});
    cpu.setIrq(true);
    cpu.setFiq(true);
    cpu.step();
    EXPECT_EQ(cpu.cpsr() & kModeMask, kFiq);
    cpu.setFiq(false);
    cpu.step();  // FIQ handler: IRQ stays masked there (I set on entry)
    EXPECT_EQ(cpu.reg(15), 0x20u);
    cpu.setCpsr(kSys);  // back with both unmasked
    cpu.setReg(15, 0x200);
    cpu.step();
    EXPECT_EQ(cpu.cpsr() & kModeMask, kIrq);
    EXPECT_EQ(cpu.reg(15), 0x18u);
}

TEST_F(CpuTest, MaskedInterruptsAreNotTaken) {
    arm(0x200, {kNop}, kSys | kIrqDisable | kFiqDisable);
    cpu.setIrq(true);
    cpu.setFiq(true);
    cpu.step();
    EXPECT_EQ(cpu.reg(15), 0x204u);
    EXPECT_EQ(cpu.cpsr() & kModeMask, kSys);
}

// ---- Registers and status ----

TEST_F(CpuTest, EveryModeKeepsItsOwnBankedRegisters) {
    const std::uint32_t modes[] = {kUsr, kFiq, kIrq, kSvc, kAbt, kUnd};
    for (std::uint32_t mode : modes) {
        cpu.setCpsr(mode);
        for (unsigned r = 8; r <= 14; ++r) cpu.setReg(r, mode << 8 | r);
    }
    for (std::uint32_t mode : modes) {
        cpu.setCpsr(mode);
        for (unsigned r = 8; r <= 14; ++r) {
            std::uint32_t owner = mode;
            if (r <= 12 && mode != kFiq) owner = kUnd;  // shared by all but FIQ: last written
            EXPECT_EQ(cpu.reg(r), owner << 8 | r) << "mode " << std::hex << mode << " r" << r;
            EXPECT_EQ(cpu.bankedReg(static_cast<Mode>(kUsr), r),
                      r <= 12 ? kUnd << 8 | r : kUsr << 8 | r);
        }
    }
    cpu.setCpsr(kSys);
    EXPECT_EQ(cpu.reg(13), kUsr << 8 | 13);  // system mode shares user registers
    EXPECT_EQ(cpu.bankedReg(Mode::Fiq, 8), kFiq << 8 | 8);
}

TEST_F(CpuTest, MsrSwitchesBanksAndUserModeCannotChangeControlBits) {
    cpu.setCpsr(kSvc);
    cpu.setReg(13, 0x5000);
    arm(0x200,
        {0xE321F011,   // msr cpsr_c, #0x11 (FIQ)
         0xE3A0D0AB,   // mov sp, #0xAB
         0xE3A080CD,   // mov r8, #0xCD
         0xE321F010,   // msr cpsr_c, #0x10 (user)
         0xE321F0D3,   // msr cpsr_c, #0xD3: ignored in user mode
         0xE328F20F},  // msr cpsr_f, #0xF0000000: allowed
        kSvc);
    steps(6);
    EXPECT_EQ(cpu.cpsr(), kUsr | 0xF0000000u);
    EXPECT_EQ(cpu.bankedReg(Mode::Fiq, 13), 0xABu);
    EXPECT_EQ(cpu.bankedReg(Mode::Fiq, 8), 0xCDu);
    EXPECT_EQ(cpu.bankedReg(Mode::Svc, 13), 0x5000u);
    EXPECT_NE(cpu.reg(8), 0xCDu);
}

TEST_F(CpuTest, MsrWritesTheThumbBitOutsideUserModeAndInvalidModesKeepTheMode) {
    arm(0x200, {0xE321F0C5 /*msr cpsr_c, #0xC5*/, 0xE321F033 /*msr cpsr_c, #0x33*/}, kSvc);
    bus.programThumb(0x208, {0x2007});  // movs r0, #7
    cpu.step();
    EXPECT_EQ(cpu.cpsr() & 0xFF, kSvc | kIrqDisable | kFiqDisable);  // mode 0x05 ignored
    cpu.step();
    EXPECT_EQ(cpu.cpsr() & 0xFF, kSvc | kThumbBit) << "T written";
    EXPECT_EQ(cpu.reg(15), 0x208u) << "execution goes on at the next address";
    cpu.step();
    EXPECT_EQ(cpu.reg(0), 7u) << "as Thumb code";

    arm(0x300, {0xE321F030 /*msr cpsr_c, #0x30*/}, kUsr);
    cpu.step();
    EXPECT_EQ(cpu.cpsr() & 0xFF, kUsr) << "user mode writes the flags only";
}

TEST_F(CpuTest, SpsrReadsZeroInUserAndSystemModes) {
    cpu.setCpsr(kSys);
    cpu.setSpsr(0x1234);
    EXPECT_EQ(cpu.spsr(), 0u);
    cpu.setCpsr(kIrq);
    cpu.setSpsr(kUsr | kFlagV);
    EXPECT_EQ(cpu.bankedSpsr(Mode::Irq), kUsr | kFlagV);
}

// ---- ARM7TDMI answers where newer cores differ ----

TEST_F(CpuTest, UnalignedWordAndHalfwordLoadsRotate) {
    cpu.setReg(1, 0x1001);
    arm(0x200,
        {0xE5910000,   // ldr r0, [r1]       -> rotated by 8
         0xE1D120B0,   // ldrh r2, [r1]      -> halfword rotated by 8
         0xE1D130F0,   // ldrsh r3, [r1]     -> odd address: sign-extended byte
         0xE1D140D0},  // ldrsb r4, [r1]
        kSvc);
    bus.write32(0x1000, 0x4433F211);
    steps(4);
    EXPECT_EQ(cpu.reg(0), 0x114433F2u);
    EXPECT_EQ(cpu.reg(2), 0x110000F2u);
    EXPECT_EQ(cpu.reg(3), 0xFFFFFFF2u);
    EXPECT_EQ(cpu.reg(4), 0xFFFFFFF2u);
}

TEST_F(CpuTest, PcReadsPlus12InRegisterShiftsAndStores) {
    cpu.setReg(1, 0x1000);
    cpu.setReg(2, 0);
    arm(0x200,
        {0xE1A0321F,   // mov r3, pc, lsl r2  -> 0x200 + 12
         0xE581F000},  // str pc, [r1]        -> 0x204 + 12
        kSvc);
    steps(2);
    EXPECT_EQ(cpu.reg(3), 0x20Cu);
    EXPECT_EQ(bus.read32(0x1000), 0x210u);
}

TEST_F(CpuTest, BlockTransferQuirks) {
    cpu.setReg(0, 0x1000);
    cpu.setReg(1, 0x2000);
    cpu.setReg(2, 0x3000);
    bus.write32(0x3000, 0x77);
    arm(0x200,
        {0xE8A00003,   // stmia r0!, {r0, r1}: r0 first -> stores the original base
         0xE8A10003,   // stmia r1!, {r0, r1}: r1 not first -> stores the updated base
         0xE8B20004},  // ldmia r2!, {r2}: the loaded value wins over the write-back
        kSvc);
    steps(3);
    EXPECT_EQ(bus.read32(0x1000), 0x1000u);
    EXPECT_EQ(bus.read32(0x2004), 0x2008u);
    EXPECT_EQ(cpu.reg(2), 0x77u);

    cpu.setReg(3, 0x4000);
    arm(0x300, {0xE8A30000}, kSvc);  // stmia r3!, {}: stores pc, base + 0x40
    cpu.step();
    EXPECT_EQ(bus.read32(0x4000), 0x30Cu);
    EXPECT_EQ(cpu.reg(3), 0x4040u);

    // An unaligned base: the words come from the aligned addresses, unrotated, and the
    // write-back keeps the low bits.
    cpu.setReg(4, 0x5002);
    bus.write32(0x5000, 0x11223344);
    bus.write32(0x5004, 0x55667788);
    arm(0x400, {0xE8B40060}, kSvc);  // ldmia r4!, {r5, r6}
    cpu.step();
    EXPECT_EQ(cpu.reg(5), 0x11223344u);
    EXPECT_EQ(cpu.reg(6), 0x55667788u);
    EXPECT_EQ(cpu.reg(4), 0x500Au);
}

TEST_F(CpuTest, StmWithCaretStoresUserRegisters) {
    cpu.setCpsr(kUsr);
    cpu.setReg(13, 0xAAAA);
    cpu.setReg(14, 0xBBBB);
    cpu.setCpsr(kIrq);
    cpu.setReg(13, 0x1000);
    arm(0x200, {0xE8CD6000}, kIrq);  // stmia sp, {sp, lr}^
    cpu.step();
    EXPECT_EQ(bus.read32(0x1000), 0xAAAAu);
    EXPECT_EQ(bus.read32(0x1004), 0xBBBBu);
}

// ---- ARM7TDMI answers where the architecture says UNPREDICTABLE (emulator/cpu/README.md) ----

TEST_F(CpuTest, TestInstructionsWithRdPcCopyTheSpsrAndGoOn) {
    // cmpp r0, r0 in IRQ mode: the SPSR (supervisor, N and V, T clear) replaces the CPSR
    // and the flags of the comparison; the next instruction follows.
    cpu.setCpsr(kIrq);
    cpu.setSpsr(kSvc | kFlagN | kFlagV);
    cpu.setReg(0, 5);
    arm(0x200, {0xE150F000}, kIrq);
    cpu.step();
    EXPECT_EQ(cpu.cpsr(), kSvc | kFlagN | kFlagV);
    EXPECT_EQ(cpu.reg(15), 0x204u);

    // teqp with a Thumb SPSR: the next instruction runs in Thumb state.
    cpu.setCpsr(kAbt);
    cpu.setSpsr(kSys | kThumbBit);
    arm(0x300, {0xE130F000}, kAbt);     // teqp r0, r0
    bus.programThumb(0x304, {0x2109});  // movs r1, #9
    steps(2);
    EXPECT_EQ(cpu.cpsr() & 0xFF, kSys | kThumbBit);
    EXPECT_EQ(cpu.reg(1), 9u);

    // In user mode there is no SPSR: tstp sets the flags of the test only.
    arm(0x400, {0xE310F000}, kUsr);  // tstp r0, #0
    cpu.step();
    EXPECT_EQ(cpu.cpsr(), kUsr | kFlagZ);
    EXPECT_EQ(cpu.reg(15), 0x404u);
}

TEST_F(CpuTest, BlockTransferWithCaretWritesTheBaseBackIntoTheUserBank) {
    cpu.setCpsr(kUsr);
    cpu.setReg(13, 0x3000);
    cpu.setCpsr(kIrq);
    cpu.setReg(13, 0x1000);
    cpu.setReg(0, 0xAB);
    bus.write32(0x1004, 0xCD);
    arm(0x200,
        {0xE8ED0001,   // stmia sp!, {r0}^: the address from IRQ's sp, the write-back to user's
         0xE8FD0002},  // ldmia sp!, {r1}^: likewise
        kIrq);
    cpu.step();
    EXPECT_EQ(bus.read32(0x1000), 0xABu);
    EXPECT_EQ(cpu.bankedReg(Mode::Usr, 13), 0x1004u);
    EXPECT_EQ(cpu.bankedReg(Mode::Irq, 13), 0x1000u);
    cpu.setReg(13, 0x1004);
    cpu.step();
    EXPECT_EQ(cpu.reg(1), 0xCDu);
    EXPECT_EQ(cpu.bankedReg(Mode::Usr, 13), 0x1008u);
    EXPECT_EQ(cpu.bankedReg(Mode::Irq, 13), 0x1004u);
}

TEST_F(CpuTest, WriteBackIntoPcBranchesAndALoadedBaseWins) {
    // ldr r0, [pc, #4]!: loads from 0x20C, and the write-back moves the PC there.
    arm(0x200, {0xE5BF0004}, kSvc);
    bus.write32(0x20C, 0xE3A0102A);  // mov r1, #42
    cpu.step();
    EXPECT_EQ(cpu.reg(0), 0xE3A0102Au);
    EXPECT_EQ(cpu.reg(15), 0x20Cu);
    cpu.step();
    EXPECT_EQ(cpu.reg(1), 42u);

    cpu.setReg(1, 0x1000);
    cpu.setReg(2, 0x2000);
    cpu.setReg(3, 0x3000);
    bus.write32(0x1004, 0x77);
    bus.write32(0x3004, 0x401);
    arm(0x300,
        {0xE5B11004,   // ldr r1, [r1, #4]!: the loaded value wins over the write-back
         0xE5A22004,   // str r2, [r2, #4]!: stores the base as it was, then writes back
         0xE5B3F004},  // ldr pc, [r3, #4]!: both the write-back and the branch (bits 1:0 off)
        kSvc);
    steps(3);
    EXPECT_EQ(cpu.reg(1), 0x77u);
    EXPECT_EQ(bus.read32(0x2004), 0x2000u);
    EXPECT_EQ(cpu.reg(2), 0x2004u);
    EXPECT_EQ(cpu.reg(3), 0x3004u);
    EXPECT_EQ(cpu.reg(15), 0x400u);
}

TEST_F(CpuTest, PcAsAnOperandOfARegisterShift) {
    // Rn and Rm read the instruction's address + 12 (the shift takes an extra cycle); Rs
    // reads + 8, and only its bottom byte counts.
    cpu.setReg(1, 1);
    cpu.setReg(2, 0);
    arm(0x200,
        {0xE08F3212,   // add r3, pc, r2, lsl r2 -> 0x20C
         0xE1A04F11},  // mov r4, r1, lsl pc     -> shift by (0x204 + 8) & 0xFF = 12
        kSvc);
    steps(2);
    EXPECT_EQ(cpu.reg(3), 0x20Cu);
    EXPECT_EQ(cpu.reg(4), 1u << 12);
}

TEST_F(CpuTest, MultiplyAndSwapWithSharedRegisters) {
    cpu.setReg(0, 6);
    cpu.setReg(1, 7);
    cpu.setReg(2, 0x1000);
    cpu.setReg(3, 0x55);
    bus.write32(0x1000, 0x99);
    bus.write32(0x2000, 0x66);
    arm(0x200,
        {0xE0000190,   // mul r0, r0, r1: Rd = Rm multiplies the old value -> 42
         0xE1023093,   // swp r3, r3, [r2]: memory gets the old r3, r3 the old memory
         0xE3A04A02,   // mov r4, #0x2000
         0xE1044093},  // swp r4, r3, [r4]: Rd = Rn loads from the old address
        kSvc);
    steps(4);
    EXPECT_EQ(cpu.reg(0), 42u);
    EXPECT_EQ(bus.read32(0x1000), 0x55u);
    EXPECT_EQ(cpu.reg(3), 0x99u);
    EXPECT_EQ(cpu.reg(4), 0x66u);
    EXPECT_EQ(bus.read32(0x2000), 0x99u);
}

TEST_F(CpuTest, MrsToPcAndWritesOfPcDropTheLowBits) {
    cpu.setReg(0, 0x303);
    cpu.setReg(1, 0x402);
    arm(0x200, {0xE1A0F000}, kSvc);  // mov pc, r0: ARM state ignores bits 1:0
    cpu.step();
    EXPECT_EQ(cpu.reg(15), 0x300u);
    arm(0x300, {0xE12FFF11}, kSvc);  // bx r1 with bit 1 set: ARM state at 0x400
    cpu.step();
    EXPECT_EQ(cpu.reg(15), 0x400u);
    EXPECT_FALSE(cpu.thumb());
    thumb(0x500, {0x4687}, kSvc);  // mov pc, r0 in Thumb: bit 0 ignored, stays Thumb
    cpu.step();
    EXPECT_EQ(cpu.reg(15), 0x302u);
    EXPECT_TRUE(cpu.thumb());

    arm(0x600, {0xE10FF000}, kSvc | kFlagC);  // mrs pc, cpsr: a branch to the value
    cpu.step();
    EXPECT_EQ(cpu.reg(15), (kSvc | kFlagC) & ~3u);
}

TEST_F(CpuTest, BxAndThumbBlInterwork) {
    cpu.setReg(1, 0x301);
    arm(0x200, {0xE12FFF11}, kSvc);  // bx r1
    bus.programThumb(0x300,
                     {0xF000, 0xF802, 0x0000, 0x0000, 0x0000, 0x4770});  // bl 0x30A; ...; bx lr
    cpu.step();
    EXPECT_TRUE(cpu.thumb());
    EXPECT_EQ(cpu.reg(15), 0x300u);
    steps(2);
    EXPECT_EQ(cpu.reg(15), 0x308u);
    EXPECT_EQ(cpu.reg(14), 0x305u);
    cpu.setReg(2, 0x400);
    bus.programThumb(0x308, {0x4710});  // bx r2 -> ARM
    cpu.step();
    EXPECT_FALSE(cpu.thumb());
    EXPECT_EQ(cpu.reg(15), 0x400u);
}

// ---- Cycles ----

struct CycleCase {
    const char* name;
    std::uint32_t opcode;
    std::uint64_t zeroWait;  // cycles with no wait states
    std::uint64_t withWait;  // with fast-region waitN = 2, waitS = 1
};

class CycleTest : public CpuTest, public ::testing::WithParamInterface<CycleCase> {
protected:
    // Runs nop; X; nop (at 0x108, where branches in the cases go) and returns X's cycles:
    // everything after the first nop minus the last nop's own sequential cycle.
    std::uint64_t cost(std::uint32_t opcode, std::uint8_t waitN, std::uint8_t waitS) {
        bus.fast = true;
        bus.fastWaitN = waitN;
        bus.fastWaitS = waitS;
        ++bus.generation;
        bus.write32(0x1000, 0x108);
        bus.write32(0x1004, 0x108);
        cpu.setReg(0, 0x1000);
        cpu.setReg(1, 0x108);
        cpu.setReg(2, 0x000000FF);  // multiplier: m = 1
        cpu.setReg(3, 0x00FF0000);  // m = 3
        arm(0x100, {kNop, opcode, kNop, kNop}, kSvc);
        cpu.step();
        const std::uint64_t start = cpu.cycles();
        cpu.step();
        cpu.step();
        EXPECT_EQ(cpu.reg(15), 0x10Cu) << GetParam().name;
        return cpu.cycles() - start - (1u + waitS);
    }
};

TEST_P(CycleTest, MatchesTheArm7tdmiTimings) {
    const CycleCase& c = GetParam();
    EXPECT_EQ(cost(c.opcode, 0, 0), c.zeroWait);
    EXPECT_EQ(cost(c.opcode, 2, 1), c.withWait);
}

// S = 1 + 1 and N = 1 + 2 cycles with wait states.
INSTANTIATE_TEST_SUITE_P(Classes, CycleTest,
                         ::testing::Values(CycleCase{"DataProcessing", 0xE0844005, 1, 2},   // 1S
                                           CycleCase{"RegisterShift", 0xE0844315, 2, 3},    // 1S+1I
                                           CycleCase{"MovPc", 0xE1A0F001, 3, 7},            // 2S+1N
                                           CycleCase{"ConditionFailed", 0x00844005, 1, 2},  // 1S
                                           CycleCase{"Mrs", 0xE10F4000, 1, 2},              // 1S
                                           CycleCase{"Ldr", 0xE5904000, 3, 6},     // 1S+1N+1I
                                           CycleCase{"LdrPc", 0xE590F000, 5, 11},  // 2S+2N+1I
                                           CycleCase{"Str", 0xE5804000, 2, 6},     // 2N
                                           CycleCase{"Ldm3", 0xE8900070, 5, 10},   // 3S+1N+1I
                                           CycleCase{"LdmWithPc", 0xE8908010, 6,
                                                     13},  // 3S+2N+1I (n = 2)
                                           CycleCase{"Stm3", 0xE8800070, 4, 10},       // 2S+2N
                                           CycleCase{"Swp", 0xE1004090, 4, 9},         // 1S+2N+1I
                                           CycleCase{"Branch", 0xEAFFFFFF, 3, 7},      // 2S+1N
                                           CycleCase{"BranchLink", 0xEBFFFFFF, 3, 7},  // 2S+1N
                                           CycleCase{"BranchExchange", 0xE12FFF11, 3, 7},  // 2S+1N
                                           CycleCase{"MulM1", 0xE0040294, 2, 3},           // 1S+1I
                                           CycleCase{"MulM3", 0xE0040394, 4, 5},           // 1S+3I
                                           CycleCase{"MlaM1", 0xE0245294, 3, 4},           // 1S+2I
                                           CycleCase{"UmullM1", 0xE0854294, 3, 4},         // 1S+2I
                                           CycleCase{"SmlalM3", 0xE0E54394, 6, 7}),        // 1S+5I
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CpuTest, SlowPathChargesTheBusWaitStatesAndExceptionEntryIsTwoSOneN) {
    bus.waitStates = 2;
    arm(0x100, {kNop, 0xEF000000, kNop}, kSvc);
    bus.program(0x08, {kNop, kNop});
    cpu.step();
    const std::uint64_t start = cpu.cycles();
    steps(2);                                 // swi, then the nop at the vector
    EXPECT_EQ(cpu.cycles() - start - 3, 9u);  // (1+2) x 3 for 2S+1N
}

TEST_F(CpuTest, ThumbBlTakesThreeSOneN) {
    bus.fast = true;
    thumb(0x100, {0x0000, 0xF000, 0xF800, 0x0000, 0x0000}, kSvc);
    cpu.step();
    const std::uint64_t start = cpu.cycles();
    steps(3);
    EXPECT_EQ(cpu.cycles() - start - 1, 4u);
}

// ---- Run loop ----

TEST_F(CpuTest, RunStopsAtTheCycleLimitAndAtBreakpointsButNotAtTheStart) {
    bus.fast = true;
    arm(0x100, {kNop, kNop, kNop, 0xEAFFFFFB}, kSvc);  // loop of four
    cpu.step();
    cpu.setReg(15, 0x100);
    cpu.addBreakpoint(0x100);
    EXPECT_EQ(cpu.run(1'000'000), StopReason::Breakpoint);
    EXPECT_EQ(cpu.reg(15), 0x100u);
    EXPECT_EQ(cpu.instructions(), 5u);
    cpu.clearBreakpoints();
    const std::uint64_t limit = cpu.cycles() + 100;
    EXPECT_EQ(cpu.run(limit), StopReason::CycleLimit);
    EXPECT_GE(cpu.cycles(), limit);
    EXPECT_LT(cpu.cycles(), limit + 4);
}

TEST_F(CpuTest, BreakpointInAnotherPageStopsCodeRunningBackToBack) {
    // A loop at 0x100 calls a routine at 0x3000, 4 KB pages away from the loop: the loop
    // runs back to back and the breakpoint still stops the first entry into the routine.
    bus.fast = true;
    arm(0x100, {kNop, 0xEB000BBD, kNop, 0xEAFFFFFB}, kSvc);  // nop; bl 0x3000; nop; b 0x100
    arm(0x3000, {0xE2800001, 0xE1A0F00E}, kSvc);             // add r0, r0, #1; mov pc, lr
    cpu.step();
    cpu.setReg(0, 0);
    cpu.setReg(15, 0x100);
    cpu.addBreakpoint(0x3004);
    EXPECT_EQ(cpu.run(1'000'000), StopReason::Breakpoint);
    EXPECT_EQ(cpu.reg(15), 0x3004u);
    EXPECT_EQ(cpu.reg(0), 1u);
    EXPECT_EQ(cpu.run(1'000'000), StopReason::Breakpoint);  // once round the loop again
    EXPECT_EQ(cpu.reg(0), 2u);
    cpu.removeBreakpoint(0x3004);
    EXPECT_EQ(cpu.run(cpu.cycles() + 1000), StopReason::CycleLimit);
    EXPECT_GT(cpu.reg(0), 2u);
}

// Code that rewrites the instruction right after the store, in ARM and in Thumb: the core
// fetches each instruction when it executes it (no prefetched copy), so the new instruction
// runs, whether run() takes it back to back from fast memory or step() fetches it alone.
TEST(CpuRunTest, SelfModifyingCodeRunsTheRewrittenInstruction) {
    struct Machine {
        TestBus bus;
        Arm7tdmi cpu{bus};
        explicit Machine(bool thumbCode) {
            bus.fast = true;
            cpu.reset();
            if (thumbCode) {
                bus.programThumb(0x100, {
                                            0x4903,  // 0x100 ldr  r1, [pc, #12]  (0x110)
                                            0x4A03,  // 0x102 ldr  r2, [pc, #12]  (0x110)
                                            0x0C12,  // 0x104 lsrs r2, r2, #16
                                            0x8119,  // 0x106 strh r1, [r3, #8]   (0x108)
                                            0x2001,  // 0x108 movs r0, #1 -> movs r0, #2
                                            0x811A,  // 0x10A strh r2, [r3, #8]
                                            0xE7FE,  // 0x10C b    .
                                        });
                bus.write32(0x110, 0x20032002);  // movs r0, #2 / movs r0, #3
                cpu.setReg(3, 0x100);
                cpu.setCpsr(cpu.cpsr() | kThumbBit);
            } else {
                bus.program(0x100, {
                                       0xE59F1010,  // 0x100 ldr r1, [pc, #16]  (0x118)
                                       0xE50F1004,  // 0x104 str r1, [pc, #-4]  (0x108)
                                       0xE3A00001,  // 0x108 mov r0, #1 -> add r0, r0, #2
                                       0xE59F1008,  // 0x10C ldr r1, [pc, #8]   (0x11C)
                                       0xE58F1004,  // 0x110 str r1, [pc, #4]   (0x11C: data)
                                       0xEAFFFFFE,  // 0x114 b   .
                                       0xE2800002,  // 0x118 add r0, r0, #2
                                       0x00000000,
                                   });
                cpu.setReg(0, 5);
            }
            cpu.setReg(15, 0x100);
        }
    };
    for (const bool thumbCode : {false, true}) {
        Machine ran(thumbCode);
        Machine stepped(thumbCode);
        ran.cpu.run(500);
        while (stepped.cpu.cycles() < ran.cpu.cycles()) stepped.cpu.step();
        EXPECT_EQ(ran.cpu.reg(0), thumbCode ? 2u : 7u) << "thumb " << thumbCode;
        EXPECT_EQ(ran.bus.memory, stepped.bus.memory);
        for (unsigned r = 0; r < 16; ++r) EXPECT_EQ(ran.cpu.reg(r), stepped.cpu.reg(r)) << "r" << r;
        EXPECT_EQ(ran.cpu.cycles(), stepped.cpu.cycles());
        EXPECT_EQ(ran.cpu.instructions(), stepped.cpu.instructions());
    }
}

// A bus whose write to 0x8000 changes what the CPU may have cached while code runs back to
// back: value 1 withdraws the fast region, 2 offers it again, 3 sets a breakpoint at r4.
class ChangingBus : public TestBus {
public:
    BusResult write(std::uint32_t address, std::uint32_t value, unsigned size,
                    AccessKind kind) override {
        if (address == 0x8000) {
            if (value == 1 || value == 2) {
                fast = value == 2;
                ++generation;
            }
            if (value == 3 && cpu != nullptr) cpu->addBreakpoint(cpu->reg(4));
        }
        return TestBus::write(address, value, size, kind);
    }
    // Fast memory below the device at 0x8000, none from there on.
    FastRegion fastRegion(std::uint32_t address) override {
        FastRegion region = TestBus::fastRegion(address);
        if (address >= 0x8000) return {};
        region.size = std::min<std::uint32_t>(region.size, 0x8000);
        return region;
    }
    Arm7tdmi* cpu = nullptr;
};

TEST(CpuRunTest, FastRegionAndBreakpointChangesDuringARunTakeEffectAtOnce) {
    ChangingBus bus;
    bus.fast = true;
    bus.waitStates = 3;  // the slow path's cycles differ from the fast region's
    Arm7tdmi cpu(bus);
    bus.cpu = &cpu;
    cpu.reset();
    cpu.setReg(5, 0x8000);
    cpu.setReg(4, 0x120);
    bus.program(0x100, {
                           0xE3A00001,  // 0x100 mov r0, #1
                           0xE5850000,  // 0x104 str r0, [r5]   (fast region withdrawn)
                           0xE2811001,  // 0x108 add r1, r1, #1
                           0xE3A00002,  // 0x10C mov r0, #2
                           0xE5850000,  // 0x110 str r0, [r5]   (offered again)
                           0xE3A00003,  // 0x114 mov r0, #3
                           0xE5850000,  // 0x118 str r0, [r5]   (breakpoint at 0x120)
                           0xE2811001,  // 0x11C add r1, r1, #1
                           0xE2811001,  // 0x120 add r1, r1, #1
                           0xEAFFFFFE,  // 0x124 b .
                       });
    cpu.setReg(15, 0x100);
    const std::uint64_t start = cpu.cycles();
    EXPECT_EQ(cpu.run(1'000'000), StopReason::Breakpoint);
    EXPECT_EQ(cpu.reg(15), 0x120u);
    EXPECT_EQ(cpu.reg(1), 2u);
    // Fetches: the refill at 0x100 and 0x104 from the fast region (no wait states), 0x108-0x110
    // through the bus (3 wait states each), 0x114-0x11C from the fast region again. The three
    // stores go to the device through the bus (3 wait states each).
    const std::uint64_t fetches = 3 + 1 + (1 + 3) * 3 + 1 + 1 + 1;
    const std::uint64_t stores = 3 * (1 + 3);
    EXPECT_EQ(cpu.cycles() - start, fetches + stores);
}

class CallbackBus : public TestBus {
public:
    BusResult write(std::uint32_t address, std::uint32_t value, unsigned size,
                    AccessKind kind) override {
        if (address == 0x8000 && cpu != nullptr) {
            if (value == 1) cpu->endRun();
            if (value == 2) cpu->setHalted(true);
            if (value == 3) cpu->setRunLimit(0);
        }
        return TestBus::write(address, value, size, kind);
    }
    Arm7tdmi* cpu = nullptr;
};

TEST(CpuRunTest, EndRunHaltAndRunLimitFromInsideABusAccess) {
    CallbackBus bus;
    Arm7tdmi cpu(bus);
    bus.cpu = &cpu;
    cpu.reset();
    cpu.setReg(1, 0x8000);
    bus.program(0x100, {0xE3A00001, 0xE5810000, 0xE3A00002, 0xE5810000, 0xE3A00003, 0xE5810000,
                        kNop, 0xEAFFFFFE});
    cpu.setReg(15, 0x100);
    EXPECT_EQ(cpu.run(1'000'000), StopReason::EndRequested);
    EXPECT_EQ(cpu.reg(15), 0x108u);
    EXPECT_EQ(cpu.run(1'000'000), StopReason::Halted);
    EXPECT_EQ(cpu.cycles(), 1'000'000u);  // time passed while halted
    EXPECT_EQ(cpu.reg(15), 0x110u);
    cpu.setIrq(true);  // wakes even with IRQ masked (as after reset), and execution goes on
    EXPECT_FALSE(cpu.halted());
    EXPECT_EQ(cpu.run(2'000'000), StopReason::CycleLimit);  // the limit lowered to 0
    EXPECT_EQ(cpu.reg(15), 0x118u);
    EXPECT_EQ(cpu.cpsr() & kModeMask, kSvc);
}

// run() executes back to back in a loop per instruction set; BX and an exception return
// from SWI switch the set under it. Whole runs, runs in short slices and single steps must
// agree on every register, the cycles and the instruction count.
TEST(CpuRunTest, RunAgreesWithSteppingAcrossInstructionSetChanges) {
    const std::vector<std::uint32_t> armLoop = {
        0xE2800001,  // 0x200 add  r0, r0, #1
        0xE28F1005,  // 0x204 add  r1, pc, #5     (Thumb code at 0x210)
        0xE12FFF11,  // 0x208 bx   r1
        kNop,
    };
    const std::vector<std::uint16_t> thumbPart = {
        0x3201,  // 0x210 adds r2, #1
        0xDF00,  // 0x212 swi  0             (returns to 0x214 in Thumb state)
        0x3301,  // 0x214 adds r3, #1
        0xA402,  // 0x216 add  r4, pc, #8    (r4 = 0x220)
        0x4720,  // 0x218 bx   r4
    };
    struct Machine {
        TestBus bus;
        Arm7tdmi cpu{bus};
        Machine(const std::vector<std::uint32_t>& arm, const std::vector<std::uint16_t>& thumb) {
            bus.fast = true;
            cpu.reset();
            bus.program(0x08, {0xE1B0F00E});  // SWI vector: movs pc, lr
            bus.program(0x200, arm);
            bus.programThumb(0x210, thumb);
            bus.program(0x220, {0xEAFFFFF6});  // b 0x200
            cpu.setReg(15, 0x200);
        }
    };
    constexpr std::uint64_t kLimit = 20'000;
    Machine whole(armLoop, thumbPart);
    Machine sliced(armLoop, thumbPart);
    Machine stepped(armLoop, thumbPart);
    EXPECT_EQ(whole.cpu.run(kLimit), StopReason::CycleLimit);
    for (std::uint64_t until = 7; sliced.cpu.cycles() < kLimit; until += 7) {
        sliced.cpu.run(std::min(until, kLimit));
    }
    while (stepped.cpu.cycles() < kLimit) stepped.cpu.step();

    EXPECT_GT(stepped.cpu.reg(3), 100u);  // the Thumb part ran after each exception return
    for (const Machine* m : {&whole, &sliced}) {
        for (unsigned r = 0; r < 16; ++r) EXPECT_EQ(m->cpu.reg(r), stepped.cpu.reg(r)) << "r" << r;
        EXPECT_EQ(m->cpu.cpsr(), stepped.cpu.cpsr());
        EXPECT_EQ(m->cpu.cycles(), stepped.cpu.cycles());
        EXPECT_EQ(m->cpu.instructions(), stepped.cpu.instructions());
    }
}

// LDM/STM whose words all lie in the fast region take a path of their own; with equal wait
// states it must match the word-by-word bus path in memory, registers and cycles, for the
// quirks too: base in the list, empty list, user-bank forms and LDM^ returning to Thumb.
TEST(CpuBlockTransferTest, FastRegionAndBusPathsAgree) {
    struct Machine {
        TestBus bus;
        Arm7tdmi cpu{bus};
        explicit Machine(bool fast) {
            bus.fast = fast;
            bus.fastWaitN = 2;
            bus.fastWaitS = 2;
            bus.waitStates = 2;
            cpu.reset();
            cpu.setCpsr(kUsr);
            cpu.setReg(13, 0xAAA8);  // user sp and lr, stored by stmia sp, {sp, lr}^
            cpu.setReg(14, 0xBBBB);
            cpu.setCpsr(kIrq);
            cpu.setSpsr(kUsr | kThumbBit);
            for (unsigned r = 0; r < 13; ++r) cpu.setReg(r, 0x1000 * (r + 1));
            cpu.setReg(13, 0x9000);
            bus.write32(0x3000, 0x77);
            bus.write32(0x6000, 0x11);  // at r5
            bus.write32(0x6004, 0x22);
            bus.write32(0x6008, 0x601);  // LDM^ target: Thumb code at 0x600
            bus.program(0x200, {
                                   0xE8A00003,  // stmia r0!, {r0, r1}  base stored first
                                   0xE8A10003,  // stmia r1!, {r0, r1}  base not first
                                   0xE8B20004,  // ldmia r2!, {r2}      loaded base wins
                                   0xE9240070,  // stmdb r4!, {r4-r6}
                                   0xE8A30000,  // stmia r3!, {}        stores pc, base + 0x40
                                   0xE8CD6000,  // stmia sp, {sp, lr}^  user registers
                                   0xE8F580C0,  // ldmia r5!, {r6, r7, pc}^  to Thumb
                               });
            bus.programThumb(0x600, {0xB4C0, 0xBC18, 0x46C0});  // push {r6, r7}; pop {r3, r4}
            cpu.setReg(15, 0x200);
        }
    };
    Machine fast(true);
    Machine slow(false);
    for (int i = 0; i < 10; ++i) {
        fast.cpu.step();
        slow.cpu.step();
    }
    EXPECT_TRUE(fast.cpu.thumb());
    EXPECT_EQ(fast.cpu.reg(15), 0x606u);
    EXPECT_EQ(fast.cpu.reg(3), 0x11u);
    EXPECT_EQ(fast.bus.read32(0x1000), 0x1000u);
    EXPECT_EQ(fast.cpu.reg(4), 0x22u);
    EXPECT_EQ(fast.bus.read32(0x9000), 0xAAA8u);
    EXPECT_EQ(fast.bus.memory, slow.bus.memory);
    for (unsigned r = 0; r < 16; ++r) EXPECT_EQ(fast.cpu.reg(r), slow.cpu.reg(r)) << "r" << r;
    EXPECT_EQ(fast.cpu.cpsr(), slow.cpu.cpsr());
    EXPECT_EQ(fast.cpu.cycles(), slow.cpu.cycles());
}

}  // namespace
}  // namespace emu::cpu::test
