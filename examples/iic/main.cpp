// The IIC bus: the controller, as master at 250 kHz, sends each 7-bit address 0x08 to 0x77
// after a START, notes whether a device acknowledges, and sends a STOP; then it lists the
// devices found. The IIC controller has no driver in the BSP: the program uses its
// registers (s3c44b0x.h), polling the pending flag. Port F pins 0 and 1 are already the
// bus's SCL and SDA after sys_init.
#include "common_types.h"
#include "s3c44b0x.h"
#include "system.h"
#include "uart.h"

namespace {

// IICCON: acknowledge, MCLK / 16 / (15 + 1) = 250 kHz at 64 MHz, pending flag.
constexpr uint32 IICCON_SETUP = 0x80 | 0xF;
constexpr uint32 IIC_PENDING = 0x10;
// IICSTAT: master transmit with START, master transmit with STOP, serial output on.
constexpr uint32 IIC_START_TRANSMIT = 0xF0;
constexpr uint32 IIC_STOP_TRANSMIT = 0xD0;
constexpr uint32 IIC_BUSY = 0x20;
constexpr uint32 IIC_NO_ACK = 0x1;

// Whether a device acknowledges `address`.
bool probe(uint32 address) {
    IICDS = address << 1;  // write direction
    IICSTAT = IIC_START_TRANSMIT;
    while (!(IICCON & IIC_PENDING)) {
    }
    const bool found = (IICSTAT & IIC_NO_ACK) == 0;
    IICSTAT = IIC_STOP_TRANSMIT;
    IICCON = IICCON_SETUP;  // clears the pending flag: the STOP goes out
    while (IICSTAT & IIC_BUSY) {
    }
    return found;
}

}  // namespace

extern "C" void main(void) {
    sys_init();
    IICCON = IICCON_SETUP;
    IICSTAT = 0x10;  // serial output on
    uint32 found = 0;
    uart0_puts("IIC: buscando dispositivos...\n");
    for (uint32 address = 0x08; address <= 0x77; address++) {
        if (probe(address)) {
            uart0_puts("IIC: responde 0x");
            uart0_puthex(address);
            uart0_puts("\n");
            found++;
        }
    }
    if (found == 0) uart0_puts("IIC: ningun dispositivo responde\n");
    uart0_puts("IIC listo\n");
    for (;;) {
    }
}
