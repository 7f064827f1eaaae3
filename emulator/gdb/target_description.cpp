/*
 * Describes the processor's registers to gdb from a single table. An entry's position is its
 * remote number, buildXml() writes the table out as the description document, and readRegister()
 * and writeRegister() turn an entry's kind, index and mode into the matching cpu call. Since the
 * numbers gdb is told and the entries registers() hands out come from the same table, the two
 * cannot drift apart.
 */
#include "gdb/target_description.h"

#include <array>

namespace emu::gdb {

namespace {

using Kind = RegisterInfo::Kind;
using cpu::Mode;

// Order matters: 0-15 are r0-pc, 16 is cpsr and the banked copies start at 17, a position
// buildXml() has written in as a number. For Current and Cpsr entries the mode is only a filler,
// as reads and writes ignore it; for Cpsr and Spsr entries the index is.
constexpr std::array<RegisterInfo, 44> kRegisters{{
    {"r0", Kind::Current, 0, Mode::Usr},
    {"r1", Kind::Current, 1, Mode::Usr},
    {"r2", Kind::Current, 2, Mode::Usr},
    {"r3", Kind::Current, 3, Mode::Usr},
    {"r4", Kind::Current, 4, Mode::Usr},
    {"r5", Kind::Current, 5, Mode::Usr},
    {"r6", Kind::Current, 6, Mode::Usr},
    {"r7", Kind::Current, 7, Mode::Usr},
    {"r8", Kind::Current, 8, Mode::Usr},
    {"r9", Kind::Current, 9, Mode::Usr},
    {"r10", Kind::Current, 10, Mode::Usr},
    {"r11", Kind::Current, 11, Mode::Usr},
    {"r12", Kind::Current, 12, Mode::Usr},
    {"sp", Kind::Current, 13, Mode::Usr},
    {"lr", Kind::Current, 14, Mode::Usr},
    {"pc", Kind::Current, 15, Mode::Usr},
    {"cpsr", Kind::Cpsr, 0, Mode::Usr},
    // User and system mode's copies of the registers FIQ mode banks.
    {"r8_usr", Kind::Banked, 8, Mode::Usr},
    {"r9_usr", Kind::Banked, 9, Mode::Usr},
    {"r10_usr", Kind::Banked, 10, Mode::Usr},
    {"r11_usr", Kind::Banked, 11, Mode::Usr},
    {"r12_usr", Kind::Banked, 12, Mode::Usr},
    {"sp_usr", Kind::Banked, 13, Mode::Usr},
    {"lr_usr", Kind::Banked, 14, Mode::Usr},
    {"r8_fiq", Kind::Banked, 8, Mode::Fiq},
    {"r9_fiq", Kind::Banked, 9, Mode::Fiq},
    {"r10_fiq", Kind::Banked, 10, Mode::Fiq},
    {"r11_fiq", Kind::Banked, 11, Mode::Fiq},
    {"r12_fiq", Kind::Banked, 12, Mode::Fiq},
    {"sp_fiq", Kind::Banked, 13, Mode::Fiq},
    {"lr_fiq", Kind::Banked, 14, Mode::Fiq},
    {"spsr_fiq", Kind::Spsr, 0, Mode::Fiq},
    {"sp_irq", Kind::Banked, 13, Mode::Irq},
    {"lr_irq", Kind::Banked, 14, Mode::Irq},
    {"spsr_irq", Kind::Spsr, 0, Mode::Irq},
    {"sp_svc", Kind::Banked, 13, Mode::Svc},
    {"lr_svc", Kind::Banked, 14, Mode::Svc},
    {"spsr_svc", Kind::Spsr, 0, Mode::Svc},
    {"sp_abt", Kind::Banked, 13, Mode::Abt},
    {"lr_abt", Kind::Banked, 14, Mode::Abt},
    {"spsr_abt", Kind::Spsr, 0, Mode::Abt},
    {"sp_und", Kind::Banked, 13, Mode::Und},
    {"lr_und", Kind::Banked, 14, Mode::Und},
    {"spsr_und", Kind::Spsr, 0, Mode::Und},
}};

std::string buildXml() {
    std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
        "<target version=\"1.0\">\n"
        "  <architecture>armv4t</architecture>\n"
        "  <feature name=\"org.gnu.gdb.arm.core\">\n";
    for (std::size_t number = 0; number < kRegisters.size(); ++number) {
        const RegisterInfo& info = kRegisters[number];
        // Entry 17, r8_usr, is the first banked one, so the core feature ends before it and the
        // second begins. An entry inserted earlier in the table must move this number and the one
        // in the group test below.
        if (number == 17) {
            xml += "  </feature>\n  <feature name=\"org.s3cev40.arm.banked\">\n";
        }
        std::string type = "uint32";
        // Only the current sp and pc get pointer types; banked stack pointers such as sp_irq stay
        // uint32 because their kind is Banked.
        if (info.kind == Kind::Current && info.index == 13) type = "data_ptr";
        if (info.kind == Kind::Current && info.index == 15) type = "code_ptr";
        xml += "    <reg name=\"" + std::string(info.name) + "\" bitsize=\"32\" type=\"" + type +
               "\" regnum=\"" + std::to_string(number) + "\"";
        if (number >= 17) xml += " group=\"banked\"";
        xml += "/>\n";
    }
    xml += "  </feature>\n</target>\n";
    return xml;
}

}  // namespace

std::span<const RegisterInfo> registers() {
    return kRegisters;
}

std::uint32_t readRegister(const cpu::Arm7tdmi& cpu, const RegisterInfo& info) {
    switch (info.kind) {
        case Kind::Current:
            return cpu.reg(info.index);
        case Kind::Cpsr:
            return cpu.cpsr();
        case Kind::Banked:
            return cpu.bankedReg(info.mode, info.index);
        case Kind::Spsr:
            return cpu.bankedSpsr(info.mode);
    }
    // Reached only if the kind holds a value outside the enumeration; each named kind returns from
    // the switch.
    return 0;
}

void writeRegister(cpu::Arm7tdmi& cpu, const RegisterInfo& info, std::uint32_t value) {
    switch (info.kind) {
        case Kind::Current:
            cpu.setReg(info.index, value);
            break;
        case Kind::Cpsr:
            cpu.setCpsr(value);
            break;
        case Kind::Banked:
            cpu.setBankedReg(info.mode, info.index, value);
            break;
        case Kind::Spsr:
            cpu.setBankedSpsr(info.mode, value);
            break;
    }
}

// The reference stays valid after the call, since it refers to a static string and not to a
// temporary.
const std::string& targetDescriptionXml() {
    // Built once per call site's first use; immutable afterwards (no mutable global state).
    static const std::string xml = buildXml();
    return xml;
}

}  // namespace emu::gdb
