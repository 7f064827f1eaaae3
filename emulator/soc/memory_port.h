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
};

}  // namespace emu::soc
