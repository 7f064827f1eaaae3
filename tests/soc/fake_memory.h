// A bus master's view of a small RAM at a chosen base, little-endian, for the DMA and LCD
// tests; it also records the order of accesses.
#pragma once

#include <cstdint>
#include <vector>

#include "soc/memory_port.h"

namespace emu::soc::test {

class VectorMemory : public MemoryPort {
public:
    VectorMemory(std::uint32_t base, std::size_t size) : base_(base), bytes_(size, 0) {}

    bool masterRead(std::uint32_t address, unsigned size, std::uint32_t& value) override {
        if (!contains(address, size)) return false;
        value = 0;
        for (unsigned i = 0; i < size; ++i) value |= std::uint32_t{at(address + i)} << (8 * i);
        return true;
    }
    bool masterWrite(std::uint32_t address, std::uint32_t value, unsigned size) override {
        if (!contains(address, size)) return false;
        for (unsigned i = 0; i < size; ++i)
            at(address + i) = static_cast<std::uint8_t>(value >> (8 * i));
        return true;
    }

    // With `offerDirect`, masters may move data in the vector directly.
    std::uint8_t* directMemory(std::uint32_t address, std::uint32_t length, bool) override {
        if (!offerDirect || !contains(address, length)) return nullptr;
        return &at(address);
    }
    bool offerDirect = false;

    std::uint8_t& at(std::uint32_t address) { return bytes_[address - base_]; }
    std::uint32_t base() const { return base_; }

private:
    bool contains(std::uint32_t address, std::uint32_t size) const {
        return address >= base_ && address - base_ + size <= bytes_.size();
    }

    std::uint32_t base_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace emu::soc::test
