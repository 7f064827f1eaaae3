/*
 * Builds register blocks that just store what is written. The constructor turns each Entry into a
 * Register whose storage is the element of values_ at the same index; reset() and value() work on
 * that storage, and three static functions supply the tables for the chip's blocks.
 */
#include "soc/register_file.h"

namespace emu::soc {

RegisterFile::RegisterFile(std::string name, std::uint32_t span, std::vector<Entry> registers)
    : Device(std::move(name), span), registers_(std::move(registers)), values_(registers_.size()) {
    // Plain storage, each register's value holding until it is written.
    std::vector<Register> table;
    // The registers keep pointers to elements of values_, so the vector has its full size before
    // this loop and must not be reallocated later.
    for (std::size_t i = 0; i < registers_.size(); ++i) {
        const Entry& r = registers_[i];
        table.push_back({.name = r.name,
                         .offset = r.offset,
                         .reset = r.resetValue,
                         .writable = r.writeMask,
                         .value = &values_[i],
                         .steady = true});
    }
    setRegisters(std::move(table));
    reset();
}

void RegisterFile::reset() {
    for (std::size_t i = 0; i < registers_.size(); ++i) values_[i] = registers_[i].resetValue;
}

std::uint32_t RegisterFile::value(std::uint32_t offset) const {
    const Register* r = registerAt(offset);
    return r == nullptr ? 0u : *r->value;
}

RegisterFile RegisterFile::systemConfiguration() {
    // SYSCFG keeps its low six bits: a write of 0xFF reads back as 0x3F. Entries without a mask
    // keep all 32.
    return RegisterFile("SYSCFG", 0x0C,
                        {{0x0, 0x1, "SYSCFG", 0x3F}, {0x4, 0, "NCACHBE0"}, {0x8, 0, "NCACHBE1"}});
}

RegisterFile RegisterFile::busPriority() {
    return RegisterFile("SBUSCON", 0x4, {{0x0, 0x80001B1B, "SBUSCON"}});
}

RegisterFile RegisterFile::memoryController() {
    std::vector<Entry> registers = {{0x00, 0, "BWSCON"}};
    // Banks 0 to 7 take offsets 0x04 to 0x20, so REFRESH follows at 0x24.
    for (unsigned bank = 0; bank < 8; ++bank) {
        registers.push_back(
            {0x04 + 4 * bank, bank < 6 ? 0x700u : 0x18008u, "BANKCON" + std::to_string(bank)});
    }
    registers.push_back({0x24, 0xAC0000, "REFRESH"});
    registers.push_back({0x28, 0, "BANKSIZE"});
    registers.push_back({0x2C, 0, "MRSRB6"});
    registers.push_back({0x30, 0, "MRSRB7"});
    return RegisterFile("MEMCON", 0x34, std::move(registers));
}

void RegisterFile::state(StateArchive& archive) {
    archive.sequence("values", values_);
    if (values_.size() != registers_.size())
        throw StateError("snapshot of " + std::string(name()) + ": another register count");
}

}  // namespace emu::soc
