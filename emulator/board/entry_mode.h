// The processor mode in which the boot firmware enters the image's `main`: one of the CPU's
// modes, whose mode-field value is what the boot firmware reads.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpu/mode.h"

namespace emu::board {

using EntryMode = cpu::Mode;

constexpr std::uint32_t modeBits(EntryMode mode) {
    return static_cast<std::uint32_t>(mode);
}

// "svc", "irq", ... (throws std::invalid_argument for anything else).
EntryMode parseEntryMode(std::string_view name);

}  // namespace emu::board
