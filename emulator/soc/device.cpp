#include "soc/device.h"

#include <cstdio>
#include <string>

#include "common/hex.h"

namespace emu::soc {

std::uint32_t Device::read(std::uint32_t offset, unsigned size) {
    const std::uint32_t wordOffset = offset & ~3u;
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
    writeRegister(wordOffset, (value & laneMask) << shift);
}

void Device::logUnmapped(std::uint32_t offset, bool isWrite) {
    logOnce(offset, isWrite ? "write to an unimplemented register (ignored)"
                            : "read of an unimplemented register (reads 0)");
}

void Device::logOnce(std::uint32_t offset, std::string_view what) {
    if (!reported_.emplace(offset, std::string(what)).second) return;
    log(name_ + " +" + hex(offset, 0) + ": " + std::string(what));
}

void Device::log(std::string_view message) const {
    if (logger_) {
        logger_(message);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    }
}

}  // namespace emu::soc
