// Start-up, banner and fatal errors of the board-support library, run on the emulated board
// with the bring-up test image: what the console shows, where the stacks end up, what the
// latch and the LEDs do.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bringup_test_image.h"
#include "harness/harness.h"

using emu::harness::EntryMode;
using emu::harness::Firmware;

namespace {

constexpr std::uint32_t SVCSTACK = 0x0C7FF100;
constexpr std::uint32_t UNDSTACK = 0x0C7FF200;
constexpr std::uint32_t ABTSTACK = 0x0C7FF300;
constexpr std::uint32_t IRQSTACK = 0x0C7FF400;
constexpr std::uint32_t FIQSTACK = 0x0C7FF500;
constexpr std::uint32_t RAM_SIZE = 8 * 1024 * 1024;
constexpr std::uint32_t CLKCON = 0x01D80004;
// An address in the device window where nothing answers.
constexpr std::uint32_t UNMAPPED = 0x0A000000;

using bringup_test::kReady;

using bringup_test::imageOptions;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string hex(std::uint32_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// The banner as the image's own link symbols and a normal start at 64 MHz give it; the
// build date and compiler lines are patterns (they depend on the build).
std::vector<std::string> expectedBanner(Firmware& fw) {
    const std::uint32_t codeStart = fw.symbol("_code_start");
    const std::uint32_t codeEnd = fw.symbol("_code_end");
    const std::uint32_t codeSize = fw.symbol("_code_size");
    const std::uint32_t dataStart = fw.symbol("_data_start");
    const std::uint32_t dataEnd = fw.symbol("_data_end");
    const std::uint32_t dataSize = fw.symbol("_data_size");
    const std::uint32_t totalSize = fw.symbol("_total_size");
    const std::string stars(43, '*');
    auto size = [](std::uint32_t bytes) {
        return std::to_string(bytes / 1024) + "KB (" + std::to_string(bytes) + " B";
    };
    return {
        stars,
        "",
        "Tolv Firmware 0.01",
        "Equipo S3CEV40",
        "",
        "Compilado: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9][0-9]? [0-9]{4} "
        "\\([0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\)",
        "- Compilador \\.{9} GCC [0-9]+\\.[0-9]+\\.[0-9]+.*",
        "- Plataforma ......... Embest S3CEV40",
        "- Procesador ......... S3C44B0X (ARM7TDMI)",
        "    Estado ........... ARM",
        "    Modo ............. SVC",
        "    Int. IRQ ......... Habilitadas",
        "    Int. FIQ ......... Deshabilitadas",
        "- Frecuencia ......... 64 MHz",
        "- Memoria Cache ...... Deshabilitada",
        "- Memoria ROM ........ 2 MB",
        "- Memoria RAM ........ 8 MB",
        "- Consola ............ UART0 (por pooling)",
        "",
        "Memoria total usada: " + size(totalSize) + ", " +
            std::to_string(totalSize * 100 / RAM_SIZE) + "%)",
        "- Programa ........... " + size(codeSize) + ")",
        "    Dir. de inicio ... 0x" + hex(codeStart),
        "    Dir. de fin ...... 0x" + hex(codeEnd - 1),
        "- Datos globales ..... " + size(dataSize) + ")",
        "    Dir. de inicio ... 0x" + hex(dataStart),
        "    Dir. de fin ...... 0x" + hex(dataEnd - 1),
        "",
        stars,
    };
}

constexpr std::size_t DATE_LINE = 5;
constexpr std::size_t COMPILER_LINE = 6;

TEST(Banner, NormalStartPrintsEveryLineFromTheImagesOwnSymbols) {
    Firmware fw(imageOptions());
    ASSERT_TRUE(fw.runUntilConsole(kReady, 10.0)) << fw.console();
    const std::vector<std::string> expected = expectedBanner(fw);
    const std::vector<std::string> seen = splitLines(fw.console());
    ASSERT_GE(seen.size(), expected.size()) << fw.console();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i == DATE_LINE || i == COMPILER_LINE) {
            EXPECT_TRUE(std::regex_match(seen[i], std::regex(expected[i])))
                << "line " << i << ": " << seen[i];
        } else {
            EXPECT_EQ(seen[i], expected[i]) << "line " << i;
        }
    }
    // The banner is the first thing on the console and ends with its line of stars and a
    // line feed; the image's own verdict follows.
    EXPECT_EQ(fw.console().rfind(std::string(43, '*') + "\n", 0), 0u);
    EXPECT_NE(fw.console().find(std::string(43, '*') + "\n\nPILA OK"), std::string::npos);
    EXPECT_EQ(fw.mclk(), 64000000u);
    EXPECT_EQ(fw.read32(CLKCON), 0x7FF8u);
}

// The frequency line truncates, and the cache line names the mode SYSCFG holds (mode 2
// names nothing). The values are changed just before the banner is printed.
TEST(Banner, FrequencyAndCacheLinesFollowTheHardware) {
    struct Case {
        std::uint32_t syscfg;
        std::uint32_t mclk;
        std::string cacheLine;
        std::string frequencyLine;
    };
    const std::vector<Case> cases = {
        {0x0, 63999999, "- Memoria Cache ...... Deshabilitada", "- Frecuencia ......... 63 MHz"},
        {0x2, 64000000, "- Memoria Cache ...... 4 KB", "- Frecuencia ......... 64 MHz"},
        {0x6, 64000000, "- Memoria Cache ...... 8 KB", "- Frecuencia ......... 64 MHz"},
        {0x4, 8000000, "- Memoria Cache ...... ", "- Frecuencia ......... 8 MHz"},
    };
    for (const Case& c : cases) {
        Firmware fw(imageOptions());
        // uart0_init runs right before the banner.
        fw.onEntry("uart0_init", [&] {
            fw.write32(0x01C00000, c.syscfg);
            fw.write32(fw.symbol("mclk"), c.mclk);
        });
        ASSERT_TRUE(fw.runUntilConsole(kReady, 10.0));
        const std::vector<std::string> lines = splitLines(fw.console());
        ASSERT_GT(lines.size(), 14u);
        EXPECT_EQ(lines[13], c.frequencyLine);
        EXPECT_EQ(lines[14], c.cacheLine);
    }
}

// sys_init's own register writes, in order, followed by the two passes of the port set-up;
// the handler slots are written in table order, never pISR_RESET or the reserved word.
TEST(SysInit, WritesTheStartUpRegistersInOrder) {
    Firmware fw(imageOptions());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    std::vector<std::uint32_t> slots;
    fw.watchWrites(0x01C00000, 0x02000000,
                   [&](std::uint32_t address, unsigned, std::uint32_t value, std::uint32_t pc) {
                       if (pc >= 0x0C100000 && pc < 0x0C200000) {
                           writes.emplace_back(address, value);
                       }
                   });
    fw.watchWrites(0x0C7FFF00, 0x0C7FFF88,
                   [&](std::uint32_t address, unsigned, std::uint32_t, std::uint32_t pc) {
                       if (pc >= 0x0C100000 && pc < 0x0C200000) {
                           slots.push_back(address - 0x0C7FFF00);
                       }
                   });
    ASSERT_TRUE(fw.runUntilConsole(kReady, 10.0));

    const std::vector<std::pair<std::uint32_t, std::uint32_t>> system = {
        {0x01D30000, 0},           // WTCON
        {0x01E0000C, 0xFFFFFFFF},  // INTMSK
        {0x01D8000C, 0xFFF},       // LOCKTIME
        {0x01D80000, 0x38021},     // PLLCON
        {0x01D80008, 8},           // CLKSLOW
        {0x01D80004, 0x7FF8},      // CLKCON
        {0x01C40000, 0x8000001B},  // SBUSCON
        {0x01C00000, 0},           // SYSCFG
        {0x01E00014, 0x1F1B},      // I_PMST
        {0x01E00010, 0x1B1B1B1B},  // I_PSLV
        {0x01E00008, 0},           // INTMOD
        {0x01D20054, 0xFFFFFFFF},  // EXTINTPND
        {0x01E00024, 0xFFFFFFFF},  // I_ISPC
        {0x01E00000, 1},           // INTCON
    };
    // Port registers: PDATA PCONA PDATB PCONB PDATC PCONC PUPC PDATD PCOND PUPD PDATE PCONE
    // PUPE PDATF PCONF PUPF PDATG PCONG PUPG SPUCR EXTINT.
    const std::uint32_t ports[21] = {0x04, 0x00, 0x0C, 0x08, 0x14, 0x10, 0x18,
                                     0x20, 0x1C, 0x24, 0x2C, 0x28, 0x30, 0x38,
                                     0x34, 0x3C, 0x44, 0x40, 0x48, 0x4C, 0x50};
    const std::uint32_t first[21] = {
        0xFFFFFFFF, 0xFE,       0xFFFFFFFF, 0x14F,      0xFFFFFFFF, 0x55555555, 0xFFFFFFFF,
        0xFFFFFFFF, 0x5555,     0xFFFFFFFF, 0xFFFFFFFF, 0x15555,    0xFFFFFFFF, 0xFFFFFFFF,
        0x2555,     0xFFFFFFFF, 0xFFFFFFFF, 0x5555,     0xFFFFFFFF, 0x7,        0x22222222};
    const std::uint32_t second[21] = {
        0xFFFFFFFF, 0xFE,   0xFFFFFFFF, 0x14F,      0xFFFFFFFF, 0x5FF555FF, 0x94FB,
        0xFFFFFFFF, 0xAAAA, 0xFF,       0xFFFFFFFF, 0x255A9,    0xFB,       0xFFFFFFFF,
        0x251A,     0x74,   0xFFFFFFFF, 0xF5FF,     0x30,       0x7,        0x22000220};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = system;
    for (const std::uint32_t* pass : {first, second}) {
        for (int i = 0; i < 21; ++i) {
            expected.emplace_back(0x01D20000 + ports[i], pass[i]);
        }
    }
    ASSERT_GE(writes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(writes[i].first, expected[i].first) << "write " << i;
        EXPECT_EQ(writes[i].second, expected[i].second) << "write " << i;
    }

    const std::vector<std::uint32_t> slotOrder = {0x08, 0x04, 0x18, 0x1C, 0x0C, 0x10, 0x20, 0x24,
                                                  0x28, 0x2C, 0x30, 0x34, 0x38, 0x3C, 0x40, 0x44,
                                                  0x48, 0x4C, 0x50, 0x54, 0x58, 0x5C, 0x60, 0x64,
                                                  0x68, 0x6C, 0x70, 0x74, 0x78, 0x7C, 0x80, 0x84};
    EXPECT_EQ(slots, slotOrder);
    // Every source is still masked when sys_init returns.
    EXPECT_EQ(fw.read32(0x01E0000C), 0xFFFFFFFFu);
}

// --- The start-up's entry code ----------------------------------------------------------------

// The registers an ARM instruction writes (bit n for rn; r15 left out) and, for a push onto
// the full-descending stack (STMDB sp!), the registers it saves. Anything this does not
// know is reported, so that the check below never passes over an instruction it cannot
// judge.
struct Effect {
    bool known = true;
    std::uint32_t written = 0;
    std::uint32_t pushed = 0;
    bool endsCode = false;  // an unconditional branch: what follows is not run from here
};

Effect effectOf(std::uint32_t insn) {
    const bool always = (insn >> 28) == 0xE;
    const std::uint32_t rd = 1u << ((insn >> 12) & 0xF);
    const std::uint32_t rn = 1u << ((insn >> 16) & 0xF);
    const bool load = (insn >> 20) & 1;
    Effect e;
    if ((insn & 0x0FFFFFF0) == 0x012FFF10) {  // BX
        e.endsCode = always;
    } else if (((insn >> 25) & 7) == 5) {  // B, BL
        const bool link = (insn >> 24) & 1;
        e.written = link ? 1u << 14 : 0;
        e.endsCode = always && !link;
    } else if ((insn & 0x0FBF0FFF) == 0x010F0000) {  // MRS
        e.written = rd;
    } else if ((insn & 0x0DB0F000) == 0x0120F000) {  // MSR: the status register only
    } else if ((insn & 0x0F0000F0) == 0x00000090 || (insn & 0x0E000090) == 0x00000090 ||
               (insn & 0x0FB00FF0) == 0x01000090) {
        e.known = false;  // multiplies, half-word transfers and swaps: not in the entry code
    } else if (((insn >> 26) & 3) == 0) {  // data processing
        const std::uint32_t opcode = (insn >> 21) & 0xF;
        e.written = opcode >= 8 && opcode <= 11 ? 0 : rd;  // TST TEQ CMP CMN write nothing
    } else if (((insn >> 26) & 3) == 1) {                  // LDR, STR
        const bool writeback = !((insn >> 24) & 1) || ((insn >> 21) & 1);
        e.written = (load ? rd : 0) | (writeback ? rn : 0);
    } else if (((insn >> 25) & 7) == 4) {  // LDM, STM
        const std::uint32_t list = insn & 0xFFFF;
        const bool writeback = (insn >> 21) & 1;
        e.written = (load ? list : 0) | (writeback ? rn : 0);
        const bool pushOnSp = !load && writeback && ((insn >> 16) & 0xF) == 13 &&
                              ((insn >> 23) & 3) == 2;  // decrement before
        if (pushOnSp) e.pushed = list;
    } else {
        e.known = false;
    }
    e.written &= 0x7FFF;
    return e;
}

// From each entry, in program order up to the first unconditional branch: no instruction
// writes a register that must keep the caller's (or the exception's) value before a push
// onto the stack has saved it. sys_init keeps main's r4-r12 and its own return address;
// sys_recovery saves them first; a default handler keeps every register, lr above all,
// until it has pushed them.
TEST(StartUpCode, EntryRoutinesWriteNoRegisterTheyMustKeepBeforeSavingIt) {
    Firmware fw(imageOptions());
    fw.boot();
    constexpr std::uint32_t R4_TO_R12 = 0x1FF0, LR = 1u << 14, R0_TO_R12 = 0x1FFF;
    std::vector<std::pair<std::string, std::uint32_t>> routines{{"sys_init", R4_TO_R12 | LR},
                                                                {"sys_recovery", R4_TO_R12 | LR}};
    for (const char* source :
         {"SWI",    "UNDEF",  "IRQ",    "FIQ",    "PABORT",   "DABORT", "ADC",    "RTC",
          "UTXD1",  "UTXD0",  "SIO",    "IIC",    "URXD1",    "URXD0",  "TIMER5", "TIMER4",
          "TIMER3", "TIMER2", "TIMER1", "TIMER0", "UERR01",   "WDT",    "BDMA1",  "BDMA0",
          "ZDMA1",  "ZDMA0",  "TICK",   "PB",     "ETHERNET", "TS",     "KEYPAD", "USB"}) {
        routines.emplace_back(std::string("isr_") + source + "_dummy", R0_TO_R12 | LR);
    }
    for (const auto& [name, mustKeep] : routines) {
        SCOPED_TRACE(name);
        const std::uint32_t begin = fw.symbol(name);
        const std::uint32_t end = begin + fw.symbolSize(name);
        ASSERT_GT(end, begin) << "the routine has no size";
        std::uint32_t kept = mustKeep;
        bool ended = false;
        for (std::uint32_t at = begin; at < end && kept != 0 && !ended; at += 4) {
            const std::uint32_t insn = fw.read32(at);
            const Effect e = effectOf(insn);
            ASSERT_TRUE(e.known) << "unexpected instruction 0x" << hex(insn) << " at 0x" << hex(at);
            EXPECT_EQ(e.written & kept, 0u)
                << "0x" << hex(insn) << " at 0x" << hex(at) << " overwrites registers 0x"
                << hex(e.written & kept) << " before they are saved";
            kept &= ~e.pushed;
            ended = e.endsCode;
        }
    }
}

// --- Start in an exception mode ---------------------------------------------------------------

struct EntryCase {
    EntryMode mode;
    std::uint32_t modeBits;
    std::uint32_t stackTop;
    std::uint32_t distance;  // from the mode's stack top down to SVCSTACK
};

class ExceptionModeStart : public testing::TestWithParam<EntryCase> {};

// main's 1536-byte array reaches deeper than any distance between the stacks, so the move
// copies a stack that overlaps its target.
TEST_P(ExceptionModeStart, MovesTheLiveStackOntoTheSupervisorStack) {
    const EntryCase c = GetParam();
    Firmware fw(imageOptions(c.mode));
    ASSERT_TRUE(fw.runUntilConsole(kReady, 10.0)) << fw.console();
    const std::string& console = fw.console();
    EXPECT_NE(console.find("\n    Modo ............. SVC\n"), std::string::npos) << console;
    const std::uint32_t before = fw.read32(fw.symbol("pattern_address_before"));
    EXPECT_GT(c.stackTop - before, c.distance) << "the live stack must be deeper than the move";
    const std::string verdict =
        "\nPILA OK 0x" + hex(before) + " 0x" + hex(before - c.distance) + "\n";
    EXPECT_NE(console.find(verdict), std::string::npos) << console;
    EXPECT_EQ(fw.bankedReg(c.modeBits, 13), c.stackTop) << "the entry mode's stack is empty";
    EXPECT_EQ(fw.cpsr() & 0x1F, 0x13u);
    EXPECT_LE(fw.reg(13), SVCSTACK);
    EXPECT_EQ(fw.mclk(), 64000000u);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExceptionModeStart,
                         testing::Values(EntryCase{EntryMode::Irq, 0x12, IRQSTACK, 0x300},
                                         EntryCase{EntryMode::Fiq, 0x11, FIQSTACK, 0x400},
                                         EntryCase{EntryMode::Abt, 0x17, ABTSTACK, 0x200},
                                         EntryCase{EntryMode::Und, 0x1B, UNDSTACK, 0x100}),
                         [](const auto& paramInfo) {
                             switch (paramInfo.param.mode) {
                                 case EntryMode::Irq:
                                     return std::string("Irq");
                                 case EntryMode::Fiq:
                                     return std::string("Fiq");
                                 case EntryMode::Abt:
                                     return std::string("Abt");
                                 default:
                                     return std::string("Und");
                             }
                         });

TEST(ExceptionModeStart, SupervisorStartKeepsTheStackWhereItIs) {
    Firmware fw(imageOptions());
    ASSERT_TRUE(fw.runUntilConsole(kReady, 10.0));
    const std::uint32_t before = fw.read32(fw.symbol("pattern_address_before"));
    EXPECT_NE(fw.console().find("\nPILA OK 0x" + hex(before) + " 0x" + hex(before) + "\n"),
              std::string::npos)
        << fw.console();
    EXPECT_EQ(fw.bankedReg(0x12, 13), IRQSTACK);
}

TEST(ExceptionModeStart, UserOrSystemModeStopsBeforeAnythingIsShown) {
    for (EntryMode mode : {EntryMode::Usr, EntryMode::Sys}) {
        Firmware fw(imageOptions(mode));
        fw.runFor(0.5);
        EXPECT_EQ(fw.console(), "");
        for (const auto& event : fw.events()) {
            EXPECT_NE(event.device, "segs") << "the display was touched";
        }
        EXPECT_NE(fw.mclk(), 64000000u) << "the PLL was programmed";
        // Still in the entry mode, looping before the clocks are set up.
        const std::uint32_t modeBits = fw.cpsr() & 0x1F;
        EXPECT_EQ(modeBits, mode == EntryMode::Usr ? 0x10u : 0x1Fu);
    }
}

// --- Fatal errors -----------------------------------------------------------------------------

struct FatalCase {
    const char* name;
    const char* start;  // routine of the test image the PC is set to
    std::uint32_t r0;   // its argument
    const char* handler;
    std::uint8_t latch;  // the code's digit on the display
    // The reported address: the symbol plus an offset (the undefined instruction and the
    // SWI report the next instruction), or a fixed address.
    const char* addressSymbol;
    std::uint32_t addressOffset;
};

class FatalError : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalError, ReportsOnTheConsoleAndBlinksTheCode) {
    const FatalCase c = GetParam();
    Firmware fw(imageOptions());
    ASSERT_TRUE(fw.runUntilConsole(kReady, 10.0));
    const std::size_t reportStart = fw.console().size();
    const std::size_t eventsStart = fw.events().size();
    fw.setReg(0, c.r0);
    fw.setReg(15, fw.symbol(c.start));
    fw.runFor(0.3);

    const std::uint32_t address =
        (c.addressSymbol != nullptr ? fw.symbol(c.addressSymbol) : 0) + c.addressOffset;
    EXPECT_EQ(fw.console().substr(reportStart), std::string("\n\n*** ERROR FATAL: ejecutando ") +
                                                    c.handler + "\n*** DIRECCION: 0x" +
                                                    hex(address));

    // From the report on: the digit with both LEDs lit, then dark with both LEDs dark, over
    // and over.
    char digit[8];
    std::snprintf(digit, sizeof digit, "0x%02x", c.latch);
    std::vector<std::string> blink;
    for (std::size_t i = eventsStart; i < fw.events().size(); ++i) {
        const auto& event = fw.events()[i];
        if (event.device == "segs" || event.device == "leds") {
            blink.push_back(event.device + " " + event.state);
        }
    }
    ASSERT_GE(blink.size(), 12u) << "too few blinks in 0.3 s";
    const std::vector<std::string> cycle = {std::string("segs ") + digit, "leds 1 1", "segs 0xff",
                                            "leds 0 0"};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(blink[i], cycle[i % 4]) << "event " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, FatalError,
                         testing::Values(FatalCase{"Undefined", "fault_undef", 0, "isr_UNDEF_dummy",
                                                   0x9F, "fault_undef", 4},
                                         FatalCase{"Swi", "fault_swi", 0, "isr_SWI_dummy", 0x12,
                                                   "fault_swi", 4},
                                         FatalCase{"PrefetchAbort", "fault_pabort", UNMAPPED,
                                                   "isr_PABORT_dummy", 0x9C, nullptr, UNMAPPED},
                                         FatalCase{"DataAbort", "fault_dabort", UNMAPPED,
                                                   "isr_DABORT_dummy", 0x54, "fault_dabort", 0},
                                         FatalCase{"Timer2Interrupt", "fault_timer2", 0,
                                                   "isr_TIMER2_dummy", 0x70, "idle_here", 0}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Every slot but pISR_RESET and the reserved word holds its default handler after start-up.
TEST(FatalError, EverySlotHoldsItsDefaultHandler) {
    Firmware fw(imageOptions());
    ASSERT_TRUE(fw.runUntilConsole(kReady, 10.0));
    const std::vector<std::pair<std::uint32_t, const char*>> slots = {
        {0x04, "isr_UNDEF_dummy"},  {0x08, "isr_SWI_dummy"},      {0x0C, "isr_PABORT_dummy"},
        {0x10, "isr_DABORT_dummy"}, {0x18, "isr_IRQ_dummy"},      {0x1C, "isr_FIQ_dummy"},
        {0x20, "isr_ADC_dummy"},    {0x24, "isr_RTC_dummy"},      {0x28, "isr_UTXD1_dummy"},
        {0x2C, "isr_UTXD0_dummy"},  {0x30, "isr_SIO_dummy"},      {0x34, "isr_IIC_dummy"},
        {0x38, "isr_URXD1_dummy"},  {0x3C, "isr_URXD0_dummy"},    {0x40, "isr_TIMER5_dummy"},
        {0x44, "isr_TIMER4_dummy"}, {0x48, "isr_TIMER3_dummy"},   {0x4C, "isr_TIMER2_dummy"},
        {0x50, "isr_TIMER1_dummy"}, {0x54, "isr_TIMER0_dummy"},   {0x58, "isr_UERR01_dummy"},
        {0x5C, "isr_WDT_dummy"},    {0x60, "isr_BDMA1_dummy"},    {0x64, "isr_BDMA0_dummy"},
        {0x68, "isr_ZDMA1_dummy"},  {0x6C, "isr_ZDMA0_dummy"},    {0x70, "isr_TICK_dummy"},
        {0x74, "isr_PB_dummy"},     {0x78, "isr_ETHERNET_dummy"}, {0x7C, "isr_TS_dummy"},
        {0x80, "isr_KEYPAD_dummy"}, {0x84, "isr_USB_dummy"},
    };
    for (const auto& [offset, handler] : slots) {
        EXPECT_EQ(fw.read32(0x0C7FFF00 + offset), fw.symbol(handler)) << handler;
    }
}

// The three sources that share code F are told apart by their message, and the address is
// printed without leading zeros. Entered directly in IRQ mode as the boot firmware would.
TEST(FatalError, SharedCodesDifferByMessage) {
    for (const char* handler : {"isr_SIO_dummy", "isr_ETHERNET_dummy", "isr_USB_dummy"}) {
        Firmware fw(imageOptions());
        ASSERT_TRUE(fw.runUntilConsole(kReady, 10.0));
        const std::size_t reportStart = fw.console().size();
        const std::uint32_t status = fw.cpsr();
        fw.setCpsr((status & ~0x1Fu) | 0x80u | 0x12u);  // IRQ mode, IRQ disabled
        fw.setReg(14, 0x0C100000 + 4);                  // as if interrupted at 0x0C100000
        fw.setReg(15, fw.symbol(handler));
        fw.runFor(0.05);
        EXPECT_EQ(fw.console().substr(reportStart),
                  std::string("\n\n*** ERROR FATAL: ejecutando ") + handler +
                      "\n*** DIRECCION: 0xc100000");
        EXPECT_TRUE(fw.segsLatch() == 0x78 || fw.segsLatch() == 0xFF);
        bool shownF = false;
        for (const auto& event : fw.events()) {
            shownF = shownF || (event.device == "segs" && event.state == "0x78");
        }
        EXPECT_TRUE(shownF) << handler;
    }
}

// --- Allocator and idle -----------------------------------------------------------------------

TEST(Getmem, HandsOutAlignedBlocksAfterTheImage) {
    Firmware fw(imageOptions());
    ASSERT_TRUE(fw.runUntilConsole(kReady, 10.0));
    const std::uint32_t end = fw.symbol("_image_end");
    const std::uint32_t first = fw.call("getmem", {5});
    EXPECT_EQ(first, (end + 3) & ~3u);
    EXPECT_EQ(fw.call("getmem", {1}), first + 8);   // 5 bytes rounded up to 8
    EXPECT_EQ(fw.call("getmem", {0}), first + 12);  // 1 byte rounded up to 4
    EXPECT_EQ(fw.call("getmem", {0}), first + 12);  // an empty block takes nothing
    EXPECT_EQ(fw.call("getmem", {3}), first + 12);
    EXPECT_EQ(fw.call("getmem", {4}), first + 16);
}

TEST(Sleep, IdlesUntilAnInterruptArrives) {
    Firmware fw(imageOptions());
    ASSERT_TRUE(fw.runUntilConsole(kReady, 10.0));
    // A one-shot timer-0 alarm 100 ms from now ends the idle period.
    fw.call("timer0_open_ms", {fw.symbol("isr_count_timer0"), 100, 0});
    const double start = fw.seconds();
    const std::uint64_t instructionsBefore = fw.instructions();
    fw.call("sleep", {}, 1.0);
    EXPECT_NEAR(fw.seconds() - start, 0.1, 0.002);
    EXPECT_EQ(fw.read32(fw.symbol("timer0_interrupts")), 1u);
    EXPECT_LT(fw.instructions() - instructionsBefore, 10000u) << "the processor kept running";
    EXPECT_EQ(fw.read32(CLKCON) & 0x4, 0u);
}

}  // namespace
