// The ARM7TDMI's processor modes (by the value of the CPSR's mode field) and exceptions
// (with their vector addresses).
#pragma once

#include <cstdint>

namespace emu::cpu {

enum class Mode : std::uint32_t {
    Usr = 0x10,
    Fiq = 0x11,
    Irq = 0x12,
    Svc = 0x13,
    Abt = 0x17,
    Und = 0x1B,
    Sys = 0x1F
};

enum class Exception { Reset, Undefined, Swi, PrefetchAbort, DataAbort, Irq, Fiq };

// The exception's vector address: 0x00 reset ... 0x10 data abort, 0x18 IRQ, 0x1C FIQ (0x14
// is reserved).
constexpr std::uint32_t exceptionVector(Exception exception) {
    switch (exception) {
        case Exception::Reset:
            return 0x00;
        case Exception::Undefined:
            return 0x04;
        case Exception::Swi:
            return 0x08;
        case Exception::PrefetchAbort:
            return 0x0C;
        case Exception::DataAbort:
            return 0x10;
        case Exception::Irq:
            return 0x18;
        case Exception::Fiq:
            return 0x1C;
    }
    return 0x04;
}

// "reset", "undefined instruction", "software interrupt", ..., "IRQ", "FIQ".
const char* exceptionName(Exception exception);

}  // namespace emu::cpu
