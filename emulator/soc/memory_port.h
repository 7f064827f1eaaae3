// The system bus as a bus master other than the CPU sees it (the DMA controllers, the LCD
// controller's own DMA). The memory map implements it; devices use it to reach SDRAM.
#pragma once

#include <cstdint>

namespace emu::soc {

class MemoryPort {
public:
    virtual ~MemoryPort() = default;
    // `size` is 1, 2 or 4. Returns false where nothing answers.
    virtual bool masterRead(std::uint32_t address, unsigned size, std::uint32_t& value) = 0;
    virtual bool masterWrite(std::uint32_t address, std::uint32_t value, unsigned size) = 0;
    // Host storage of [address, address + length) where it is plain memory that no bus
    // watch sees (and that takes writes, with `forWrite`), so that a master may move data
    // there directly, with the same outcome as masterRead/masterWrite; else nullptr.
    virtual std::uint8_t* directMemory(std::uint32_t address, std::uint32_t length, bool forWrite) {
        (void)address;
        (void)length;
        (void)forWrite;
        return nullptr;
    }
};

}  // namespace emu::soc
