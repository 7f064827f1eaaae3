/*
 * Dispatches bus accesses through a device's register table. read() and write() reduce each access
 * to a whole word; readRegister() and writeRegister() then find its row and use its storage or
 * hooks. A device has to call setRegisters() before it is accessed, as until then no offset has a
 * row.
 */
#include "soc/device.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/hex.h"

namespace emu::soc {

void Device::setRegisters(std::vector<Register> registers) {
    std::sort(registers.begin(), registers.end(),
              [](const Register& a, const Register& b) { return a.offset < b.offset; });
    // One entry per word, so a lookup needs no search: a span of 0xC gives three entries, and
    // offset 0x8 is entry 2.
    rowAt_.assign(span_ / 4, -1);
    for (std::size_t row = 0; row < registers.size(); ++row) {
        const Register& r = registers[row];
        if ((r.offset & 3u) != 0 || r.offset >= span_) {
            throw std::logic_error("register " + r.name + " of " + name_ + " at offset " +
                                   hex(r.offset, 0) + " is not a word inside the block");
        }
        if (rowAt_[r.offset / 4] >= 0) {
            throw std::logic_error("registers " + registers[rowAt_[r.offset / 4]].name + " and " +
                                   r.name + " of " + name_ + " share offset " + hex(r.offset, 0));
        }
        rowAt_[r.offset / 4] = static_cast<std::int16_t>(row);
    }
    registers_ = std::move(registers);
}

const Device::Register* Device::registerAt(std::uint32_t offset) const {
    if ((offset & 3u) != 0 || offset / 4 >= rowAt_.size()) return nullptr;
    const std::int16_t row = rowAt_[offset / 4];
    return row < 0 ? nullptr : &registers_[static_cast<std::size_t>(row)];
}

// The read hook wins over storage; a row with neither reads 0.
std::uint32_t Device::value(const Register& reg) {
    if (reg.read) return reg.read();
    return reg.value != nullptr ? *reg.value : 0u;
}

// Falls back to the normal read, so a row whose read hook has side effects must supply its own
// peek.
std::uint32_t Device::peek(const Register& reg) {
    return reg.peek ? reg.peek() : value(reg);
}

std::uint32_t Device::readRegister(std::uint32_t offset) {
    const Register* reg = registerAt(offset);
    if (reg == nullptr) {
        logUnmapped(offset, false);
        return 0;
    }
    return value(*reg);
}

void Device::writeRegister(std::uint32_t offset, std::uint32_t value) {
    const Register* reg = registerAt(offset);
    if (reg == nullptr) {
        logUnmapped(offset, true);
        return;
    }
    switch (reg->access) {
        case Access::ReadOnly:
            logOnce(offset, "write to the read-only " + reg->name + " (ignored)");
            return;
        case Access::Stored:
        case Access::Computed:
            // Bits outside the mask survive: 0xF0 stored, writable 0x0F and 0x3C written give
            // 0xFC.
            if (reg->value != nullptr)
                *reg->value = (*reg->value & ~reg->writable) | (value & reg->writable);
            break;
        case Access::WriteOneToClear:
            if (reg->value != nullptr) *reg->value &= ~(value & reg->writable);
            break;
        case Access::WriteOnly:
            break;
    }
    // Compared with the reset value, so firmware writing the default stays silent. The message
    // names the bits, so a different set of bits is logged again.
    if (((value ^ reg->reset) & reg->unimplemented) != 0) {
        logOnce(offset, reg->name + " bits " + hex((value ^ reg->reset) & reg->unimplemented, 0) +
                            " not modelled (stored only)");
    }
    // Storage must be current by now: ClockPower's PLLCON and CLKSLOW hooks ignore the argument
    // and recompute MCLK from the stored registers.
    if (reg->write) reg->write(value);
}

cpu::SteadyRead Device::steadyRegister(std::uint32_t offset) {
    const Register* reg = registerAt(offset);
    if (reg == nullptr) return {};
    if (reg->steadyRead) return reg->steadyRead();
    // Calls the read hook if there is one, so a row may set `steady` only if that hook has no side
    // effects.
    if (reg->steady) return steady(value(*reg));
    return {};
}

std::uint32_t Device::read(std::uint32_t offset, unsigned size) {
    const std::uint32_t wordOffset = offset & ~3u;
    // Even a byte read performs the full register read, side effects included. A byte at offset
    // 0x5 of a word 0x11223344 shifts by 8 and gives 0x33.
    const std::uint32_t word = readRegister(wordOffset);
    if (size >= 4) return word;
    const unsigned shift = (offset & 3u) * 8u;
    const std::uint32_t laneMask = size == 1 ? 0xFFu : 0xFFFFu;
    return (word >> shift) & laneMask;
}

cpu::SteadyRead Device::steadyRead(std::uint32_t offset, unsigned size) {
    cpu::SteadyRead word = steadyRegister(offset & ~3u);
    if (!word.known || size >= 4) return word;
    const unsigned shift = (offset & 3u) * 8u;
    // The time limit is kept as it is, since a lane cannot change before its word does.
    word.value = (word.value >> shift) & (size == 1 ? 0xFFu : 0xFFFFu);
    return word;
}

void Device::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    const std::uint32_t wordOffset = offset & ~3u;
    if (size >= 4) {
        writeRegister(wordOffset, value);
        return;
    }
    logOnce(offset, size == 1 ? "byte write (other lanes written as 0)"
                              : "half-word write (other lanes written as 0)");
    const unsigned shift = (offset & 3u) * 8u;
    const std::uint32_t laneMask = size == 1 ? 0xFFu : 0xFFFFu;
    // Byte 0xAB at offset 0x6 reaches register 0x4 as 0x00AB0000, which also zeroes the writable
    // bits of the other lanes in a Stored register.
    writeRegister(wordOffset, (value & laneMask) << shift);
}

void Device::logUnmapped(std::uint32_t offset, bool isWrite) {
    logOnce(offset, isWrite ? "write to an unimplemented register (ignored)"
                            : "read of an unimplemented register (reads 0)");
}

void Device::logOnce(std::uint32_t offset, std::string_view what) {
    // emplace() reports whether the pair is new. reset() does not clear the set in the devices
    // here, so a message stays silenced after a reset.
    if (!reported_.emplace(offset, std::string(what)).second) return;
    log(name_ + " +" + hex(offset, 0) + ": " + std::string(what));
}

void Device::log(std::string_view message) const {
    if (logger_) {
        logger_(message);
    } else {
        // A string_view need not end in a null character, so the length is passed as the
        // precision.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    }
}

}  // namespace emu::soc
