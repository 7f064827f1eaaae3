// A block of memory-mapped device registers, as the memory map sees it. Offsets are from
// the block's base; `size` is the access width in bytes (1, 2 or 4).
#pragma once

#include <cstdint>
#include <string_view>

#include "cpu/bus.h"

namespace emu::bus {

class RegisterBlock {
public:
    virtual ~RegisterBlock() = default;
    virtual std::string_view name() const = 0;
    // Bytes of address space the block decodes, starting at its base.
    virtual std::uint32_t span() const = 0;
    virtual std::uint32_t read(std::uint32_t offset, unsigned size) = 0;
    virtual void write(std::uint32_t offset, std::uint32_t value, unsigned size) = 0;
    // Back to the power-on state: everything the firmware can see.
    virtual void reset() = 0;
    // What read(offset, size) would return now, without its side effects, and the first
    // board cycle at which that may change other than by a write or a scheduled event (see
    // cpu::Bus::steadyRead). Unknown unless the block knows the read has no side effect.
    virtual cpu::SteadyRead steadyRead(std::uint32_t offset, unsigned size) {
        (void)offset;
        (void)size;
        return {};
    }
};

}  // namespace emu::bus
