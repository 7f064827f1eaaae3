// The synchronous serial port: sends 0xA5 on SIOTXD at 64 MHz / 2 / (31 + 1) = 1 MHz and
// receives a byte on SIORXD at the same clocks; the SIO interrupt says the eighth bit has
// gone. With nothing connected the receive line floats high and the byte read is 0xff. The
// SIO has no driver in the BSP: the program uses its registers (s3c44b0x.h) and its handler
// slot.
#include "common_types.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "uart.h"

namespace {

constinit volatile boolean done = FALSE;

// SIOCON: internal clock, transmit and receive, MSB first, start, interrupt mode.
constexpr uint32 SIO_TRANSMIT = 1U << 6;
constexpr uint32 SIO_START = 1U << 3;
constexpr uint32 SIO_INTERRUPT_MODE = 0x1;

}  // namespace

void isr_sio(void) __attribute__((interrupt("IRQ")));
void isr_sio(void) {
    done = TRUE;
    I_ISPC = BIT_SIO;
}

extern "C" void main(void) {
    sys_init();
    pISR_SIO = reinterpret_cast<uint32>(isr_sio);
    I_ISPC = BIT_SIO;
    INTMSK = INTMSK & ~static_cast<uint32>(BIT_GLOBAL | BIT_SIO);

    SBRDR = 31;
    SIODAT = 0xA5;
    SIOCON = SIO_TRANSMIT | SIO_START | SIO_INTERRUPT_MODE;
    while (!done) {
    }
    uart0_puts("SIO: enviado 0xa5, recibido 0x");
    uart0_puthex(SIODAT & 0xFF);
    uart0_puts("\n");
    for (;;) {
    }
}
