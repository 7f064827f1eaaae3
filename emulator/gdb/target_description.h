// The registers the gdb server offers, in the order of their remote numbers (the order of
// the `g` packet), and the target description (XML) that tells gdb about them: the ARM
// core feature (r0-r15 and the CPSR) and a feature with the banked copies of every mode
// (r8_usr..lr_usr, r8_fiq..spsr_fiq, sp_irq..spsr_und), which gdb shows with
// `info registers banked` or by name ($sp_irq).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cpu/arm7tdmi.h"

namespace emu::gdb {

struct RegisterInfo {
    enum class Kind {
        Current,  // r0-r15 as the current mode sees them (`index` 0-15)
        Cpsr,
        Banked,  // r8-r14 (`index`) as seen in `mode`
        Spsr,    // the saved PSR of `mode`
    };
    std::string_view name;
    Kind kind;
    unsigned index;
    cpu::Mode mode;
};

// Every register, index = remote register number.
std::span<const RegisterInfo> registers();

// The register's value / a write to it (writes to r15 set the next instruction's address;
// CPSR writes switch banks).
std::uint32_t readRegister(const cpu::Arm7tdmi& cpu, const RegisterInfo& info);
void writeRegister(cpu::Arm7tdmi& cpu, const RegisterInfo& info, std::uint32_t value);

// The whole target description document ("target.xml").
const std::string& targetDescriptionXml();

}  // namespace emu::gdb
