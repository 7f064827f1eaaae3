#include "soc/register_file.h"

#include <stdexcept>

namespace emu::soc {

RegisterFile::RegisterFile(std::string name, std::uint32_t span, std::vector<Register> registers)
    : Device(std::move(name), span), registers_(std::move(registers)) {
    for (const Register& r : registers_) {
        if ((r.offset & 3u) != 0 || r.offset >= span) {
            throw std::invalid_argument("register " + r.name + " of " + std::string(this->name()) +
                                        " at offset " + std::to_string(r.offset) +
                                        " is not a word inside the block");
        }
    }
    reset();
}

void RegisterFile::reset() {
    values_.clear();
    for (const Register& r : registers_) values_.push_back(r.resetValue);
}

RegisterFile::Register* RegisterFile::find(std::uint32_t offset) {
    for (Register& r : registers_) {
        if (r.offset == offset) return &r;
    }
    return nullptr;
}

const RegisterFile::Register* RegisterFile::find(std::uint32_t offset) const {
    for (const Register& r : registers_) {
        if (r.offset == offset) return &r;
    }
    return nullptr;
}

std::uint32_t RegisterFile::value(std::uint32_t offset) const {
    const Register* r = find(offset);
    return r == nullptr ? 0u : values_[static_cast<std::size_t>(r - registers_.data())];
}

std::uint32_t RegisterFile::readRegister(std::uint32_t offset) {
    if (find(offset) == nullptr) {
        logUnmapped(offset, false);
        return 0;
    }
    return value(offset);
}

cpu::SteadyRead RegisterFile::steadyRegister(std::uint32_t offset) {
    if (find(offset) == nullptr) return {};
    return steady(value(offset));
}

void RegisterFile::writeRegister(std::uint32_t offset, std::uint32_t value) {
    Register* r = find(offset);
    if (r == nullptr) {
        logUnmapped(offset, true);
        return;
    }
    auto& stored = values_[static_cast<std::size_t>(r - registers_.data())];
    stored = (stored & ~r->writeMask) | (value & r->writeMask);
}

RegisterFile RegisterFile::systemConfiguration() {
    return RegisterFile("SYSCFG", 0x0C,
                        {{0x0, 0x1, "SYSCFG", 0x3F}, {0x4, 0, "NCACHBE0"}, {0x8, 0, "NCACHBE1"}});
}

RegisterFile RegisterFile::busPriority() {
    return RegisterFile("SBUSCON", 0x4, {{0x0, 0x80001B1B, "SBUSCON"}});
}

RegisterFile RegisterFile::memoryController() {
    std::vector<Register> registers = {{0x00, 0, "BWSCON"}};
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
