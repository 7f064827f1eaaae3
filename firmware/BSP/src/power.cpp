// Clock gating through CLKCON. CLKCON itself is the driver's only state; every change is a
// read-modify-write so that the bits of other devices (and the idle bits) keep their values.
#include "power.h"

#include "s3c44b0x.h"

namespace {

constexpr uint8 FIRST_DEVICE = TIMER;
constexpr uint8 LAST_DEVICE = IIS;

constexpr uint32 bit(uint8 device) {
    return static_cast<uint32>(1) << device;
}

// Blocks fed through the peripheral bus: each needs the BDMA bridge clock running.
constexpr uint32 PERIPHERAL_BUS_GROUP = bit(TIMER) | bit(SIO) | bit(LCD) | bit(UART0) | bit(UART1) |
                                        bit(GPIO) | bit(RTC) | bit(ADC) | bit(IIC) | bit(IIS);
static_assert(PERIPHERAL_BUS_GROUP == 0x7F68);

constexpr bool is_device(uint8 device) {
    return device >= FIRST_DEVICE && device <= LAST_DEVICE;
}

constexpr bool in_peripheral_bus_group(uint8 device) {
    return (PERIPHERAL_BUS_GROUP & bit(device)) != 0;
}

}  // namespace

void power_on(uint8 device) {
    if (!is_device(device)) {
        return;
    }
    uint32 bits = bit(device);
    if (device == GPIO || device == RTC) {
        bits |= bit(BDMA);  // the I/O ports themselves and the RTC need only the bridge
    } else if (in_peripheral_bus_group(device)) {
        bits |= bit(BDMA) | bit(GPIO);  // the bridge, and the ports the block's pins run on
    }
    CLKCON = CLKCON | bits;
}

void power_off(uint8 device) {
    if (!is_device(device)) {
        return;
    }
    CLKCON = CLKCON & ~bit(device);
    if (in_peripheral_bus_group(device) && (CLKCON & PERIPHERAL_BUS_GROUP) == 0) {
        // No block on the peripheral bus is left running: the bridge can stop as well.
        CLKCON = CLKCON & ~bit(BDMA);
    }
}

uint8 power_status(uint8 device) {
    // A shift by 32 or more is undefined in C++; the register has no such bits.
    if (device >= 32) {
        return 0;
    }
    return static_cast<uint8>((CLKCON & bit(device)) >> device);
}
