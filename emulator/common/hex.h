// Hexadecimal text for addresses and register values in messages, events and reports: one
// spelling everywhere ("0x" and lower-case digits, zero-padded to `digits`; 0 pads nothing).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace emu {

inline std::string hex(std::uint64_t value, int digits = 8) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace emu
