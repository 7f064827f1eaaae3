// Plain read/write registers with reset values, for the S3C44B0X blocks the firmware only
// configures or never touches: system configuration (SYSCFG, NCACHBE0/1), bus priority
// (SBUSCON), the memory controller, and any other block the board maps without a model.
// Reads return the last value written (or the reset value); writes keep the bits of the
// register's write mask. Offsets without a register read 0 and ignore writes, logged once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "soc/device.h"

namespace emu::soc {

class RegisterFile : public Device {
public:
    struct Entry {
        std::uint32_t offset;
        std::uint32_t resetValue = 0;
        std::string name = {};
        std::uint32_t writeMask = 0xFFFFFFFF;
    };

    RegisterFile(std::string name, std::uint32_t span, std::vector<Entry> registers);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    // The stored value of the register at `offset` (0 when there is none).
    std::uint32_t value(std::uint32_t offset) const;

    // The chip's configuration-only blocks, with their reset values.
    static constexpr std::uint32_t SYSCFG_BASE = 0x01C00000;
    static constexpr std::uint32_t SBUSCON_BASE = 0x01C40000;
    static constexpr std::uint32_t MEMORY_CONTROLLER_BASE = 0x01C80000;
    // SYSCFG (+0, reset 0x1), NCACHBE0 (+4), NCACHBE1 (+8).
    static RegisterFile systemConfiguration();
    // SBUSCON (+0, reset 0x80001B1B).
    static RegisterFile busPriority();
    // BWSCON, BANKCON0..7, REFRESH, BANKSIZE, MRSRB6, MRSRB7 (reset values as inferred from
    // the chip's documentation: BANKCON0..5 0x700, BANKCON6/7 0x18008, REFRESH 0xAC0000).
    static RegisterFile memoryController();

private:
    std::vector<Entry> registers_;
    std::vector<std::uint32_t> values_;
};

}  // namespace emu::soc
