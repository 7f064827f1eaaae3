// The boot firmware: stack pointers of every mode, entry into main in each mode, and the
// dispatch of every exception and interrupt through its slot of the handler-address table
// with the right mode, link register, SPSR and no register changed. Runs the bootcheck test
// image, whose record_handler notes the state it was entered in.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "harness/harness.h"
#include "soc/interrupt_controller.h"

using emu::harness::EntryMode;
using emu::harness::Firmware;
using emu::harness::HarnessError;

namespace {

// ARM mode numbers, as they appear in the low five bits of CPSR and SPSR.
constexpr std::uint32_t kUsr = 0x10, kFiq = 0x11, kIrq = 0x12, kSvc = 0x13, kAbt = 0x17,
                        kUnd = 0x1B, kSys = 0x1F;
constexpr std::uint32_t kHandlerTable = 0x0C7FFF00;
constexpr std::uint32_t kINTCON = 0x01E00000, kINTMOD = 0x01E00008, kINTMSK = 0x01E0000C;
// INTMSK's global mask bit. A set bit masks, so it has to be cleared together with the source's
// own bit before an interrupt gets through.
constexpr std::uint32_t kBitGlobal = 1u << 26;

// Expected initial stack pointer of each mode. User and system mode share one r13, hence one
// value. The tops lie 0x100 apart, so each exception stack has 256 bytes before it grows down into
// the next one. A mode not listed gives 0, which matches none of the tops.
std::uint32_t stackTop(std::uint32_t mode) {
    switch (mode) {
        case kUsr:
        case kSys:
            return 0x0C7FF000;
        case kSvc:
            return 0x0C7FF100;
        case kUnd:
            return 0x0C7FF200;
        case kAbt:
            return 0x0C7FF300;
        case kIrq:
            return 0x0C7FF400;
        case kFiq:
            return 0x0C7FF500;
    }
    return 0;
}

// The interrupt sources' slots follow the first eight words of the table, one word per source bit:
// bit 0 is at 0x0C7FFF20 and bit 3 at 0x0C7FFF2C.
std::uint32_t sourceSlot(unsigned bit) {
    return kHandlerTable + 0x20 + 4 * bit;
}

// The processor state that record_handler saved in the image's memory, copied out by record(). The
// count tells whether the handler ran at all and whether it ran more than once.
struct Record {
    std::uint32_t regs[13];  // r0..r12
    std::uint32_t cpsr, lr, spsr, sp, count;
};

Record record(Firmware& fw) {
    Record r{};
    const std::uint32_t base = fw.symbol("rec_regs");
    // The image stores r1 to r12 first and r0 after them: r1 is at offset 0, r12 at 44 and r0 at
    // 48.
    for (unsigned n = 1; n <= 12; ++n) r.regs[n] = fw.read32(base + 4 * (n - 1));
    r.regs[0] = fw.read32(base + 48);
    r.cpsr = fw.read32(fw.symbol("rec_cpsr"));
    r.lr = fw.read32(fw.symbol("rec_lr"));
    r.spsr = fw.read32(fw.symbol("rec_spsr"));
    r.sp = fw.read32(fw.symbol("rec_sp"));
    r.count = fw.read32(fw.symbol("rec_count"));
    return r;
}

// Both ends are included. Register n must hold 0xC0DE0000 + n, for example 0xC0DE0005 in r5, so a
// lost or swapped register shows up by its number.
void expectPattern(const Record& r, unsigned first, unsigned last) {
    for (unsigned n = first; n <= last; ++n) {
        EXPECT_EQ(r.regs[n], 0xC0DE0000u + n) << "r" << n;
    }
}

// Gives a new machine that has not been booted. Callers run boot() first, which takes it through
// the boot firmware up to main's entry.
Firmware bootcheck(EntryMode mode = EntryMode::Svc) {
    return Firmware({.elf = Firmware::testImage("bootcheck"), .entryMode = mode});
}

}  // namespace

// Pairs the mode asked of the harness with the CPSR mode bits that must result.
struct EntryCase {
    EntryMode mode;
    std::uint32_t bits;
};

class EntryModeTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryModeTest, MainIsEnteredInTheRequestedModeOnThatModesStack) {
    const EntryCase c = GetParam();
    Firmware fw = bootcheck(c.mode);
    fw.boot();
    // boot() stops with the program counter on the image's entry, before main has executed
    // anything, so the registers are still as the boot firmware left them.
    EXPECT_EQ(fw.reg(15), 0x0C100000u);
    EXPECT_EQ(fw.cpsr() & 0x1F, c.bits);
    EXPECT_EQ(fw.cpsr() & 0xC0, 0xC0u) << "IRQ and FIQ disabled at entry";
    EXPECT_EQ(fw.reg(13), stackTop(c.bits));
    // Every exception mode has its stack top, whatever the entry mode.
    for (std::uint32_t mode : {kSvc, kUnd, kAbt, kIrq, kFiq, kSys}) {
        // Reads the r13 of modes other than the current one. User mode is covered by kSys, which
        // shares its register.
        EXPECT_EQ(fw.bankedReg(mode, 13), stackTop(mode)) << "mode " << std::hex << mode;
    }
    // main runs in that mode.
    fw.runFor(0.001);
    // Of the record main writes, the word at offset 0 holds the mode bits, offset 4 the stack
    // pointer, and offset 12 must be 1.
    const std::uint32_t entry = fw.symbol("entry_record");
    EXPECT_EQ(fw.read32(entry + 12), 1u);
    EXPECT_EQ(fw.read32(entry) & 0x1F, c.bits);
    EXPECT_EQ(fw.read32(entry + 4), stackTop(c.bits));
}

INSTANTIATE_TEST_SUITE_P(
    AllModes, EntryModeTest,
    ::testing::Values(EntryCase{EntryMode::Svc, kSvc}, EntryCase{EntryMode::Irq, kIrq},
                      EntryCase{EntryMode::Fiq, kFiq}, EntryCase{EntryMode::Abt, kAbt},
                      EntryCase{EntryMode::Und, kUnd}, EntryCase{EntryMode::Usr, kUsr},
                      EntryCase{EntryMode::Sys, kSys}));

TEST(BootFirmware, MainReturningIsReportedByTheBootFirmware) {
    Firmware fw = bootcheck();
    fw.boot();
    // main's link register points into the boot firmware, which reports the return.
    const std::uint32_t returned = fw.reg(14);
    EXPECT_LT(returned, 0x00200000u);
    // Jumping straight to the address in main's link register has the same effect as main
    // returning, without having to run main.
    EXPECT_THROW(fw.callAddress(returned), HarnessError);
    EXPECT_NE(fw.console().find("unhandled return from the image's entry"), std::string::npos)
        << fw.console();
}

// The expected link register is lrSymbol's address plus lrOffset, or lrOffset alone without a
// symbol. Registers below firstPatternRegister are not compared, which leaves r0 out of the data
// abort case.
struct ExceptionCase {
    const char* trigger;
    std::uint32_t slot;
    std::uint32_t mode;
    const char* lrSymbol;  // nullptr: the fixed address in lrOffset
    std::uint32_t lrOffset;
    unsigned firstPatternRegister;
};

class ExceptionDispatchTest : public ::testing::TestWithParam<ExceptionCase> {};

TEST_P(ExceptionDispatchTest, ReachesTheSlotsHandlerInTheExceptionsModeWithNothingChanged) {
    const ExceptionCase c = GetParam();
    Firmware fw = bootcheck();
    fw.boot();
    // The slot has to be written after boot(), because the boot firmware fills the table with its
    // default handlers.
    fw.write32(c.slot, fw.symbol("record_handler"));
    fw.call(c.trigger);
    const Record r = record(fw);
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(r.cpsr & 0x1F, c.mode);
    EXPECT_EQ(r.cpsr & 0x80, 0x80u) << "IRQ disabled on entry";
    const std::uint32_t expectedLr =
        (c.lrSymbol != nullptr ? fw.symbol(c.lrSymbol) : 0) + c.lrOffset;
    EXPECT_EQ(r.lr, expectedLr);
    EXPECT_EQ(r.spsr & 0x1F, kSvc) << "SPSR holds the interrupted mode";
    // The trigger functions push ten registers; SWI stays on that (supervisor) stack.
    const std::uint32_t expectedSp = c.mode == kSvc ? stackTop(kSvc) - 40 : stackTop(c.mode);
    EXPECT_EQ(r.sp, expectedSp)
        << "the dispatch leaves the stack pointer as the exception found it";
    expectPattern(r, c.firstPatternRegister, 12);
}

// The link register offsets follow the ARM rules: 4 past the instruction for SWI, undefined
// instruction and prefetch abort, 8 past it for a data abort. The prefetch abort thus comes from a
// fetch at 0x0A000000. The name generator drops the eight characters of "trigger_", leaving names
// such as "swi".
INSTANTIATE_TEST_SUITE_P(
    Exceptions, ExceptionDispatchTest,
    ::testing::Values(
        ExceptionCase{"trigger_swi", kHandlerTable + 0x08, kSvc, "swi_instruction", 4, 0},
        ExceptionCase{"trigger_undef", kHandlerTable + 0x04, kUnd, "undef_instruction", 4, 0},
        ExceptionCase{"trigger_pabort", kHandlerTable + 0x0C, kAbt, nullptr, 0x0A000004, 0},
        ExceptionCase{"trigger_dabort", kHandlerTable + 0x10, kAbt, "dabort_instruction", 8, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.trigger).substr(8); });

// One way of delivering an interrupt: the controller setup, the source to raise, and the table
// slot that must receive it. With fiq set, the source is routed to FIQ through INTMOD.
struct InterruptCase {
    const char* name;
    std::uint32_t intcon;
    bool fiq;
    unsigned source;
    std::uint32_t slot;
};

class InterruptDispatchTest : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptDispatchTest, ReachesTheSlotsHandlerWithTheInterruptedState) {
    const InterruptCase c = GetParam();
    Firmware fw = bootcheck();
    fw.boot();
    fw.write32(c.slot, fw.symbol("record_handler"));
    fw.write32(kINTCON, c.intcon);
    fw.write32(kINTMOD, c.fiq ? 1u << c.source : 0u);
    // Leaves only the tested source and the global bit unmasked. For source 0 the value is
    // 0x03FFFFFE.
    fw.write32(kINTMSK, ~((1u << c.source) | kBitGlobal) & 0x07FFFFFF);
    // The processor still has interrupts disabled here, so the request stays pending until
    // wait_interrupt enables them.
    fw.board().interrupts().raise(c.source);
    fw.call("wait_interrupt", {}, 0.01);
    const Record r = record(fw);
    const std::uint32_t mode = c.fiq ? kFiq : kIrq;
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(r.cpsr & 0x1F, mode);
    // On an interrupt the link register is 4 past the instruction to resume, so this places the
    // interruption at wait_loop.
    EXPECT_EQ(r.lr, fw.symbol("wait_loop") + 4);
    // Comparing the whole low byte, not just the mode, also proves that the I, F and Thumb bits
    // were clear.
    EXPECT_EQ(r.spsr & 0xFF, kSvc) << "interrupted in supervisor mode with IRQ and FIQ enabled";
    EXPECT_EQ(r.sp, stackTop(mode));
    expectPattern(r, 0, c.fiq ? 7 : 12);  // r8-r12 are banked in FIQ mode
}

// Vectored interrupts go to a slot per source, while the non-vectored IRQ and the FIQ share the
// slots at 0x18 and 0x1C, whatever the source.
INSTANTIATE_TEST_SUITE_P(
    Interrupts, InterruptDispatchTest,
    ::testing::Values(InterruptCase{"VectoredTimer0", 0x1, false, emu::soc::irq::TIMER0,
                                    sourceSlot(emu::soc::irq::TIMER0)},
                      InterruptCase{"VectoredEint0", 0x1, false, emu::soc::irq::EINT0,
                                    sourceSlot(emu::soc::irq::EINT0)},
                      InterruptCase{"VectoredAdc", 0x1, false, emu::soc::irq::ADC,
                                    sourceSlot(emu::soc::irq::ADC)},
                      InterruptCase{"VectoredKeypad", 0x1, false, emu::soc::irq::EINT1,
                                    sourceSlot(emu::soc::irq::EINT1)},
                      InterruptCase{"NonVectoredIrq", 0x5, false, emu::soc::irq::TIMER0,
                                    kHandlerTable + 0x18},
                      InterruptCase{"Fiq", 0x4, true, emu::soc::irq::TIMER0, kHandlerTable + 0x1C}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(BootFirmware, EveryVectoredSourceGoesThroughItsOwnSlot) {
    // Each source in turn, with only its own slot holding the recording handler: any other
    // slot would end in a boot-firmware default handler and make the call throw.
    for (unsigned source = 0; source < emu::soc::irq::SOURCE_COUNT; ++source) {
        // A new machine for each source starts from the default table and a zero count, so a count
        // of 1 can only come from this source.
        Firmware fw = bootcheck();
        fw.boot();
        fw.write32(sourceSlot(source), fw.symbol("record_handler"));
        fw.write32(kINTCON, 0x1);
        fw.write32(kINTMSK, ~((1u << source) | kBitGlobal) & 0x07FFFFFF);
        fw.board().interrupts().raise(source);
        EXPECT_NO_THROW(fw.call("wait_interrupt", {}, 0.01)) << "source " << source;
        EXPECT_EQ(fw.read32(fw.symbol("rec_count")), 1u) << "source " << source;
    }
}

TEST(BootFirmware, DefaultHandlersReportAndStop) {
    Firmware fw = bootcheck();
    fw.boot();
    try {
        fw.call("trigger_swi");
        // FAIL() records the failure and leaves the test, so a call that returns normally does not
        // reach the checks below.
        FAIL() << "the call returned";
    } catch (const HarnessError& error) {
        EXPECT_NE(std::string(error.what()).find("boot handler entered"), std::string::npos)
            << error.what();
    }
    char expected[80];
    std::snprintf(expected, sizeof expected,
                  "\n*** boot firmware: unhandled software interrupt at 0x%08x\n",
                  fw.symbol("swi_instruction"));
    // Compared as a whole, so any additional console output fails the test too.
    EXPECT_EQ(fw.console(), expected);
    const auto& report = fw.board().lastBootHandler();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->kind, 2u);
    // The report gives the SWI instruction itself, not the return address 4 bytes after it.
    EXPECT_EQ(report->address, fw.symbol("swi_instruction"));
    EXPECT_EQ(fw.cpsr() & 0x1F, kSvc) << "stopped in the exception's mode";
    // It stays stopped: running on prints nothing more.
    fw.runFor(0.01);
    EXPECT_EQ(fw.console(), expected);
}

TEST(BootFirmware, DefaultHandlerOfAnInterruptSourceNamesIt) {
    Firmware fw = bootcheck();
    fw.boot();
    fw.write32(kINTCON, 0x1);
    fw.write32(kINTMSK, ~((1u << emu::soc::irq::TIMER2) | kBitGlobal) & 0x07FFFFFF);
    fw.board().interrupts().raise(emu::soc::irq::TIMER2);
    EXPECT_THROW(fw.call("wait_interrupt", {}, 0.01), HarnessError);
    char expected[80];
    // The address reported is the instruction that was interrupted, 4 below the interrupt's link
    // register.
    std::snprintf(expected, sizeof expected, "unhandled interrupt TIMER2 at 0x%08x\n",
                  fw.symbol("wait_loop"));
    EXPECT_NE(fw.console().find(expected), std::string::npos) << fw.console();
}

TEST(BootFirmware, SlotIsReadAtEachDispatch) {
    Firmware fw = bootcheck();
    fw.boot();
    const std::uint32_t slot = kHandlerTable + 0x04;
    // Saving the boot firmware's own entry lets the test put it back later. Two recorded calls,
    // then a throw with the count still at 2, show that a changed slot takes effect at the next
    // exception.
    const std::uint32_t bootDefault = fw.read32(slot);
    fw.write32(slot, fw.symbol("record_handler"));
    fw.call("trigger_undef");
    fw.call("trigger_undef");
    EXPECT_EQ(fw.read32(fw.symbol("rec_count")), 2u);
    fw.write32(slot, bootDefault);
    EXPECT_THROW(fw.call("trigger_undef"), HarnessError);
    EXPECT_EQ(fw.read32(fw.symbol("rec_count")), 2u);
}

TEST(BootFirmware, WatchdogRunsFromResetAndResetsTheBoard) {
    // The boot firmware leaves the watchdog running (the image stops it): an image that never
    // does is reset after 0x8000 ticks of MCLK / 129 / 16, about 8.4 s at 8 MHz.
    Firmware fw = bootcheck();
    fw.boot();
    // 32768 x 129 x 16 = 67,633,152 cycles, or 8.45 s at 8 MHz. The two runs stop at 8.3 s and 8.6
    // s, one on each side of the first reset and far from a second.
    fw.runFor(8.3);
    EXPECT_EQ(fw.board().watchdogResets(), 0u);
    fw.runFor(0.3);
    EXPECT_EQ(fw.board().watchdogResets(), 1u);
    bool reset = false;
    for (const auto& event : fw.events())
        reset = reset || (event.device == "reset" && event.state == "watchdog");
    EXPECT_TRUE(reset);
}
